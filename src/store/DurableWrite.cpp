/*
 * Replaces a file through a temporary one, stopping at the first step that fails; until commit()
 * the old file stays untouched.
 */
#include "DurableWrite.h"

#include <QFileInfo>
#include <QSaveFile>

bool DurableWrite::writeFile(const QString &fileName, const QByteArray &content, QString *errorString)
{
    QSaveFile file(fileName);
    // QSaveFile flushes the temporary file to the disk before the rename.
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    if (file.write(content) != content.size()) {
        if (errorString)
            *errorString = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (errorString)
            *errorString = file.errorString();
        return false;
    }
    // The new file is already in place here, so false means only that the rename may not survive a
    // power cut.
    if (!syncDirectory(QFileInfo(fileName).absolutePath())) {
        if (errorString)
            *errorString = QStringLiteral("cannot flush the folder of %1").arg(fileName);
        return false;
    }
    return true;
}
