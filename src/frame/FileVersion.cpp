/*
 * Reads a version out of a file by searching its bytes for the marker prefix and checking the text
 * up to the next zero byte. marker builds the same layout, and isValidVersion decides which
 * candidates the search accepts.
 */
#include "FileVersion.h"

#include <QByteArrayView>
#include <QFile>
#include <QList>

namespace {
constexpr QByteArrayView markerPrefix(PELICAR_FILE_VERSION_MARKER_PREFIX);
constexpr qsizetype longestVersion = 4 * 5 + 3; // four 16-bit numbers and dots
}

QString FileVersion::GetFileVersion(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0)
        return QString();
    const uchar *mapped = file.map(0, file.size());
    // Holds the bytes when mapping fails; it must outlive the view taken of it.
    QByteArray copy;
    QByteArrayView bytes;
    if (mapped) {
        bytes = QByteArrayView(reinterpret_cast<const char *>(mapped), file.size());
    } else {
        copy = file.readAll();
        bytes = QByteArrayView(copy);
    }

    // The prefix also occurs where this function's own code names it (not
    // followed by a version), so look on until a valid version follows.
    qsizetype from = 0;
    while (true) {
        const qsizetype at = bytes.indexOf(markerPrefix, from);
        if (at < 0)
            return QString();
        const qsizetype start = at + markerPrefix.size();
        // One byte beyond the longest version leaves room for the terminating zero, and the
        // minimum keeps the slice inside the file when a prefix stands near its end.
        const QByteArrayView rest = bytes.sliced(start, std::min(longestVersion + 1, bytes.size() - start));
        const qsizetype end = rest.indexOf('\0');
        if (end > 0) {
            const QByteArray version = rest.first(end).toByteArray();
            if (isValidVersion(version))
                return QString::fromLatin1(version);
        }
        from = start;
    }
}

QByteArray FileVersion::marker(const QByteArray &version)
{
    return markerPrefix.toByteArray() + version + '\0';
}

bool FileVersion::isValidVersion(const QByteArray &version)
{
    // split keeps empty parts, so "1..2.3" also yields four and is refused by the check for empty
    // ones below.
    const QList<QByteArray> parts = version.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part.size() > 5)
            return false;
        for (char c : part) {
            if (c < '0' || c > '9')
                return false;
        }
    }
    return true;
}

QString FileVersion::executableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("Pelicar.exe");
#else
    return QStringLiteral("pelicar");
#endif
}
