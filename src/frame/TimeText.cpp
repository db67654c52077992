#include "TimeText.h"

QString TimeText::now()
{
    return format(QDateTime::currentDateTime());
}

QString TimeText::format(const QDateTime &dateTime)
{
    return dateTime.toLocalTime().toString(QStringLiteral("hh:mm:ss dd:MM:yyyy"));
}

QDateTime TimeText::parse(const QString &text)
{
    return QDateTime::fromString(text, QStringLiteral("hh:mm:ss dd:MM:yyyy"));
}
