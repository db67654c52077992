#include "DurableWrite.h"

#include "DiskWriteState.h"

#include <QFileInfo>
#include <QSaveFile>

bool DurableWrite::writeFile(const QString &fileName, const QByteArray &content, QString *errorString,
                             QFileDevice::Permissions permissions)
{
    QString why;
    bool full = false;
    const auto fail = [&] {
        if (errorString)
            *errorString = why;
        if (full)
            DiskWriteState::instance()->noteDiskFull(fileName, why);
        return false;
    };

    QSaveFile file(fileName);
    // Never in place: a failure half way would cut the last good file.
    file.setDirectWriteFallback(false);
    // Unbuffered: QSaveFile's commit() renames even when the flush of its
    // buffer failed, which would replace the file with an empty one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || !file.setPermissions(permissions)) {
        why = file.errorString();
        file.cancelWriting();
        return fail();
    }
    if (!writeAll(file, content, &why, &full) || !syncFile(file, &why, &full)) {
        file.cancelWriting();
        return fail();
    }
    if (!file.commit()) {
        why = file.errorString();
        return fail();
    }
    if (!syncDirectory(QFileInfo(fileName).absolutePath())) {
        why = QStringLiteral("cannot flush the folder of %1").arg(fileName);
        return fail();
    }
    DiskWriteState::instance()->noteWritten();
    return true;
}
