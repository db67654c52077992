#pragma once

#include "ActivityLog.h"

#include <QObject>
#include <QRegularExpression>
#include <QStringList>

// Collects the activity log's memo lines, without the time stamp they start
// with (" - HH:mm:ss dd:MM:yyyy - "), into lines, for as long as log lives.
inline void collectMemoLines(ActivityLog *log, QStringList *lines)
{
    QObject::connect(log, &ActivityLog::memoLine, [lines](const QString &line) {
        static const QRegularExpression prefix(QStringLiteral("^ - \\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4} - "));
        *lines << QString(line).remove(prefix);
    });
}
