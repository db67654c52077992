#include "DiskFullWiring.h"

#include "ActivityLog.h"
#include "DiskWriteState.h"

#include <QDir>

void DiskFullWiring::wire(QObject *context, ActivityLog *log)
{
    // Queued: the lines are written to the log file, which may be the very
    // write that reported.
    QObject::connect(
        DiskWriteState::instance(), &DiskWriteState::diskFull, context,
        [log](const QString &fileName, const QString &errorString) {
            log->AddTocxMemo_Log(QStringLiteral("Диск заполнен: не удалось записать %1 (%2). Сообщения не "
                                                "принимаются, пока запись невозможна.")
                                     .arg(QDir::toNativeSeparators(fileName), errorString),
                                 true, QString(), QStringLiteral("Error"));
        },
        Qt::QueuedConnection);
    QObject::connect(
        DiskWriteState::instance(), &DiskWriteState::writableAgain, context,
        [log] {
            log->AddTocxMemo_Log(QStringLiteral("Запись на диск снова возможна."), true, QString(),
                                 QStringLiteral("Info"));
        },
        Qt::QueuedConnection);
}
