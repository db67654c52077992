#include "SmsFile.h"

#include "AnsiCodePage.h"
#include "TmdPduSms.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// Qt's UTF-16 decoders pass an odd last byte and unpaired surrogates through
// silently, so UTF-16 is checked here.
bool isWellFormedUtf16(QByteArrayView bytes, const QString &decoded)
{
    if (bytes.size() % 2 != 0)
        return false;
    for (qsizetype i = 0; i < decoded.size(); ++i) {
        const QChar c = decoded.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= decoded.size() || !decoded.at(i + 1).isLowSurrogate())
                return false;
            ++i;
        } else if (c.isLowSurrogate()) {
            return false;
        }
    }
    return true;
}

bool decodeStrict(QStringConverter::Encoding encoding, QByteArrayView bytes, QString *text)
{
    // Stateless makes a sequence cut off at the end an error as well; the
    // mark is already removed, so a second one is kept as text.
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    if (encoding != QStringConverter::Utf8 && !isWellFormedUtf16(bytes, decoded))
        return false;
    *text = decoded;
    return true;
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool SmsFile::decodeText(const QByteArray &bytes, QString *text, Encoding *encoding)
{
    QString decoded;
    Encoding found = Ansi;
    bool ok = true;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        found = Utf8Bom;
        ok = decodeStrict(QStringConverter::Utf8, QByteArrayView(bytes).sliced(3), &decoded);
    } else if (bytes.startsWith("\xFF\xFE")) {
        found = Utf16LE;
        ok = decodeStrict(QStringConverter::Utf16LE, QByteArrayView(bytes).sliced(2), &decoded);
    } else if (bytes.startsWith("\xFE\xFF")) {
        found = Utf16BE;
        ok = decodeStrict(QStringConverter::Utf16BE, QByteArrayView(bytes).sliced(2), &decoded);
    } else if (!isAscii(bytes) && decodeStrict(QStringConverter::Utf8, bytes, &decoded)) {
        found = Utf8;
    } else {
        found = Ansi;
        decoded = AnsiCodePage::toUnicode(bytes);
    }
    if (!ok)
        return false;
    if (text)
        *text = decoded;
    if (encoding)
        *encoding = found;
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
    // This refuses a big file before reading it. A sequential device cannot tell its size, so the
    // bounded loop below catches that case.
    if (!device->isSequential() && device->size() > MaxFileSize)
        return tooLarge();
    QByteArray bytes;
    while (bytes.size() <= MaxFileSize) {
        // One byte more than the limit is asked for: a file of exactly 4194304 bytes passes, while
        // one more byte shows it is too large.
        const QByteArray chunk = device->read(MaxFileSize + 1 - bytes.size());
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    // An empty chunk means either the end or a read error. Without this check a file cut short by
    // an error would be taken as a whole message.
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
    // With "123\r\nHi\n" (n = 8) the first line ends at 3 and start moves past the pair to 5; the
    // second ends at 7, before n, so the message is complete.
    qsizetype start = 0;
    const qsizetype n = content.size();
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
    // On this failure the number and text stay set, so isMessage() is still true and callers must
    // look at the result or error().
    if (isMessage() && !fitsPartLimit(m_text)) {
        m_error = TooLong;
        m_errorString = QStringLiteral("the text needs more than %1 parts").arg(MaxParts);
        return false;
    }
    return true;
}

// Texts of up to 255 * 66 = 16830 units pass without being encoded; a longer one is given to
// TmdPduSms to count its real parts.
bool SmsFile::fitsPartLimit(const QString &text)
{
    // No coding puts fewer than 66 characters in a part of a long message
    // (67 UCS2 units, one less where a surrogate pair would be split).
    if (text.size() <= MaxParts * 66)
        return true;
    TmdPduSms pdu;
    pdu.setAutoCutText(true);
    pdu.setText(text);
    return pdu.PartCount() <= MaxParts;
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
