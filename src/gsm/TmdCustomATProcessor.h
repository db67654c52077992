#pragma once

#include "SessionGate.h"
#include "TATReply.h"
#include "TmdCustomATDriver.h"
#include "TmdCustomDataProcessor.h"
#include "TmdEvent.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

enum TatInternalState { atIdle, atWaitReply, atQWaitReply };

// Placeholders of a command line ("<SMSPdu>", matched without regard to case)
// and what stands in for each.
using TMacroValues = QList<std::pair<QLatin1String, QString>>;

// (Sender, aAT, aReply, var flBreak): raised by the GSM session for each
// answered line of its diagnostic run.
using TmdDiagnosticEvent = std::function<void(QObject *Sender, const QString &aAT,
                                              const QString &aReply, bool &flBreak)>;

// The AT command processor: owns the AT drivers and the current one, expands
// driver commands into command lines and sends them, collects the reply byte
// by byte and recognises its end by the current driver's response patterns,
// and runs commands one line at a time with a blocking wait, a whole driver
// command with a wait per line, or as a queue driven forward by the replies.
//
// Everything runs on the thread the processor lives on (the user-interface
// thread); blocking waits run that thread's events in 50 ms slices so replies,
// the time-out and other events are handled inside the wait. A blocking
// operation called from another thread is carried out on the processor's
// thread while the caller blocks. The session gate (SessionGate.h) keeps the
// threading contract.
class TmdCustomATProcessor : public TmdCustomDataProcessor
{
    Q_OBJECT
public:
    explicit TmdCustomATProcessor(QObject *parent = nullptr);
    ~TmdCustomATProcessor() override;

    // The most of one reply (the bytes up to a matched pattern) and of one
    // unsolicited line that is kept; the rest of a longer one is discarded,
    // with one line in the log. No modem answer comes near it; a line
    // without end (a faulty or hostile modem) must not take the memory.
    static constexpr qsizetype kMaxReplyBytes = 64 * 1024;

    // ---- virtual operations (the GSM session overrides several) ----

    // "<cr>", "<lf>", "<#26>", "<q>", "<sem>" to CR, LF, Ctrl-Z, '"', ';';
    // then the placeholders of MacroValues() and of aValues (the values of
    // one command, such as the PDU of a message part) in one pass.
    QString CmdExpandMacros(const QString &aText, const TMacroValues &aValues = {});
    // The reverse of the first step, in the same order.
    virtual QString CmdCollapseMacros(const QString &aText);
    // The placeholders the processor fills from its own state.
    virtual TMacroValues MacroValues() const { return {}; }
    // One pass over aText: an inserted value is never searched for
    // placeholders again, so a name or a number holding "<PIN>" stays that
    // text.
    static QString ReplacePlaceholders(const QString &aText, const TMacroValues &aValues);
    virtual void CmdSend(const QByteArray &aCmd);
    virtual bool CmdSendAndWait(const QByteArray &aCmd);
    // The raw reply text (sData of ReplyLast), empty when no reply came.
    virtual QString CmdSendAndWaitResult(const QByteArray &sAT);
    virtual bool DriverCmdExecute(int aCmdId);
    // aHandle nullptr waits on the reply event; aTimeOut 0 means TimeOut.
    virtual bool WaitForReply(TmdEvent *aHandle = nullptr, quint32 aTimeOut = 0);
    virtual bool ProcessChar(char Ch);
    virtual bool ReplyAddChar(char Ch);
    virtual bool ReplyProcessString(const QString &aText);
    virtual bool IsReplyError(const TATReply *aReply);
    virtual void DoReply(TATReply *aReply);
    virtual void DoError();
    virtual void QueueNext();
    virtual bool DoReplyOK();
    virtual void DoQueueFinished();
    virtual TmdCustomATDriver *AddDriverFromString(const QString &aCaption, const QByteArray &aText);
    // The same for text already decoded.
    TmdCustomATDriver *AddDriverFromText(const QString &aCaption, const QString &aText);
    // nullptr (and errorString()) when the file cannot be read.
    virtual TmdCustomATDriver *AddDriverFromFile(const QString &aCaption, const QString &aFilePath);
    virtual int CommandIdOf(const TATCommand *aCommand);
    virtual void DriversClearAll();

    // ---- overrides of the data processor ----
    void DoProcessing(const char *Data, int Len, int &R) override;
    void DoTimeout() override;
    void DoMediumClosed() override;

    // ---- other operations and properties ----
    quint32 TimeOut() const { return fTimeOut.load(); }
    void setTimeOut(quint32 ms) { fTimeOut.store(ms); }
    TATReply *ReplyLast() const { return fReplyLast.get(); }
    int DriverCount() const { return int(fDrivers.size()); }
    int DriverIndex() const { return fDriverIndex; }
    // Negative selects the default driver; false when beyond the list.
    bool setDriverIndex(int aIndex);
    TmdCustomATDriver *Driver() const { return fCurrentDriver; }
    TmdCustomATDriver *Drivers(int i) const { return fDrivers.at(size_t(i)).get(); }
    TmdCustomATDriver *DefaultDriver() const { return fDefaultDriver.get(); }

    void SetExpectedReply(int aKind);
    int ExpectedReply() const { return fExpectedReplyID; }
    void ReplyClear();
    bool DriverCmdSend(int aCmdId);
    // Queues the lines of a driver command, expanded when queued: each with
    // aValues, so two parts of a message carry their own length and PDU.
    void DriverCmdQueue(int aCmdId, const TMacroValues &aValues = {});
    // Puts the lines of a driver command into the running queue, to go right
    // after the line in hand; after its PDU too when that line waits for a
    // prompt, as the modem reads everything up to Ctrl-Z as the PDU
    // (TS 27.005 3.5.1).
    void DriverCmdQueueNext(int aCmdId);
    void QueueAdd(const QString &aText);
    void QueueClear();
    void QueueStart();
    // The queue ends where it stands, with no final result to wait for and
    // no finished notice (a +CMS ERROR ends a line without OK).
    void QueueAbort();
    void SetCashReply(bool aOn);
    bool CashReply() const { return fCashReply; }

    TatInternalState ATState() const { return fATState; }
    int CommandIndex() const { return fCommandIndex; }
    int QueueCount() const { return int(slCommands.size()); }
    QString QueueText(int i) const { return slCommands.at(i); }
    int QueueObject(int i) const { return slCommandObjects.at(i); }
    // The reply being collected.
    TATReply *Reply() const { return fReply.get(); }
    // Bytes held by the buffers of received data: the reply being collected,
    // the last one, the received bytes not yet handled.
    virtual qsizetype ReceiveBufferSize() const;
    TmdEvent *ReplyEvent() { return &hReplyEvent; }

    void setOnDiagnostic(TmdDiagnosticEvent h) { fOnDiagnostic = std::move(h); }
    TmdDiagnosticEvent OnDiagnostic() const { return fOnDiagnostic; }

    // A value (the SIM PIN) that the log shows as "****" in every command
    // line where it stands as a value of its own, whichever line put it there.
    void setLogSecret(const QString &aSecret) { fLogSecret = aSecret; }

    // The failure of the last driver-list operation.
    QString errorString() const { return fErrorString; }

    // The pause after each accepted reply, in ms (20; benchmarks set 0).
    int ReplyPause() const { return fReplyPause; }
    void setReplyPause(int ms) { fReplyPause = ms; }

    // True while a command, a wait or a queue is outstanding, a reply is
    // being dispatched or handed-over work runs. A blocking operation asked
    // for from another thread is held back until this is false, so it never
    // interleaves with the running one.
    bool IsProcessorBusy() const { return !fGate->isIdle(); }
    // When work may run on the processor's thread.
    SessionGate *Gate() const { return fGate; }

    // The built-in text of the default driver: OK and ERROR only.
    static QByteArray DefaultDriverText();

signals:
    void queueFinished();
    // A line ending with Ctrl-Z went to the link: the body of a message
    // (TS 27.005 3.5.1), which the modem now owes an answer.
    void messageBodySent();
    // The line in hand got no final result within aMs: aLine as the log
    // shows it (the PIN masked, a message body named, not written out).
    void lineTimedOut(const QString &aLine, quint32 aMs);

protected:
    std::vector<std::unique_ptr<TmdCustomATDriver>> fDrivers;
    TatInternalState fATState = atIdle;
    std::atomic<quint32> fTimeOut { 7000 };
    TmdEvent hReplyEvent { TmdEvent::ManualReset, false };
    // Set by DoTimeout beside the reply event: the wait ended without reply.
    std::atomic<bool> flReplyTimedOut { false };
    TmdDiagnosticEvent fOnDiagnostic;
    int fDriverIndex = -1;
    TmdCustomATDriver *fCurrentDriver = nullptr;
    bool fCashReply = false;
    std::unique_ptr<TATReply> fReply;
    std::unique_ptr<TATReply> fReplyLast;
    std::unique_ptr<TmdCustomATDriver> fDefaultDriver;
    // The command queue: texts ready to send, each with the position of the
    // driver command line it came from (-1 for a raw text).
    QStringList slCommands;
    QList<int> slCommandObjects;
    int fExpectedReplyID = 0;
    int fCommandIndex = -1;
    QStringList slCashCommands;
    QStringList slCashReplies;
    QString fErrorString;
    QString fLogSecret;
    int fReplyPause = 20;

    SessionGate *fGate = nullptr; // a child: follows the processor to its thread
    // Bytes of the reply being collected discarded past kMaxReplyBytes.
    qsizetype fReplyDiscarded = 0;
    // The line in hand as the log shows it, and when its time-out runs out:
    // a reply that does not end the line (an unsolicited code, a pattern of
    // another kind) leaves the time-out running to the same end.
    QString fLineInHand;
    std::chrono::steady_clock::time_point fLineDeadline;

private:
    void selectDriver(TmdCustomATDriver *aDriver);

    // Received bytes not yet fed to ProcessChar. A handler running inside
    // ProcessChar may wait (and so receive more bytes) before the rest of
    // the chunk has been fed; the nested feed carries on from the same
    // position so that bytes are always handled in arrival order.
    QByteArray fRxPending;
    qsizetype fRxPos = 0;
};
