#include "SeptetPacking.h"

#include <QtCore/QtEndian>

#include <cstring>

namespace MdGsmPdu {

namespace {

int normalisedPhase(int phase)
{
    return ((phase % 8) + 8) % 8;
}

int hexValue(char16_t ch)
{
    if (ch >= u'0' && ch <= u'9')
        return ch - u'0';
    if (ch >= u'A' && ch <= u'F')
        return ch - u'A' + 10;
    return -1;
}

QByteArray octetsOf(QStringView hex, qsizetype start)
{
    QByteArray octets;
    if (start < 0)
        start = 0;
    for (qsizetype i = start; i < hex.size(); i += 2) {
        const int hi = hexValue(hex[i].unicode());
        const int lo = i + 1 < hex.size() ? hexValue(hex[i + 1].unicode()) : -1;
        octets.append(hi < 0 || lo < 0 ? char(0) : static_cast<char>(hi << 4 | lo));
    }
    return octets;
}

} // namespace

QByteArray PackSeptetsToOctets(QByteArrayView codes, int phase)
{
    phase = normalisedPhase(phase);
    const qsizetype n = codes.size();
    QByteArray octets;
    octets.reserve(n);
    for (qsizetype i = 1; i <= n; ++i) {
        const int c = static_cast<int>((phase + i) % 8);
        if (c == 0)
            continue;
        const unsigned cur = static_cast<unsigned char>(codes[i - 1]) & 0x7F;
        const unsigned next = i < n ? static_cast<unsigned char>(codes[i]) & 0x7F : 0;
        octets.append(static_cast<char>(((next << (8 - c)) | (cur >> (c - 1))) & 0xFF));
    }
    return octets;
}

QString PackSeptets(QByteArrayView codes, int phase)
{
    return QString::fromLatin1(PackSeptetsToOctets(codes, phase).toHex().toUpper());
}

QByteArray UnpackSeptetsFromOctets(QByteArrayView octets, int count, int phase)
{
    if (count <= 0 || octets.isEmpty())
        return {};
    phase = normalisedPhase(phase);
    // The first septet starts after the fill bits: 7 - phase of them (a phase
    // of 7 leaves one whole septet in front, which is skipped as well).
    const qsizetype firstBit = phase == 0 ? 0 : phase == 7 ? 7 : 7 - phase;
    // A septet is delivered when its last bit lies inside the octets.
    const qsizetype bits = octets.size() * 8 - firstBit;
    const qsizetype available = bits >= 7 ? bits / 7 : 0;
    const qsizetype n = qMin<qsizetype>(count, available);
    QByteArray out(n, Qt::Uninitialized);
    if (n == 0)
        return out;
    char *dst = out.data();
    const unsigned char *base = reinterpret_cast<const unsigned char *>(octets.data());
    qsizetype j = 0;
    qsizetype bit = firstBit;
    // Eight septets (56 bits) at a time while eight whole octets can be read.
    while (j + 8 <= n && (bit >> 3) + 8 <= octets.size()) {
        quint64 word;
        std::memcpy(&word, base + (bit >> 3), sizeof word);
        word = qFromLittleEndian(word) >> (bit & 7);
        dst[j] = static_cast<char>(word & 0x7F);
        dst[j + 1] = static_cast<char>((word >> 7) & 0x7F);
        dst[j + 2] = static_cast<char>((word >> 14) & 0x7F);
        dst[j + 3] = static_cast<char>((word >> 21) & 0x7F);
        dst[j + 4] = static_cast<char>((word >> 28) & 0x7F);
        dst[j + 5] = static_cast<char>((word >> 35) & 0x7F);
        dst[j + 6] = static_cast<char>((word >> 42) & 0x7F);
        dst[j + 7] = static_cast<char>((word >> 49) & 0x7F);
        j += 8;
        bit += 56;
    }
    if (j == n)
        return out;
    const unsigned char *src = base + (bit >> 3);
    // The rest bit by bit: bits enter the accumulator octet by octet, least
    // significant first; an octet is read only when the next septet needs it,
    // so never past the octet that holds the last bit of the last septet.
    unsigned acc = unsigned(*src++) >> (bit & 7);
    int accBits = 8 - int(bit & 7);
    for (; j < n; ++j) {
        if (accBits < 7) {
            acc |= unsigned(*src++) << accBits;
            accBits += 8;
        }
        dst[j] = static_cast<char>(acc & 0x7F);
        acc >>= 7;
        accBits -= 7;
    }
    return out;
}

QByteArray UnpackSeptets(QStringView hex, qsizetype start, int count, int phase)
{
    return UnpackSeptetsFromOctets(octetsOf(hex, start), count, phase);
}

} // namespace MdGsmPdu
