#ifndef PELICAR_VERSIONCHECKSETTINGS_H
#define PELICAR_VERSIONCHECKSETTINGS_H

#include <QString>

// The maker's web site. Placeholder under a reserved name (RFC 2606) until
// the real download site is known, so that no stranger's host is ever asked.
// The version file and the notice window's two links are all under it.
#define PELICAR_SITE_BASE "https://pelicar.example.org"

inline constexpr char VersionSiteBase[] = PELICAR_SITE_BASE;
// The initial value of InternetSettings/UpdateUrl.
inline constexpr char VersionDefaultUpdateUrl[] = PELICAR_SITE_BASE "/files/pelicar_ver.txt";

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

#endif // PELICAR_VERSIONCHECKSETTINGS_H
