// Fuzz target: any bytes are read as a letter. Whatever comes out is a
// message the gateway can take: one line, within the part limit, with a
// number in the form an outgoing file accepts, or a reason for refusing it.

#include "Letter.h"
#include "TmdPduSms.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the part limit (1 to 8).
    const int maxParts = 1 + (data[0] & 7);
    const QByteArray raw(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const Letter letter = Letter::parse(raw, maxParts);

    if (letter.text.contains(u'\n') || letter.text.contains(u'\r'))
        std::abort();
    if (!letter.number.isEmpty() && !MdGsmPdu::IsPhoneNumber(letter.number))
        std::abort();
    if (letter.refusal.isEmpty() && (letter.number.isEmpty() || letter.text.isEmpty()))
        std::abort();
    if (!letter.text.isEmpty()) {
        TmdPduSms pdu;
        pdu.setAutoCutText(true);
        pdu.setText(letter.text);
        if (pdu.PartCount() > maxParts)
            std::abort();
    }
    (void)Letter::senderAllowed(letter.sender, QStringLiteral("a@example.org, @example.org"));
    return 0;
}
