#pragma once

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class Shell;
class VersionSettingsBox;

// "Общие настройки": the administrators' numbers (AdminDB.xml, edited here), the folder
// check settings, the two limits with the log's row count button, the
// autostart box, the version check's settings and "Сохранить ВСЕ настройки".
class GeneralSettingsPage : public FormPage
{
    Q_OBJECT

public:
    GeneralSettingsPage(Shell *shell, QWidget *parent = nullptr);

    LocalTableModel *DataSource_AdminDB;
    GridView *cxGrid_AdminDB;
    QPushButton *cxButton_AdminDbNewRow;
    QCheckBox *cxCheckBox_SpamSMS_StartAvto;
    QCheckBox *cxCheckBox_SpamSMS_Timer;
    QCheckBox *cxCheckBox_SpamSMS_Watch;
    QSpinBox *cxSpinEdit_SpamSMS_TimerValue;
    QLineEdit *cxTextEdit_PapkaMonitoringa;
    QSpinBox *cxSpinEdit_MaxKolSimSMS;
    QSpinBox *cxSpinEdit_MaxKolStrokLog;
    QPushButton *Button_KolStrokLog;
    QCheckBox *cxCheckBox_StartUp;
    VersionSettingsBox *versionSettings;
    QPushButton *cxButton_SaveINI;
};
