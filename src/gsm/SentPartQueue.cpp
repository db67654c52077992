#include "SentPartQueue.h"

quint32 SentPartQueue::beginMessage(int aTotal)
{
    fSending = ++fLastSerial;
    if (fSending == 0)
        fSending = ++fLastSerial;
    fSendingTotal = aTotal > 0 ? aTotal : 1;
    fSendingAdded = 0;
    return fSending;
}

void SentPartQueue::add(const QString &aPdu)
{
    fParts.append(Part { fSending, ++fSendingAdded, fSendingTotal, aPdu });
}

QStringList SentPartQueue::pdus() const
{
    QStringList out;
    out.reserve(fParts.size());
    for (const Part &p : fParts)
        out.append(p.pdu);
    return out;
}

std::optional<SentPartQueue::Part> SentPartQueue::takeFirst()
{
    if (fParts.isEmpty())
        return std::nullopt;
    return fParts.takeFirst();
}

void SentPartQueue::abandon()
{
    if (fSending == 0)
        return;
    fParts.removeIf([this](const Part &p) { return p.message == fSending; });
    fSending = 0;
}

void SentPartQueue::clear()
{
    fParts.clear();
    fSending = 0;
}
