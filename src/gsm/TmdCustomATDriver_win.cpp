#include <QFile>
#include <QFileInfo>

// A device name (CON, COM1, ...) or a pipe is told from a file by its
// attributes before the open, which could otherwise wait on it.
bool openRegularFileForReading(QFile &aFile, QString &aError)
{
    const QString name = aFile.fileName();
    const QFileInfo info(name);
    if (info.exists() && !info.isFile()) {
        aError = QStringLiteral("Driver file \"%1\" is not a regular file").arg(name);
        return false;
    }
    if (!aFile.open(QIODevice::ReadOnly)) {
        aError = QStringLiteral("Cannot open driver file \"%1\": %2").arg(name, aFile.errorString());
        return false;
    }
    return true;
}
