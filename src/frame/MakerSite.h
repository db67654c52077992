#pragma once

// The maker's web site. Placeholder under a reserved name (RFC 2606) until
// the real download site is known, so that no stranger's host is ever asked.
// The version file and the notice window's two links are all under it.
#define PELICAR_SITE_BASE "https://pelicar.example.org"

inline constexpr char VersionSiteBase[] = PELICAR_SITE_BASE;
// The initial value of InternetSettings/UpdateUrl.
inline constexpr char VersionDefaultUpdateUrl[] = PELICAR_SITE_BASE "/files/pelicar_ver.txt";
