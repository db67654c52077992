#ifndef PELICAR_CONNECTDBPAGE_H
#define PELICAR_CONNECTDBPAGE_H

#include "FormPage.h"

class GridView;
class LocalTableModel;
class QCheckBox;
class QPushButton;
class TDataModule2;

// "Коннект DB": the probe's debug box, the check button and the grid of
// database connections over connectDB.xml.
class ConnectDbPage : public FormPage
{
    Q_OBJECT

public:
    ConnectDbPage(Settings *settings, TDataModule2 *data, QWidget *parent = nullptr);

    QCheckBox *cxCheckBox_ComDebug;
    QPushButton *cxButton1;
    LocalTableModel *DataSource_ConnectDB;
    GridView *cxGrid_ConnectDB;
};

#endif // PELICAR_CONNECTDBPAGE_H
