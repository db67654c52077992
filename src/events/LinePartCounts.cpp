#include "LinePartCounts.h"

#include "MessageDispatch.h"
#include "PartLimit.h"
#include "PartsNote.h"

LinePartCounts::LinePartCounts(MessageDispatch *dispatch, QObject *parent)
    : QObject(parent)
{
    connect(dispatch, &MessageDispatch::partCounted, this, [this](const OutgoingMessage &m) {
        if (!m.line.isEmpty())
            ++m_sent[m.line];
    });
    connect(dispatch, &MessageDispatch::messageFailed, this,
            [this](const OutgoingMessage &m, MessageDispatch::Failure failure, const QString &) {
                // A refused message or one the closed port kept back never
                // reached a line.
                if (failure == MessageDispatch::Failure::Failed)
                    onFailed(m);
            });
}

void LinePartCounts::onFailed(const OutgoingMessage &message)
{
    if (message.line.isEmpty())
        return;
    // The note knows the parts once one was confirmed; else the text says.
    const auto note = PartsNote::fromText(message.parts);
    const int total = note && note->total > 0 ? note->total : PartLimit::partCount(message.text);
    const int confirmed = note ? int(note->confirmed.size()) : 0;
    m_failed[message.line] += qMax(0, total - confirmed);
}
