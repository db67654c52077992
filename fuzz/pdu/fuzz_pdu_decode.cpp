// Fuzz target: any line a modem could send is decoded as a PDU; whatever was
// decoded is then encoded again (AsPDU), and its text, split into parts and
// decoded part by part, must come back unchanged.

#include "TmdPduSms.h"

#include <cstddef>
#include <cstdint>

namespace {

void checkLine(const QString &line)
{
    TmdPduSms sms(true);
    sms.setAsPDU(line);
    (void)sms.ReportText();
    sms.setAutoCutText(true);
    (void)sms.AsPDU();

    TmdPduSms outgoing(false);
    outgoing.setAsPDU(line);
    (void)outgoing.AsPDU();

    if (sms.Error())
        return;

    // The decoded text travels through the encoder and back.
    TmdPduSms resend(false);
    resend.setPhone(QStringLiteral("+79161234567"));
    resend.setAutoCutText(true);
    resend.setCoding(sms.Coding());
    resend.setText(sms.Text());
    resend.setPartId(sms.PartId());
    if (resend.PartCount() > 255) // beyond what a concatenation header can number
        return;
    QString joined;
    for (int n = 1; n <= resend.PartCount(); ++n) {
        resend.setPartNumber(n);
        TmdPduSms back(true);
        back.setAsPDU(resend.AsPDU());
        if (back.Error() || (resend.PartCount() > 1 && back.PartNumber() != n))
            __builtin_trap();
        joined += back.Text();
    }
    if (joined != sms.Text())
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // The input as a line of text (Latin-1, so every byte reaches the decoder
    // as one character), and its bytes as the octets of a well-formed hex
    // string, which reaches far deeper into the transfer unit.
    checkLine(QString::fromLatin1(bytes));
    checkLine(QString::fromLatin1(bytes.toHex()));
    return 0;
}
