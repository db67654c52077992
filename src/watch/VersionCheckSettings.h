#pragma once

#include "MakerSite.h"

#include <QString>

// The values the new-version check reads at the moment of each check: the
// version file's address, the time-out and the proxy fields with their box.
struct VersionCheckSettings
{
    // InternetSettings/UpdateUrl; empty means the maker's own version file.
    QString updateUrl;
    // InternetSettings/UpdateTimeoutSeconds: the whole request, from sending
    // to the last byte.
    int timeoutSeconds = 30;
    // InternetSettings/IntenetBaseAutent: on, the proxy fields are hidden and
    // not applied (direct connection); off, they are applied.
    bool intenetBaseAutent = false;
    // InternetSettings/IntenetProxyServer, ...Port (decimal text), ...User,
    // ...Parol (never logged).
    QString intenetProxyServer;
    QString intenetProxyPort;
    QString intenetProxyUser;
    QString intenetProxyParol;
};
