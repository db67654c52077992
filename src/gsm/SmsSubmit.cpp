#include "SmsSubmit.h"

#include "AnsiCodePage.h"
#include "TmdCustomATProcessor.h"
#include "TmdPduSms.h"

#include <chrono>
#include <memory>

SmsSubmit::SmsSubmit(TmdCustomATProcessor &aProcessor, std::function<void()> aStarting)
    : fProcessor(aProcessor), fStarting(std::move(aStarting)), fLastSent(&aProcessor)
{
    // Concatenation reference (TS 23.040 9.2.3.24.1) of the first message:
    // a tick count, so that two runs seldom start at the same reference.
    fNextReference = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
    // The PDU of a part goes out with its Ctrl-Z: from then on the modem owes
    // it an answer.
    fBodySent = QObject::connect(&aProcessor, &TmdCustomATProcessor::messageBodySent, &aProcessor,
                                 [this] { markWritten(); });
}

SmsSubmit::~SmsSubmit()
{
    QObject::disconnect(fBodySent);
}

// ---------------------------------------------------------------------------
// Sending

void SmsSubmit::send(const QString &aPhone, const QString &aText, bool aConfirm)
{
    const int reference = begin(-1);
    quint32 message = 0;
    queueMessage(TmdPduSms::SubmitPdus(aPhone, aText, aConfirm, reference), message, {});
}

void SmsSubmit::send(TmdPduSms &aPDU)
{
    const int reference = begin(-1);
    quint32 message = 0;
    queueMessage(aPDU.SubmitPdus(reference), message, {});
}

int SmsSubmit::begin(int aReference)
{
    if (fStarting)
        fStarting();
    abandon(false);
    fProcessor.QueueClear();
    return aReference < 0 ? fNextReference++ : aReference;
}

int SmsSubmit::queueMessage(const QStringList &aPdus, quint32 &aMessage, const std::function<bool(int)> &aWanted)
{
    aMessage = beginMessage(int(aPdus.size()), aMessage);
    fTryMessage = aMessage;
    fTryUnanswered = 0;
    fPartRefused = false;
    int queued = 0;
    for (int n = 1; n <= aPdus.size(); ++n) {
        if (aWanted && !aWanted(n))
            continue;
        queuePart(aPdus.at(n - 1), n);
        ++queued;
    }
    hSmsSentEvent.reset();
    fProcessor.QueueStart();
    return queued;
}

void SmsSubmit::queuePart(const QString &aPdu, int aNumber)
{
    add(aPdu, aNumber);
    // AT+CMGS=<length> counts the TPDU octets without the SMSC field, which
    // is always the empty "00" here (TS 27.005 3.5.1).
    fProcessor.DriverCmdQueue(gsmSmsSendPdu, { { QLatin1String("<SMSLen>"), QString::number(aPdu.size() / 2 - 1) },
                                               { QLatin1String("<SMSPdu>"), aPdu } });
}

bool SmsSubmit::wait()
{
    const bool signalled = fProcessor.WaitForReply(&hSmsSentEvent, quint32(fWaitTime));
    return signalled && fLastSent.idResponse == rkOk;
}

QString SmsSubmit::finish(bool aWait, const QString &aDone)
{
    const QString result = aWait && wait() ? AnsiCodePage::toUnicode(fLastSent.sDataUseful) : QString();
    fProcessor.Log(dlDebug, aDone.arg(result));
    // A job handed over during the send (the +CNMA acknowledgement of a
    // directly delivered message above all: without it the network stops
    // delivering) runs as soon as the line is free, before the caller goes
    // on to its next message; the next command would wait for the line
    // anyway.
    fProcessor.Gate()->runWaiting(std::chrono::milliseconds(fProcessor.TimeOut()));
    return result;
}

QString SmsSubmit::sendWait(const QString &aPhone, const QString &aText, bool aConfirm)
{
    fProcessor.Log(dlDebug, QStringLiteral("SmsSendWaitRefID (\"%1\" , \"%2\", %3) ... ")
                                .arg(aPhone, aText)
                                .arg(aConfirm ? 1 : 0));
    send(aPhone, aText, aConfirm);
    fProcessor.Log(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID ... "));
    return finish(true, QStringLiteral("... SmsSendWaitRefID done: %1"));
}

QString SmsSubmit::sendWait(TmdPduSms &aPDU)
{
    fProcessor.Log(dlDebug, QStringLiteral("SmsSendWaitRefID(PDU) ... "));
    send(aPDU);
    fProcessor.Log(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID(pdu) ... "));
    return finish(true, QStringLiteral("... SmsSendWaitRefID (pdu) done: %1 "));
}

QString SmsSubmit::sendWait(TmdSmsSubmit &aSubmit)
{
    fProcessor.Log(dlDebug, QStringLiteral("SmsSendWaitRefID (\"%1\" , \"%2\", %3) ... ")
                                .arg(aSubmit.phone, aSubmit.text)
                                .arg(aSubmit.confirm ? 1 : 0));
    aSubmit.reference = begin(aSubmit.reference);
    const QStringList pdus = TmdPduSms::SubmitPdus(aSubmit.phone, aSubmit.text, aSubmit.confirm, aSubmit.reference);
    aSubmit.total = int(pdus.size());
    // Asked here, with the session the caller's: a confirmation that came
    // while this try waited for the line is already counted.
    aSubmit.queued = queueMessage(pdus, aSubmit.message, aSubmit.wanted);
    if (aSubmit.queued > 0)
        fProcessor.Log(dlDebug, QStringLiteral("... wait reply SmsSendWaitRefID ... "));
    return finish(aSubmit.queued > 0, QStringLiteral("... SmsSendWaitRefID done: %1"));
}

// ---------------------------------------------------------------------------
// Answers

void SmsSubmit::settle(int aOutcome, const QString &aReference)
{
    // The outcome goes in the matched-pattern field, where wait() reads it.
    fLastSent.sDataUseful = AnsiCodePage::fromUnicode(aReference);
    fLastSent.idResponse = aOutcome;
    hSmsSentEvent.set();
}

void SmsSubmit::abortWait()
{
    settle(rkError, QString());
}

void SmsSubmit::referenceArrived(const QString &aText)
{
    // The oldest PDU still owed an answer: the modem answers in order. A
    // late answer to an earlier message's part is no news for the wait.
    // An overdue PDU's answer: its line's final OK follows, and is no answer
    // to the command outstanding now.
    fLateFinalOwed = fOverdue.has_value();
    fSentPart = takeAnswered();
    if (fSentPart && fSending != 0 && fSentPart->message == fSending && !hasPartsOf(fSending)) {
        // A part refused on the way makes the message fail.
        settle(fPartRefused ? rkError : rkOk, aText);
    }
    fProcessor.Log(dlDetail, QStringLiteral("Sms Sent Notify: ") + aText);
    std::unique_ptr<TmdPduSms> part;
    if (fSentPart && fOnSmsSent) {
        part = std::make_unique<TmdPduSms>(false);
        part->setAsPDU(fSentPart->pdu);
    }
    if (fOnSmsSent) {
        bool ok = false;
        const int id = aText.trimmed().toInt(&ok);
        fOnSmsSent(&fProcessor, aText, ok ? id : 0, part.get());
    }
    fSentPart.reset();
}

void SmsSubmit::errorArrived(const QString &aText)
{
    fProcessor.Log(dlDetail, QStringLiteral("GSM Error: ") + aText);
    const auto failed = takeAnswered();
    const bool queued = fProcessor.ATState() == atQWaitReply;
    if (failed && failed->message == fSending && hasPartsOf(fSending) && queued) {
        // A part refused after its PDU (TS 27.005 3.2.5): the modem is ready
        // for the next command, and the later parts go on; the caller sends
        // the refused one again.
        fPartRefused = true;
        fProcessor.QueueNext();
    } else if (!failed || failed->message == fSending) {
        // The late answer of an earlier message's part leaves the send in
        // hand alone; any other error ends it.
        settle(rkError, QString());
        if (fSending != 0) {
            // No final OK follows +CMS ERROR, so the queue is over and the
            // parts after this one will not be sent.
            abandon();
            if (queued)
                fProcessor.QueueAbort();
        }
    }
    if (fOnGsmError)
        fOnGsmError(&fProcessor, aText);
}

bool SmsSubmit::skipsFinal(int aKind)
{
    if (!fLateFinalOwed || aKind != rkOk)
        return false;
    fLateFinalOwed = false;
    fProcessor.Log(dlDetail, QStringLiteral("Final result of an earlier message's part: skipped"));
    return true;
}

// ---------------------------------------------------------------------------
// Where the parts stand

quint32 SmsSubmit::beginMessage(int aTotal, quint32 aMessage)
{
    if (aMessage != 0) {
        fSending = aMessage;
    } else {
        fSending = ++fLastSerial;
        if (fSending == 0)
            fSending = ++fLastSerial;
    }
    fSendingTotal = aTotal > 0 ? aTotal : 1;
    fSendingAdded = 0;
    return fSending;
}

void SmsSubmit::add(const QString &aPdu, int aNumber)
{
    fSendingAdded = aNumber > 0 ? aNumber : fSendingAdded + 1;
    fParts.append(Part { fSending, fSendingAdded, fSendingTotal, aPdu, false });
}

QStringList SmsSubmit::pendingPdus() const
{
    QStringList out;
    out.reserve(fParts.size());
    for (const Part &p : fParts)
        out.append(p.pdu);
    return out;
}

bool SmsSubmit::hasPartsOf(quint32 aMessage) const
{
    for (const Part &p : fParts) {
        if (p.message == aMessage)
            return true;
    }
    return false;
}

void SmsSubmit::markWritten()
{
    for (Part &p : fParts) {
        if (p.message == fSending && !p.written) {
            p.written = true;
            if (p.message == fTryMessage)
                ++fTryUnanswered;
            fOverdue.reset();
            return;
        }
    }
}

std::optional<SmsSubmit::Part> SmsSubmit::takeAnswered()
{
    std::optional<Part> answered;
    if (fOverdue) {
        answered = fOverdue;
        fOverdue.reset();
    } else {
        for (qsizetype i = 0; i < fParts.size(); ++i) {
            if (fParts.at(i).written) {
                answered = fParts.takeAt(i);
                break;
            }
        }
    }
    if (answered && answered->message == fTryMessage && fTryUnanswered > 0)
        --fTryUnanswered;
    return answered;
}

void SmsSubmit::abandon(bool aAnswered)
{
    if (fSending == 0)
        return;
    for (const Part &p : std::as_const(fParts)) {
        if (p.message == fSending && p.written && !aAnswered)
            fOverdue = p;
    }
    fParts.removeIf([this](const Part &p) { return p.message == fSending; });
    fSending = 0;
}

void SmsSubmit::clear()
{
    // A PDU that was written stays unanswered for the try in hand: the link
    // went, not the doubt whether the message left.
    fParts.clear();
    fOverdue.reset();
    fSending = 0;
    fLateFinalOwed = false;
}
