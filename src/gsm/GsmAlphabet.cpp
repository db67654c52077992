/*
 * Converts between UTF-16 text and GSM 7-bit codes. The default alphabet and the extension list
 * are the source tables, and the compiler derives a reverse table and an extension decode table
 * from them, so an edit to a source table reaches both directions. TextToGsm asks GsmCodeOf first,
 * then GsmExtensionCodeOf, then passes or replaces the character; GsmToText indexes the tables
 * directly. The tables are constant and no state is kept between calls.
 */
#include "GsmAlphabet.h"

#include <array>

namespace MdGsmPdu {

namespace {

// TS 23.038 6.2.1: the default alphabet, code -> character. 1B is the escape
// and never stands for a character of its own.
constexpr std::array<char16_t, 128> kDefaultAlphabet = {
    u'@',    u'\u00A3', u'$',     u'\u00A5', u'\u00E8', u'\u00E9', u'\u00F9', u'\u00EC',
    u'\u00F2', u'\u00C7', u'\n',  u'\u00D8', u'\u00F8', u'\r',    u'\u00C5', u'\u00E5',
    u'\u0394', u'_',    u'\u03A6', u'\u0393', u'\u039B', u'\u03A9', u'\u03A0', u'\u03A8',
    u'\u03A3', u'\u0398', u'\u039E', u'\x1B', u'\u00C6', u'\u00E6', u'\u00DF', u'\u00C9',
    u' ',    u'!',      u'"',     u'#',      u'\u00A4', u'%',     u'&',      u'\'',
    u'(',    u')',      u'*',     u'+',      u',',      u'-',     u'.',      u'/',
    u'0',    u'1',      u'2',     u'3',      u'4',      u'5',     u'6',      u'7',
    u'8',    u'9',      u':',     u';',      u'<',      u'=',     u'>',      u'?',
    u'\u00A1', u'A',    u'B',     u'C',      u'D',      u'E',     u'F',      u'G',
    u'H',    u'I',      u'J',     u'K',      u'L',      u'M',     u'N',      u'O',
    u'P',    u'Q',      u'R',     u'S',      u'T',      u'U',     u'V',      u'W',
    u'X',    u'Y',      u'Z',     u'\u00C4', u'\u00D6', u'\u00D1', u'\u00DC', u'\u00A7',
    u'\u00BF', u'a',    u'b',     u'c',      u'd',      u'e',     u'f',      u'g',
    u'h',    u'i',      u'j',     u'k',      u'l',      u'm',     u'n',      u'o',
    u'p',    u'q',      u'r',     u's',      u't',      u'u',     u'v',      u'w',
    u'x',    u'y',      u'z',     u'\u00E4', u'\u00F6', u'\u00F1', u'\u00FC', u'\u00E0',
};

// TS 23.038 6.2.1.1: the extension table reached through the escape.
struct Extension
{
    char code;
    char16_t ch;
};
constexpr std::array<Extension, 10> kExtension = {{
    {0x0A, u'\f'}, {0x14, u'^'}, {0x28, u'{'}, {0x29, u'}'}, {0x2F, u'\\'},
    {0x3C, u'['},  {0x3D, u'~'}, {0x3E, u']'}, {0x40, u'|'}, {0x65, u'\u20AC'},
}};

// Character -> code for the characters below U+0400 (Latin-1 and Greek cover
// the whole default alphabet): code, 0x100 | extension code, or -1.
constexpr int kNone = -1;
// Lies above the 7-bit codes, so one short holds both the code and its kind: "[" is stored as
// 0x13C, and masking with 0x7F gives back 0x3C.
constexpr int kExtFlag = 0x100;
constexpr char16_t kReverseLimit = 0x400;

constexpr std::array<short, kReverseLimit> makeReverse()
{
    std::array<short, kReverseLimit> table {};
    for (auto &entry : table)
        entry = kNone;
    for (int code = 0; code < 128; ++code) {
        // Leaves the entry of U+001B at kNone, so a text cannot smuggle in a bare escape that
        // would change the meaning of the code after it.
        if (code == GsmEscape)
            continue;
        table[kDefaultAlphabet[code]] = static_cast<short>(code);
    }
    for (const Extension &e : kExtension) {
        // The limit test keeps the euro sign, U+20AC, from indexing past the table;
        // GsmExtensionCodeOf answers it separately.
        if (e.ch < kReverseLimit && table[e.ch] == kNone)
            table[e.ch] = static_cast<short>(kExtFlag | e.code);
    }
    return table;
}
constexpr std::array<short, kReverseLimit> kReverse = makeReverse();

constexpr std::array<char16_t, 128> makeExtensionDecode()
{
    // Zero marks a code without an extension character, which works because no entry of kExtension
    // maps to U+0000.
    std::array<char16_t, 128> table {};
    for (const Extension &e : kExtension)
        table[static_cast<unsigned char>(e.code)] = e.ch;
    return table;
}
constexpr std::array<char16_t, 128> kExtensionDecode = makeExtensionDecode();

} // namespace

int GsmCodeOf(char16_t ch)
{
    if (ch >= kReverseLimit)
        return kNone;
    const int v = kReverse[ch];
    return (v == kNone || (v & kExtFlag)) ? kNone : v;
}

int GsmExtensionCodeOf(char16_t ch)
{
    // Must come before the limit test, which would answer kNone for it.
    if (ch == u'\u20AC')
        return 0x65;
    if (ch >= kReverseLimit)
        return kNone;
    const int v = kReverse[ch];
    return (v != kNone && (v & kExtFlag)) ? (v & 0x7F) : kNone;
}

QByteArray TextToGsm(QStringView text)
{
    QByteArray codes;
    // Room for eight escape pairs beyond one byte per character; more of them only cause the array
    // to grow.
    codes.reserve(text.size() + 8);
    for (const QChar qc : text) {
        const char16_t ch = qc.unicode();
        const int code = GsmCodeOf(ch);
        if (code != kNone) {
            codes.append(static_cast<char>(code));
            continue;
        }
        // Two bytes go out for one character: "a[" becomes 61 1B 3C, three septets.
        const int ext = GsmExtensionCodeOf(ch);
        if (ext != kNone) {
            codes.append(GsmEscape);
            codes.append(static_cast<char>(ext));
        } else if (ch < 0x80 && ch != 0x1B) {
            // Not in the alphabet but a 7-bit value ("`", control codes):
            // sent as that value.
            codes.append(static_cast<char>(ch));
        } else {
            // The loop runs over UTF-16 units, so a character outside the basic plane, stored as a
            // surrogate pair, gives two question marks.
            codes.append('?');
        }
    }
    return codes;
}

QString GsmToText(QByteArrayView codes)
{
    // A code yields at most one character, so the input size is an upper bound. The buffer starts
    // uninitialized; n counts what was written, and the rest is cut off at the end.
    QString text(codes.size(), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const unsigned char *in = reinterpret_cast<const unsigned char *>(codes.data());
    const qsizetype size = codes.size();
    qsizetype n = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned code = in[i];
        // The index advances before the bound is checked, so an escape as the last byte ends the
        // loop without a read past the end.
        if (code == 0x1B) {
            // The escape applies to the next code only; an escaped code
            // outside the extension table yields nothing.
            if (++i < size && in[i] < 128 && kExtensionDecode[in[i]] != 0)
                out[n++] = kExtensionDecode[in[i]];
            continue;
        }
        // A byte of 128 or more is no GSM code and becomes the character of the same number, for
        // example E9 gives U+00E9.
        out[n++] = code < 128 ? kDefaultAlphabet[code] : char16_t(code);
    }
    if (n != size)
        text.truncate(n);
    return text;
}

} // namespace MdGsmPdu
