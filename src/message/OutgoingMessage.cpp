/*
 * Maps origins to names and back, and decides from the origin and the retry flag which messages
 * are journalled or kept.
 */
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

OutgoingMessage::Origin OutgoingMessage::originFromName(const QString &name)
{
    // Comparing through originName() keeps each name spelt in one place. Unsent is left out
    // because it is the fallback; a new origin missing from this list would read back as Unsent.
    for (Origin o : {Origin::Folder, Origin::Http, Origin::Sql, Origin::Alert, Origin::Test, Origin::Email}) {
        if (name == originName(o))
            return o;
    }
    return Origin::Unsent;
}

bool OutgoingMessage::journalled() const
{
    return !retry && origin != Origin::Sql;
}

bool OutgoingMessage::keptWhenPortClosed() const
{
    return journalled() && origin != Origin::Alert && origin != Origin::Test;
}
