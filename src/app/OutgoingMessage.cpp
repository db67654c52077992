#include "OutgoingMessage.h"

QString OutgoingMessage::originName(Origin origin)
{
    switch (origin) {
    case Origin::Folder:
        return QStringLiteral("folder");
    case Origin::Http:
        return QStringLiteral("http");
    case Origin::Sql:
        return QStringLiteral("sql");
    case Origin::Unsent:
        return QStringLiteral("unsent");
    case Origin::Alert:
        return QStringLiteral("alert");
    case Origin::Test:
        return QStringLiteral("test");
    case Origin::Email:
        return QStringLiteral("email");
    }
    return {};
}

bool OutgoingMessage::journalled() const
{
    return origin == Origin::Folder || origin == Origin::Http || origin == Origin::Alert || origin == Origin::Email;
}

bool OutgoingMessage::queuedWhenUnsent() const
{
    return origin != Origin::Sql && origin != Origin::Unsent;
}

bool OutgoingMessage::sameAs(const OutgoingMessage &other) const
{
    if (origin != other.origin)
        return false;
    if (id.isEmpty() || other.id.isEmpty())
        return serial != 0 && serial == other.serial;
    return id == other.id;
}
