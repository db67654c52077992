/*
 * Links a protocol layer to its serial port: notices from the port set an atomic open flag and
 * then run the overridable hooks, while outgoing bytes go to a handler first and to the port if it
 * declines them. A single-shot timer on the object's own thread ends in the virtual DoTimeout, so
 * a derived class supplies the reaction.
 */
#include "TmdCustomDataProcessor.h"

#include "TmdComm.h"

#include <QThread>
#include <QTimer>

#include <limits>

TmdCustomDataProcessor::TmdCustomDataProcessor(QObject *parent)
    : QObject(parent)
    , fTimer(new QTimer(this))
{
    fTimer->setSingleShot(true);
    connect(fTimer, &QTimer::timeout, this, [this] { DoTimeout(); });
}

// The link holds the processor by a guarded pointer and forgets it by itself.
TmdCustomDataProcessor::~TmdCustomDataProcessor() = default;

void TmdCustomDataProcessor::SetDevice(TmdComm *aDevice)
{
    fDevice = aDevice;
    // A port already open when attached counts as open at once, without a notice; a null one
    // clears the flag.
    fLinkOpen.store(aDevice && aDevice->IsOpen());
}

void TmdCustomDataProcessor::DeviceNotify(int aCode)
{
    switch (aCode) {
    case dnMediumOpened:
        // The flag changes before the hook runs, so an override that asks IsLinkOpen sees the new
        // state.
        fLinkOpen.store(true);
        DoMediumOpened();
        break;
    case dnMediumClosed:
        fLinkOpen.store(false);
        DoMediumClosed();
        break;
    default:
        break;
    }
}

void TmdCustomDataProcessor::DoMediumOpened()
{
    Log(dlDebug, QStringLiteral("Medium Opened"));
}

void TmdCustomDataProcessor::DoMediumClosed()
{
    Log(dlDebug, QStringLiteral("Medium Closed"));
}

void TmdCustomDataProcessor::DoProcessing(const char *Data, int Len, int &R)
{
    R = Len;
    // The test against this keeps a processor chained to itself from recursing without end.
    if (fDataProcessor && fDataProcessor != this) {
        int chained = 0;
        fDataProcessor->DoProcessing(Data, Len, chained);
    }
}

bool TmdCustomDataProcessor::DoDataSend(const char *Buffer, int Len)
{
    bool handled = false;
    if (fOnDataSend)
        fOnDataSend(this, Buffer, Len, true, handled);
    bool ok = handled;
    if (!handled && fDevice)
        ok = fDevice->Write(Buffer, Len);
    Log(dlDebug, QStringLiteral("DoDataSend: %1 bytes").arg(Len));
    return ok;
}

void TmdCustomDataProcessor::DoTimeout()
{
}

void TmdCustomDataProcessor::DoFatalErrors(quint32 ErrorCode, quint32 Detail, const QString &ErrorMsg)
{
    bool raise = true;
    if (fOnFatalError)
        fOnFatalError(this, ErrorCode, Detail, ErrorMsg, raise);
    Log(dlSimple, QStringLiteral("Fatal Error: %1, %2, %3").arg(ErrorCode).arg(Detail).arg(ErrorMsg));
    if (raise)
        emit fatalErrorRaised(ErrorMsg);
}

void TmdCustomDataProcessor::TimeoutStart(quint32 ms)
{
    // A QTimer may only be started or stopped on its own thread, so another thread's request is
    // queued and returns before the timer is armed.
    if (QThread::currentThread() == thread())
        armTimeout(ms);
    else
        QMetaObject::invokeMethod(this, [this, ms] { armTimeout(ms); }, Qt::QueuedConnection);
}

void TmdCustomDataProcessor::armTimeout(quint32 ms)
{
    fTimer->stop();
    // QTimer takes an int, so 3000000000 ms is cut to 2147483647 instead of turning negative.
    if (ms != 0)
        fTimer->start(int(qMin<quint32>(ms, quint32(std::numeric_limits<int>::max()))));
}

bool TmdCustomDataProcessor::IsLinkOpen() const
{
    return fLinkOpen.load();
}

void TmdCustomDataProcessor::Log(TDetailLevel aLevel, const QString &aText) const
{
    if (TmdCustomLogFile *log = fLog.load())
        log->AddLog(aLevel, fLogPrefix + aText);
}
