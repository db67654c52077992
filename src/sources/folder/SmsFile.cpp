/*
 * Turns the bytes of one message file into a recipient number, a text and an encoding, or into an
 * error code with its wording. Both read() calls end in decode(), which gets the text through
 * decodeText() and splits off the first two lines. Each of the three clears the earlier result
 * first, so one object can be used for file after file.
 */
#include "SmsFile.h"

#include "PartLimit.h"
#include "AnsiCodePage.h"
#include "TmdPduSms.h"

#include <QFile>

bool SmsFile::decodeText(const QByteArray &bytes, QString *text, Encoding *encoding)
{
    QString decoded;
    AnsiCodePage::TextEncoding found = AnsiCodePage::CodePage;
    if (!AnsiCodePage::decode(bytes, &decoded, &found))
        return false;
    // Either output pointer may be null, and neither target is touched when decoding fails.
    if (text)
        *text = decoded;
    if (encoding) {
        switch (found) {
        // Pure ASCII is reported as Ansi, since the two give the same characters.
        case AnsiCodePage::Ascii:
        case AnsiCodePage::CodePage: *encoding = Ansi; break;
        case AnsiCodePage::Utf8: *encoding = Utf8; break;
        case AnsiCodePage::Utf8Bom: *encoding = Utf8Bom; break;
        case AnsiCodePage::Utf16LE: *encoding = Utf16LE; break;
        case AnsiCodePage::Utf16BE: *encoding = Utf16BE; break;
        }
    }
    return true;
}

bool SmsFile::read(const QString &fileName)
{
    clear();
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = OpenError;
        m_errorString = file.errorString();
        return false;
    }
    return read(&file);
}

bool SmsFile::read(QIODevice *device)
{
    clear();
    const auto tooLarge = [this] {
        m_error = TooLarge;
        m_errorString = QStringLiteral("the file is larger than %1 bytes").arg(MaxFileSize);
        return false;
    };
    // A sequential device cannot tell its size beforehand, so for it the limit is found by the
    // loop below.
    if (!device->isSequential() && device->size() > MaxFileSize)
        return tooLarge();
    QByteArray bytes;
    // Asks for up to one byte more than the limit, 4194305 in all: that extra byte tells a file
    // that is too large from one of exactly 4194304.
    while (bytes.size() <= MaxFileSize) {
        const QByteArray chunk = device->read(MaxFileSize + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    const auto *file = qobject_cast<const QFileDevice *>(device);
    if (file && file->error() != QFileDevice::NoError) {
        m_error = OpenError;
        m_errorString = file->errorString();
        return false;
    }
    if (bytes.size() > MaxFileSize)
        return tooLarge();
    return decode(bytes);
}

bool SmsFile::decode(const QByteArray &bytes)
{
    clear();
    QString content;
    if (!decodeText(bytes, &content, &m_encoding)) {
        m_error = DecodeError;
        m_errorString = QStringLiteral("the content is not valid text in the encoding its byte-order mark names");
        return false;
    }
    // Only the first two lines matter; a CR LF pair is one line end.
    int lineNo = 0;
    qsizetype start = 0;
    const qsizetype n = content.size();
    // With "123\r\nHi\r\n" the first line ends at 3 and start moves to 5, past both characters;
    // the second ends at 7 of 9, so the message is complete. With "123\r\nHi" end equals n and it
    // is not.
    while (lineNo < 2 && start <= n) {
        qsizetype end = start;
        while (end < n && content.at(end) != u'\r' && content.at(end) != u'\n')
            ++end;
        if (end == n && start == n && lineNo > 0)
            break; // nothing after the last line end
        const QString line = content.mid(start, end - start);
        if (lineNo == 0)
            m_nomer = line;
        else
            m_text = line;
        if (lineNo == 1)
            m_complete = end < n;
        ++lineNo;
        if (end >= n)
            break;
        start = end + 1;
        if (content.at(end) == u'\r' && start < n && content.at(start) == u'\n')
            ++start;
    }
    // A file lacking a number or a text is not measured: it decodes successfully and isMessage()
    // says false.
    if (isMessage() && !PartLimit::fits(m_text)) {
        m_error = TooLong;
        m_errorString = QStringLiteral("the text needs more than %1 parts").arg(PartLimit::MaxParts);
        return false;
    }
    return true;
}

void SmsFile::clear()
{
    m_nomer.clear();
    m_text.clear();
    m_encoding = Ansi;
    m_complete = false;
    m_error = NoError;
    m_errorString.clear();
}
