#include "ReceiveSmsPage.h"

#include "GridView.h"
#include "Inbox.h"
#include "LocalTableModel.h"
#include "SmsGateway.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The table keeps the messages in the order they came: shown the other
// way round.
class ReversedRows : public QSortFilterProxyModel
{
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override
    {
        return left.row() > right.row();
    }
};
} // namespace

ReceiveSmsPage::ReceiveSmsPage(Settings *settings, QWidget *parent)
    : FormPage(settings, parent)
    , cxCheckBox_SaveToFolder(bind(checkBox(this, QStringLiteral("cxCheckBox_SaveToFolder"),
                                            QStringLiteral("Сохранять принятые SMS в папку")),
                                   "receiveSaveToFolder"))
    , Edit_ReceiveFolder(bind(lineEdit(this, QStringLiteral("Edit_ReceiveFolder")), "receiveFolder"))
    , cxButton_ReceiveFolder(button(this, QStringLiteral("cxButton_ReceiveFolder"), QStringLiteral("...")))
    , DataSource_Inbox(new LocalTableModel(this))
    , NewestFirst(new ReversedRows(this))
{
    setObjectName(QStringLiteral("cxTabSheet_PriemSMS"));
    auto *layout = new QVBoxLayout(this);
    auto *folder = new QHBoxLayout;
    folder->addWidget(cxCheckBox_SaveToFolder);
    folder->addWidget(Edit_ReceiveFolder, 1);
    folder->addWidget(cxButton_ReceiveFolder);
    layout->addLayout(folder);
    connect(cxButton_ReceiveFolder, &QPushButton::clicked, this, [this] {
        const QString dir = QFileDialog::getExistingDirectory(this, QString(), Edit_ReceiveFolder->text());
        if (!dir.isEmpty())
            this->settings()->setText("receiveFolder", dir);
    });

    layout->addWidget(label(this, QStringLiteral("Принятые SMS сообщения:")));
    DataSource_Inbox->setObjectName(QStringLiteral("DataSource_Inbox"));
    DataSource_Inbox->setHeaderLabels({ QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Текст SMS") });
    NewestFirst->setSourceModel(DataSource_Inbox);
    NewestFirst->setDynamicSortFilter(true);
    NewestFirst->sort(0);
    cxGrid_Inbox = new GridView(this);
    cxGrid_Inbox->setObjectName(QStringLiteral("cxGrid_Inbox"));
    cxGrid_Inbox->setModel(NewestFirst);
    cxGrid_Inbox->setEmptyText(QStringLiteral("нет данных для отображения"));
    cxGrid_Inbox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGrid_Inbox->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    cxGrid_Inbox->horizontalHeader()->setStretchLastSection(true);
    cxGrid_Inbox->fitColumns({ timeSample(), numberSample(), QString() }, 2);
    layout->addWidget(cxGrid_Inbox, 1);

    auto *navigator = new QHBoxLayout;
    NavDelete = new QToolButton(this);
    NavDelete->setObjectName(QStringLiteral("NavDelete"));
    NavDelete->setText(QStringLiteral("−"));
    NavDelete->setToolTip(QStringLiteral("Удалить запись"));
    navigator->addWidget(NavDelete);
    navigator->addStretch();
    layout->addLayout(navigator);
    connect(NavDelete, &QToolButton::clicked, this, [this] {
        const int row = cxGrid_Inbox->currentIndex().row();
        if (row < 0)
            return;
        NewestFirst->removeRows(row, 1);
        const int next = qMin(row, NewestFirst->rowCount() - 1);
        if (next >= 0)
            cxGrid_Inbox->setCurrentIndex(NewestFirst->index(next, 0));
    });
}

void ReceiveSmsPage::bindGateway(SmsGateway *gateway)
{
    DataSource_Inbox->setTable(gateway->inbox()->table());
    NewestFirst->sort(0);
}
