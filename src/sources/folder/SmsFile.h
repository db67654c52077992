#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// One outgoing ".sms" file: line 1 the recipient number, line 2 the text.
//
// The encoding is taken from a byte-order mark (UTF-8, UTF-16LE, UTF-16BE);
// without one, bytes that are valid UTF-8 and hold a non-ASCII character are
// UTF-8 (what Linux programs write) and anything else is text in the ANSI
// code page (what Windows programs write). Lines end with CR, LF or CR LF;
// neither line is trimmed.
class SmsFile
{
public:
    enum Encoding { Ansi, Utf8, Utf8Bom, Utf16LE, Utf16BE };

    enum SmsFileError {
        NoError,
        OpenError,   // the file cannot be opened or read (its writer may still hold it)
        DecodeError, // the bytes are not text in the encoding they announce
        TooLarge,    // far larger than any message, not read at all
        TooLong      // a message whose text needs more parts than PartLimit allows
    };

    // Bigger than any concatenated message in any encoding.
    static constexpr qint64 MaxFileSize = 4 * 1024 * 1024;

    SmsFile() = default;

    // Reads and decodes the file. True when it could be read and decoded;
    // whether it holds a message is isMessage().
    bool read(const QString &fileName);
    // The same from a device already open for reading (the folder monitor
    // opens the file itself, without following a link or blocking).
    bool read(QIODevice *device);

    // Decodes bytes as they would be read from a file.
    bool decode(const QByteArray &bytes);

    bool isMessage() const { return !m_nomer.isEmpty() && !m_text.isEmpty(); }
    // Line 2 ends with a line break: its writer has finished the message.
    bool isComplete() const { return m_complete; }
    QString nomer() const { return m_nomer; }
    QString text() const { return m_text; }
    Encoding encoding() const { return m_encoding; }

    SmsFileError error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    // The decoding rule alone: false when the bytes do not decode.
    static bool decodeText(const QByteArray &bytes, QString *text, Encoding *encoding);


private:
    void clear();

    QString m_nomer;
    QString m_text;
    Encoding m_encoding = Ansi;
    bool m_complete = false;
    SmsFileError m_error = NoError;
    QString m_errorString;
};
