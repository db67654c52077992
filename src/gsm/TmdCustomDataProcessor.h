#pragma once

#include "TmdComm.h"
#include "TmdCustomLogFile.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

class QTimer;


// (Sender, ptrBuffer, Len, flSynchro, var flHandled): a handler that sets
// flHandled takes the bytes over and the port does not write them.
using TmdDataSendEvent = std::function<void(QObject *Sender, const char *ptrBuffer, int Len,
                                            bool flSynchro, bool &flHandled)>;

// Base of the protocol layers attached to a serial link (TmdComm). The link
// hands it the received bytes on its own (the user-interface) thread, and
// reports opening and closing; the layer sends through DoDataSend and keeps
// one reply time-out.
class TmdCustomDataProcessor : public QObject
{
    Q_OBJECT
public:
    enum DeviceNotifyCode { dnMediumClosed = 1, dnMediumOpened = 2 };

    explicit TmdCustomDataProcessor(QObject *parent = nullptr);
    ~TmdCustomDataProcessor() override;

    // Attaches the serial link (called by TmdComm::setDataProcessor).
    virtual void SetDevice(TmdComm *aDevice);
    TmdComm *Device() const { return fDevice; }
    // 2: the medium opened (DoMediumOpened); 1: it closed (DoMediumClosed).
    virtual void DeviceNotify(int aCode);
    virtual void DoMediumOpened();
    virtual void DoMediumClosed();
    // Received bytes, in arrival order; R answers how many were taken. The
    // base passes them on to a chained processor.
    virtual void DoProcessing(const char *Data, int Len, int &R);
    // Sends bytes through OnDataSend or the port; false when nothing could be
    // sent (no link, or a write error).
    virtual bool DoDataSend(const char *Buffer, int Len);
    virtual void DoTimeout();
    // The processor's own fatal errors, handled as the port's.
    virtual void DoFatalErrors(quint32 ErrorCode, quint32 Detail, const QString &ErrorMsg);

    // Arms the single reply time-out (0 disarms; arming again restarts it).
    // Safe to call from any thread: the timer lives on this object's thread.
    void TimeoutStart(quint32 ms);
    // The link counts as open when a port is attached and open. Any thread.
    bool IsLinkOpen() const;

    bool Active() const { return fActive.load(); }
    void setActive(bool v) { fActive.store(v); }
    TmdCustomDataProcessor *DataProcessor() const { return fDataProcessor; }
    void setDataProcessor(TmdCustomDataProcessor *p) { fDataProcessor = p; }

    TmdCustomLogFile *Log() const { return fLog.load(); }
    void setLog(TmdCustomLogFile *aLog) { fLog.store(aLog); }
    QString LogPrefix() const { return fLogPrefix; }
    void setLogPrefix(const QString &p) { fLogPrefix = p; }
    // Writes prefix + text at that level; nothing without a log.
    void Log(TDetailLevel aLevel, const QString &aText) const;

    void setOnDataSend(TmdDataSendEvent h) { fOnDataSend = std::move(h); }
    void setOnFatalError(TmdFatalErrorEvent h) { fOnFatalError = std::move(h); }

signals:
    // A fatal error that no handler kept back, for the general error display.
    void fatalErrorRaised(const QString &message);

private:
    void armTimeout(quint32 ms);

    QPointer<TmdComm> fDevice;
    std::atomic<bool> fLinkOpen { false };
    std::atomic<bool> fActive { false };
    QPointer<TmdCustomDataProcessor> fDataProcessor;
    std::atomic<TmdCustomLogFile *> fLog { nullptr };
    QString fLogPrefix;
    TmdDataSendEvent fOnDataSend;
    TmdFatalErrorEvent fOnFatalError;
    QTimer *fTimer;
};
