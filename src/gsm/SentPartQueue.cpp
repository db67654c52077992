/*
 * Pairs each modem answer with the SMS part it belongs to. The serial and total set by
 * beginMessage are stamped on the parts add queues; markWritten flags a part and takeAnswered
 * removes it. On a time-out, abandon moves a written part to the overdue slot, which takeAnswered
 * empties first.
 */
#include "SentPartQueue.h"

quint32 SentPartQueue::beginMessage(int aTotal, quint32 aMessage)
{
    if (aMessage != 0) {
        fSending = aMessage;
    } else {
        fSending = ++fLastSerial;
        // Zero means no message in hand, so a wrapped counter skips it.
        if (fSending == 0)
            fSending = ++fLastSerial;
    }
    fSendingTotal = aTotal > 0 ? aTotal : 1;
    fSendingAdded = 0;
    return fSending;
}

void SentPartQueue::add(const QString &aPdu, int aNumber)
{
    // A given number also moves the count: after 3, a part added with 0 becomes 4.
    fSendingAdded = aNumber > 0 ? aNumber : fSendingAdded + 1;
    fParts.append(Part { fSending, fSendingAdded, fSendingTotal, aPdu, false });
}

QStringList SentPartQueue::pdus() const
{
    QStringList out;
    out.reserve(fParts.size());
    for (const Part &p : fParts)
        out.append(p.pdu);
    return out;
}

bool SentPartQueue::hasPartsOf(quint32 aMessage) const
{
    for (const Part &p : fParts) {
        if (p.message == aMessage)
            return true;
    }
    return false;
}

void SentPartQueue::markWritten()
{
    for (Part &p : fParts) {
        if (p.message == fSending && !p.written) {
            p.written = true;
            fOverdue.reset();
            return;
        }
    }
}

std::optional<SentPartQueue::Part> SentPartQueue::takeFirst()
{
    if (fParts.isEmpty())
        return std::nullopt;
    return fParts.takeFirst();
}

std::optional<SentPartQueue::Part> SentPartQueue::takeAnswered()
{
    if (fOverdue) {
        std::optional<Part> late = fOverdue;
        fOverdue.reset();
        return late;
    }
    for (qsizetype i = 0; i < fParts.size(); ++i) {
        if (fParts.at(i).written)
            return fParts.takeAt(i);
    }
    return std::nullopt;
}

void SentPartQueue::abandon(bool aAnswered)
{
    if (fSending == 0)
        return;
    for (const Part &p : std::as_const(fParts)) {
        if (p.message == fSending && p.written && !aAnswered)
            fOverdue = p;
    }
    // Must precede the zeroing of fSending, which the match relies on.
    fParts.removeIf([this](const Part &p) { return p.message == fSending; });
    fSending = 0;
}

void SentPartQueue::clear()
{
    fParts.clear();
    fOverdue.reset();
    // fLastSerial stays, so numbering goes on instead of restarting at 1.
    fSending = 0;
}
