#pragma once

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;
class SmsGateway;
class TDataModule2;

// "Рассылка SMS": the times of the last database and folder checks with
// their buttons, an unused counter, and the grid of the unsent queue over
// unsentsms.xml with its navigator. In the grid the number and the text of a
// queued message can be corrected and a row deleted (without confirmation);
// "Обновить" reads the file again. The queue writes each change to the file.
class SpamSmsPage : public FormPage
{
    Q_OBJECT

public:
    SpamSmsPage(Settings *settings, TDataModule2 *data, QWidget *parent = nullptr);

    // The check buttons of the folder and of the database list, and their
    // time labels.
    void bindGateway(SmsGateway *gateway);

    QLabel *cxLabel10_LastCheckConnectDB;
    QPushButton *cxButton2;
    QLabel *cxLabel10_LastCheckPapkaSMS;
    QPushButton *cxButton_SpamSMS;
    QSpinBox *cxSpinEdit_KolSendSMS;
    LocalTableModel *DataSource_UnsentSms;
    GridView *cxGrid_UnsentSms;
    // The navigator: first, prior, next, last row, delete, refresh.
    QWidget *cxNavigator_UnsentSms;
    QToolButton *NavFirst;
    QToolButton *NavPrior;
    QToolButton *NavNext;
    QToolButton *NavLast;
    QToolButton *NavDelete;
    QToolButton *NavRefresh;

private:
    void moveTo(int row);
};
