#pragma once

// Packing of GSM 7-bit codes into octets (3GPP TS 23.040 9.2.3.24 and
// TS 23.038 6.1.2.1.1): eight septets in seven octets, least significant bit
// first. The phase is the number of octets already in front of the first
// septet modulo 7 (the user data header length + 1), which decides the fill
// bits that bring the first septet to a septet boundary.

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayView>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace MdGsmPdu {

// Packs codes (each taken as its low 7 bits) at the given phase and answers
// upper-case hex. For code i (1-based) with c = (phase + i) mod 8 nothing is
// written when c is 0, else the octet (code[i+1] << (8 - c) | code[i] >> (c - 1)),
// where code[n+1] counts as 0. Phase 0 is the standard packing.
QString PackSeptets(QByteArrayView codes, int phase = 0);

// The same as raw octets (the encoder works on these).
QByteArray PackSeptetsToOctets(QByteArrayView codes, int phase = 0);

// The inverse of PackSeptets over a hex string from the 0-based character
// index start: at most count septets (fewer when the string ends first).
// With phase != 0 the fill bits in front of the first septet are skipped.
// Characters that are not hex digits read as octet 0.
QByteArray UnpackSeptets(QStringView hex, qsizetype start, int count, int phase = 0);

// The same over raw octets.
QByteArray UnpackSeptetsFromOctets(QByteArrayView octets, int count, int phase = 0);

} // namespace MdGsmPdu
