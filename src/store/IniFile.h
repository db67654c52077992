#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

// A settings file in the classic private-profile INI format, read and written
// one key at a time. Every read goes back to the file and every write rewrites
// it, so the file on disk always holds exactly the keys written so far.
// Lines this class does not understand (comments, blank lines, unknown
// sections and keys) are kept as they are. Section and key names compare
// without regard to letter case, as the private-profile functions do. The
// file is read as AnsiCodePage::decode() reads files (the classic
// private-profile functions write the ANSI code page) and written in UTF-8.
class IniFile
{
public:
    enum Error {
        NoError,
        ReadError,
        WriteError
    };

    // The longest value a read returns; a longer one is cut there.
    static constexpr int MaxValueLength = 2047;
    // A larger file is neither read nor rewritten (ReadError): every read
    // goes back to the file, and settings never come near this size.
    static constexpr qint64 MaxFileBytes = 1024 * 1024;

    explicit IniFile(const QString &fileName = QString());

    QString fileName() const;
    void setFileName(const QString &fileName);

    // Permissions given to the file when a write creates it or replaces it.
    QFileDevice::Permissions permissions() const;
    void setPermissions(QFileDevice::Permissions permissions);

    // The value of key in section, or defaultValue when the file, the
    // section or the key is missing. Surrounding blanks are removed and the
    // value is cut to MaxValueLength characters.
    QString readString(const QString &section, const QString &key,
                       const QString &defaultValue = QString()) const;
    bool contains(const QString &section, const QString &key) const;
    QStringList sections() const;
    QStringList keys(const QString &section) const;

    // Sets key in section to value, adding the section and the key when they
    // are missing. A line break in value would start a new line of the file
    // and is written as a blank. Returns false (see error()) when the file
    // cannot be written; the file then stays as it was.
    bool writeString(const QString &section, const QString &key, const QString &value);
    // Removes key from section (no error when absent).
    bool removeKey(const QString &section, const QString &key);
    // Removes section with its lines, up to the next section.
    bool removeSection(const QString &section);

    Error error() const;
    QString errorString() const;
    void unsetError();

    // Whether the file can be read (absent counts as empty); false with
    // errorString() when it cannot, or is over MaxFileBytes.
    bool isReadable() const;

private:
    bool readLines(QStringList *lines) const;
    bool writeLines(const QStringList &lines);
    void setError(Error error, const QString &text) const;

    QString m_fileName;
    QFileDevice::Permissions m_permissions;
    mutable Error m_error = NoError;
    mutable QString m_errorString;
};
