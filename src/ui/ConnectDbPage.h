#pragma once

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QCheckBox;
class QPushButton;
class QSpinBox;
class SmsGateway;
class TDataModule2;

// "Коннект DB": the probe's debug box, the check button and the grid of
// database connections over connectDB.xml, which the user edits here (the
// check's own columns are read-only), and the probe's time-out.
class ConnectDbPage : public FormPage
{
    Q_OBJECT

public:
    ConnectDbPage(Settings *settings, TDataModule2 *data, QWidget *parent = nullptr);

    // The check button runs the manual check of the gateway's watch.
    void bindGateway(SmsGateway *gateway);

    QCheckBox *cxCheckBox_ComDebug;
    QPushButton *cxButton1;
    QSpinBox *cxSpinEdit_ConnectDbTimeout;
    LocalTableModel *DataSource_ConnectDB;
    GridView *cxGrid_ConnectDB;
    QPushButton *cxButton_ConnectDbNewRow;
};
