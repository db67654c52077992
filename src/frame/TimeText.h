#pragma once

#include <QDateTime>
#include <QString>

// The time text of the activity log, the unsent queue and the "last check"
// labels: "hh:mm:ss dd:mm:yyyy" in local time, 24-hour clock, the month in
// the date half (the Windows program's time separator, a colon, in both
// halves).
class TimeText
{
public:
    static QString now();
    static QString format(const QDateTime &dateTime);
    // The local time a text of that form names; invalid when it is not one.
    static QDateTime parse(const QString &text);
};
