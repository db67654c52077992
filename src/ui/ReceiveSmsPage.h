#pragma once

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QToolButton;
class SmsGateway;

// "Прием SMS": the received messages of inbox.xml, newest first, read-only
// (a row may be deleted), and the option of writing each one into a folder
// as a file.
class ReceiveSmsPage : public FormPage
{
    Q_OBJECT

public:
    explicit ReceiveSmsPage(Settings *settings, QWidget *parent = nullptr);

    // The grid shows the gateway's inbox.
    void bindGateway(SmsGateway *gateway);

    QCheckBox *cxCheckBox_SaveToFolder;
    QLineEdit *Edit_ReceiveFolder;
    QPushButton *cxButton_ReceiveFolder;
    LocalTableModel *DataSource_Inbox;
    QSortFilterProxyModel *NewestFirst;
    GridView *cxGrid_Inbox;
    QToolButton *NavDelete;
};
