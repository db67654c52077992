#include "LogPage.h"

#include "ActivityLog.h"
#include "GridView.h"
#include "LocalTableModel.h"
#include "Shell.h"
#include "TDataModule2.h"

#include <QAction>
#include <QMenu>
#include <QVBoxLayout>

LogPage::LogPage(Shell *shell, QWidget *parent)
    : FormPage(shell->settings(), parent)
    , DataSource_Log(new LocalTableModel(shell->dataModule()->ClientDataSet_Log, this))
{
    setObjectName(QStringLiteral("cxTabSheet_Log"));
    DataSource_Log->setObjectName(QStringLiteral("DataSource_Log"));
    DataSource_Log->setHeaderLabels({ QStringLiteral("Дата"), QStringLiteral("Номер"), QStringLiteral("Описание"),
                                      QStringLiteral("Статус") });
    cxGrid_Log = grid(this, QStringLiteral("cxGrid_Log"), DataSource_Log);
    cxGrid_Log->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The description takes what the date, the number and the status leave.
    cxGrid_Log->fitColumns({ timeSample(), numberSample(), QString(), QStringLiteral("Warning") }, 2);
    cxGrid_Log->setContextMenuPolicy(Qt::CustomContextMenu);
    PopupMenu_Log = new QMenu(cxGrid_Log);
    PopupMenu_Log->setObjectName(QStringLiteral("PopupMenu_Log"));
    MenuItem_ClearLog = PopupMenu_Log->addAction(QStringLiteral("Очистить"));
    MenuItem_ClearLog->setObjectName(QStringLiteral("MenuItem_ClearLog"));
    connect(MenuItem_ClearLog, &QAction::triggered, shell->dataModule(), [shell] {
        if (ActivityLog *log = shell->activityLog())
            log->CleraAllLog();
    });
    connect(cxGrid_Log, &QWidget::customContextMenuRequested, PopupMenu_Log,
            [this](const QPoint &pos) { PopupMenu_Log->popup(cxGrid_Log->viewport()->mapToGlobal(pos)); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxGrid_Log);
    cxGrid_Log->scrollToBottom();
}
