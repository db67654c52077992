#include "SeptetPacking.h"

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
    if (count <= 0)
        return {};
    phase = normalisedPhase(phase);
    // With a phase the first value produced is made of the fill bits.
    const qsizetype limit = phase != 0 ? qsizetype(count) + 1 : qsizetype(count);
    QByteArray out;
    out.reserve(limit);
    unsigned carry = 0;
    qsizetype pos = 0;
    for (qsizetype k = 1; pos < octets.size(); ++k) {
        const int c = static_cast<int>((k + phase) % 8);
        if (c != 0) {
            const unsigned octet = static_cast<unsigned char>(octets[pos]);
            out.append(static_cast<char>(((((octet & (0xFFu >> c)) << 8) | carry) >> (9 - c)) & 0xFF));
            carry = octet;
            if (c == 7 && out.size() < limit) {
                out.append(static_cast<char>(carry >> 1));
                carry = 0;
            }
            ++pos;
        }
        if (out.size() >= limit)
            break;
    }
    if (phase != 0 && !out.isEmpty())
        out.remove(0, 1);
    if (out.size() > count)
        out.truncate(count);
    return out;
}

QByteArray UnpackSeptets(QStringView hex, qsizetype start, int count, int phase)
{
    return UnpackSeptetsFromOctets(octetsOf(hex, start), count, phase);
}

} // namespace MdGsmPdu
