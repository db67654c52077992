#include "OutboxDrop.h"

#include "DurableWrite.h"
#include "PartLimit.h"
#include "SmsFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QFile>

QString OutboxDrop::check(const QString &number, const QString &text)
{
    if (number.trimmed().isEmpty())
        return QStringLiteral("номер не задан");
    if (number.contains(u'\n') || number.contains(u'\r'))
        return QStringLiteral("номер содержит перевод строки");
    if (text.isEmpty())
        return QStringLiteral("текст сообщения пуст");
    // The file keeps the text on its second line: a line break would cut it.
    if (text.contains(u'\n') || text.contains(u'\r'))
        return QStringLiteral("текст сообщения содержит перевод строки, а в файле .sms текст занимает одну строку");
    if (!PartLimit::fits(text))
        return QStringLiteral("текст длиннее %1 частей SMS").arg(PartLimit::MaxParts);
    return {};
}

QString OutboxDrop::write(const QString &folder, const QString &number, const QString &text, QString *errorString)
{
    auto failed = [errorString](const QString &why) {
        if (errorString)
            *errorString = why;
        return QString();
    };
    if (const QString problem = check(number, text); !problem.isEmpty())
        return failed(problem);
    const QFileInfo dir(folder);
    if (folder.isEmpty() || !dir.isDir())
        return failed(QStringLiteral("папка исходящих SMS не найдена: ") + folder);

    // Not "*.sms" while it is being written, and on the disk before it
    // gets its name.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    const QString unique = QStringLiteral("%1-%2").arg(stamp).arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                   QLatin1Char('0'));
    const QString temp = QDir(folder).filePath(QStringLiteral(".pelicar-send-") + unique + QStringLiteral(".tmp"));
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + number.toUtf8() + '\n' + text.toUtf8() + '\n';
    QString why;
    if (!DurableWrite::writeFile(temp, bytes, &why))
        return failed(QStringLiteral("файл не записан в папку %1: %2").arg(folder, why));
    // The gateway may run as another user of the group (as a service).
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    const QString path = QDir(folder).filePath(QStringLiteral("pelicar-") + unique + QStringLiteral(".sms"));
    // rename never replaces an existing file.
    if (QFile::rename(temp, path)) {
        DurableWrite::syncDirectory(folder);
        return path;
    }
    QFile::remove(temp);
    return failed(QStringLiteral("файл не переименован в папке ") + folder);
}
