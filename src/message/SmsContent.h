#pragma once

#include <QMetaType>
#include <QString>

// The parts of a sent or received message that the shell logs. The session's
// message object lives only during its notification, so its handler copies
// these out of it.
struct SmsContent
{
    QString phone;
    QString text;
};

Q_DECLARE_METATYPE(SmsContent)
