#pragma once

// The GSM 7-bit default alphabet of 3GPP TS 23.038 (clause 6.2.1) and its
// extension table, as used by the PDU codec. Codes are kept one per byte,
// escape pairs (1B xx) included, so a byte count equals a septet count.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace MdGsmPdu {

// The escape to the extension table (TS 23.038 6.2.1.1).
inline constexpr char GsmEscape = 0x1B;

// Maps a text to GSM codes: a character of the default alphabet becomes its
// code, one of the extension table the escape 1B followed by its code (the
// default alphabet is searched first, so U+00A4 is 24). Another ASCII
// character ("`", control codes) passes unchanged; any other character, and
// U+001B itself, becomes '?' (3F), so a character the alphabet cannot carry
// never turns into an unrelated code or swallows the next one.
QByteArray TextToGsm(QStringView text);

// The reverse of TextToGsm: 1B escapes the next code only; an escaped code
// outside the extension table yields nothing (both codes are dropped).
QString GsmToText(QByteArrayView codes);

// The code of one character in the default alphabet, or -1 when it has none
// (an extension-table character also answers -1 here).
int GsmCodeOf(char16_t ch);

// The code that follows the escape for an extension-table character, or -1.
int GsmExtensionCodeOf(char16_t ch);

} // namespace MdGsmPdu
