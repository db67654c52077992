#include "ConnectDbPage.h"

#include "ConnectionString.h"
#include "DbWatch.h"
#include "GridView.h"
#include "LocalTableModel.h"
#include "SmsGateway.h"
#include "TDataModule2.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace {

// The connection string column shows its password as "***"; the editor
// still gets the text as stored.
class MaskedConnectionStringDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant &value, const QLocale &locale) const override
    {
        return QStyledItemDelegate::displayText(ConnectionString::masked(value.toString()), locale);
    }
};

} // namespace

ConnectDbPage::ConnectDbPage(Settings *settings, TDataModule2 *data, QWidget *parent)
    : FormPage(settings, parent)
    , cxCheckBox_ComDebug(bind(checkBox(this, QStringLiteral("cxCheckBox_ComDebug"),
                                        QStringLiteral("Отладочный режим COM")),
                               "comDebug"))
    , cxButton1(button(this, QStringLiteral("cxButton1"), QStringLiteral("Выполнить проверку")))
    , cxSpinEdit_ConnectDbTimeout(new QSpinBox(this))
    , DataSource_ConnectDB(new LocalTableModel(data->ClientDataSet_ConnectDB, this))
{
    setObjectName(QStringLiteral("cxTabSheet_ConnectDB"));
    cxButton1->setToolTip(QStringLiteral("Проверить соединение с каждой базой данных списка\nи записать "
                                         "результат в список и в лог\n(без SMS администраторам)"));
    DataSource_ConnectDB->setObjectName(QStringLiteral("DataSource_ConnectDB"));
    DataSource_ConnectDB->setHeaderLabels({ QStringLiteral("COM"), QStringLiteral("Строка соединения"),
                                            QStringLiteral("Описание"), QStringLiteral("Статус"),
                                            QStringLiteral("Успешное соединение"),
                                            QStringLiteral("Последнее соединение") });
    cxGrid_ConnectDB = grid(this, QStringLiteral("cxGrid_ConnectDB"), DataSource_ConnectDB);
    // COM, the connection string and the description; the rest is the check's.
    editableList(DataSource_ConnectDB, { 0, 1, 2 });
    cxGrid_ConnectDB->setItemDelegateForColumn(1, new MaskedConnectionStringDelegate(cxGrid_ConnectDB));
    // The description is the text of the alert SMS: it gets the width of
    // its content first; the dates and the status what their values need
    // (captions on two lines); the connection string the rest (its tooltip
    // shows it whole).
    cxGrid_ConnectDB->setTwoLineCaptions(true);
    cxGrid_ConnectDB->fitColumns({ QStringLiteral("QMARIADB"), QString(), QString(), QStringLiteral("НЕуспешно"),
                                   timeSample(), timeSample() },
                                 1);
    cxGrid_ConnectDB->setContentColumns({ 2 });
    cxGrid_ConnectDB->setRowsDeletable(true);
    cxButton_ConnectDbNewRow = newRowButton(this, QStringLiteral("cxButton_ConnectDbNewRow"), cxGrid_ConnectDB);
    cxSpinEdit_ConnectDbTimeout->setObjectName(QStringLiteral("cxSpinEdit_ConnectDbTimeout"));
    bind(cxSpinEdit_ConnectDbTimeout, "connectDbTimeout");

    auto *layout = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    top->addWidget(cxCheckBox_ComDebug);
    top->addWidget(label(this, QStringLiteral("Время ожидания соединения (сек.):")));
    top->addWidget(cxSpinEdit_ConnectDbTimeout);
    top->addStretch();
    top->addWidget(cxButton1);
    layout->addLayout(top);
    layout->addWidget(cxGrid_ConnectDB);
    layout->addWidget(cxButton_ConnectDbNewRow, 0, Qt::AlignLeft);
}

void ConnectDbPage::bindGateway(SmsGateway *gateway)
{
    connect(cxButton1, &QPushButton::clicked, gateway->dbWatch(), &DbWatch::cxButton1Click);
}
