#include "AnsiCodePage.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

namespace {

struct CodePageTables
{
    QByteArray name;
    std::array<char16_t, 256> toUtf16 {};
    std::array<unsigned char, 0x10000> fromUtf16 {};
};

// Upper half of windows-1251, kept built in so that the default code page
// works even where the platform's converters lack it.
constexpr std::array<char16_t, 128> cp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

void fillReverse(CodePageTables &t)
{
    t.fromUtf16.fill('?');
    // Walk from the top so that, should two bytes decode to the same
    // character, the lower byte wins.
    for (int b = 255; b >= 0; --b) {
        const char16_t u = t.toUtf16[size_t(b)];
        if (u != 0xFFFD)
            t.fromUtf16[u] = static_cast<unsigned char>(b);
    }
}

std::shared_ptr<const CodePageTables> buildCp1251()
{
    auto t = std::make_shared<CodePageTables>();
    t->name = QByteArrayLiteral("windows-1251");
    for (int b = 0; b < 128; ++b)
        t->toUtf16[size_t(b)] = char16_t(b);
    for (int b = 128; b < 256; ++b)
        t->toUtf16[size_t(b)] = cp1251High[size_t(b - 128)];
    fillReverse(*t);
    return t;
}

std::shared_ptr<const CodePageTables> buildFromConverter(const QByteArray &name)
{
    QStringDecoder probe(name.constData());
    if (!probe.isValid())
        return {};
    auto t = std::make_shared<CodePageTables>();
    t->name = name;
    int mappedHigh = 0;
    for (int b = 0; b < 256; ++b) {
        // A fresh decoder per byte: a multi-byte encoding must not carry a
        // lead byte into the next one.
        QStringDecoder dec(name.constData(), QStringDecoder::Flag::Stateless);
        const char byte = char(b);
        const QString s = dec.decode(QByteArrayView(&byte, 1));
        if (s.size() != 1)
            return {}; // not a single-byte code page
        t->toUtf16[size_t(b)] = s.at(0).unicode();
        if (b >= 0x80 && s.at(0).unicode() != 0xFFFD)
            ++mappedHigh;
    }
    // A multi-byte encoding read byte by byte leaves its upper half
    // undecodable (UTF-8 does exactly that); a code page maps nearly all of it.
    if (mappedHigh < 64)
        return {};
    fillReverse(*t);
    return t;
}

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

// Stateless makes a sequence cut off at the end an error as well; the mark is
// already removed, so a second one is kept as text.
bool decodeUnicode(QStringConverter::Encoding encoding, QByteArrayView bytes, QString *text)
{
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    *text = decoder.decode(bytes);
    if (decoder.hasError())
        return false;
    return encoding == QStringConverter::Utf8 || isWellFormedUtf16(bytes, *text);
}

bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString decodeCodePage(const CodePageTables &t, QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = QChar(t.toUtf16[static_cast<unsigned char>(bytes[i])]);
    return out;
}

std::mutex &tablesMutex()
{
    static std::mutex m;
    return m;
}

std::shared_ptr<const CodePageTables> &currentSlot()
{
    static std::shared_ptr<const CodePageTables> current = buildCp1251();
    return current;
}

std::shared_ptr<const CodePageTables> current()
{
    std::lock_guard lock(tablesMutex());
    return currentSlot();
}

} // namespace

bool AnsiCodePage::setName(const QByteArray &name)
{
    const QByteArray trimmed = name.trimmed();
    std::shared_ptr<const CodePageTables> t;
    const QByteArray lower = trimmed.toLower();
    if (lower == "windows-1251" || lower == "cp1251" || lower == "1251")
        t = buildCp1251();
    else if (!trimmed.isEmpty())
        t = buildFromConverter(trimmed);
    if (!t)
        return false;
    std::lock_guard lock(tablesMutex());
    currentSlot() = std::move(t);
    return true;
}

bool AnsiCodePage::decode(QByteArrayView bytes, QString *text, TextEncoding *encoding)
{
    TextEncoding found = CodePage;
    bool ok = true;
    QString decoded;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        found = Utf8Bom;
        ok = decodeUnicode(QStringConverter::Utf8, bytes.sliced(3), &decoded);
    } else if (bytes.startsWith("\xFF\xFE")) {
        found = Utf16LE;
        ok = decodeUnicode(QStringConverter::Utf16LE, bytes.sliced(2), &decoded);
    } else if (bytes.startsWith("\xFE\xFF")) {
        found = Utf16BE;
        ok = decodeUnicode(QStringConverter::Utf16BE, bytes.sliced(2), &decoded);
    } else if (isAscii(bytes)) {
        found = Ascii;
        decoded = decodeCodePage(*current(), bytes);
    } else if (decodeUnicode(QStringConverter::Utf8, bytes, &decoded)) {
        found = Utf8;
    } else {
        decoded = decodeCodePage(*current(), bytes);
    }
    if (text)
        *text = std::move(decoded);
    if (encoding)
        *encoding = found;
    return ok;
}

QByteArray AnsiCodePage::name()
{
    return current()->name;
}

QString AnsiCodePage::toUnicode(const QByteArray &bytes)
{
    return decodeCodePage(*current(), bytes);
}

QByteArray AnsiCodePage::fromUnicode(const QString &text)
{
    const auto t = current();
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A character outside the basic plane is one '?', not two.
            out.append('?');
            ++i;
            continue;
        }
        out.append(static_cast<char>(t->fromUtf16[c.unicode()]));
    }
    return out;
}

QChar AnsiCodePage::toUnicode(char byte)
{
    return QChar(current()->toUtf16[static_cast<unsigned char>(byte)]);
}

char AnsiCodePage::fromUnicode(QChar ch)
{
    return static_cast<char>(current()->fromUtf16[ch.unicode()]);
}
