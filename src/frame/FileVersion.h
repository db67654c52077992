#pragma once

#include <QByteArray>
#include <QString>

// The file version of an executable. The build places a marker string in the
// executable (see main.cpp): a fixed prefix, the version as four
// dot-separated numbers, and a terminating zero byte. GetFileVersion finds it
// in the file on disk, so the version is read from the named file and not
// from the running process.
#define PELICAR_FILE_VERSION_MARKER_PREFIX "\x01PelicarFileVersion="

class FileVersion
{
public:
    // The version embedded in fileName, or empty when the file cannot be
    // read or holds no valid marker.
    static QString GetFileVersion(const QString &fileName);

    // The bytes of the marker for version (as placed in an executable).
    static QByteArray marker(const QByteArray &version);

    // Four dot-separated decimal numbers.
    static bool isValidVersion(const QByteArray &version);

    // The name of the executable in a folder: the fixed name the version is
    // read from, whatever the running file is called.
    static QString executableName();
};
