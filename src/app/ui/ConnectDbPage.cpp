#include "ConnectDbPage.h"

#include "GridView.h"
#include "LocalTableModel.h"
#include "TDataModule2.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

ConnectDbPage::ConnectDbPage(Settings *settings, TDataModule2 *data, QWidget *parent)
    : FormPage(settings, parent)
    , cxCheckBox_ComDebug(bind(checkBox(this, QStringLiteral("cxCheckBox_ComDebug"),
                                        QStringLiteral("Отладочный режим COM")),
                               "comDebug"))
    , cxButton1(button(this, QStringLiteral("cxButton1"), QStringLiteral("Выполнить проверку")))
    , DataSource_ConnectDB(new LocalTableModel(data->ClientDataSet_ConnectDB, this))
{
    setObjectName(QStringLiteral("cxTabSheet_ConnectDB"));
    DataSource_ConnectDB->setObjectName(QStringLiteral("DataSource_ConnectDB"));
    DataSource_ConnectDB->setHeaderLabels({ QStringLiteral("COM"), QStringLiteral("Строка соединения"),
                                            QStringLiteral("Описание"), QStringLiteral("Статус"),
                                            QStringLiteral("Успешное соединение"),
                                            QStringLiteral("Последнее соединение") });
    cxGrid_ConnectDB = grid(this, QStringLiteral("cxGrid_ConnectDB"), DataSource_ConnectDB);

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(cxCheckBox_ComDebug);
    top->addStretch();
    top->addWidget(cxButton1);
    layout->addLayout(top);
    layout->addWidget(cxGrid_ConnectDB);
}
