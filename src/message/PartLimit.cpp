#include "PartLimit.h"

#include "TmdPduSms.h"

bool PartLimit::fits(const QString &text)
{
    // No coding puts fewer than 66 characters in a part of a long message
    // (67 UCS2 units, one less where a surrogate pair would be split).
    if (text.size() <= MaxParts * 66)
        return true;
    return partCount(text) <= MaxParts;
}

int PartLimit::partCount(const QString &text)
{
    TmdPduSms pdu;
    pdu.setAutoCutText(true);
    pdu.setText(text);
    return pdu.PartCount();
}
