/*
 * Runs the serial link: opens the port with the stored settings, hands received bytes to the
 * attached data processor, writes what callers pass in and reports port faults. The setters just
 * store values, so a change takes effect at the next Open(). Received bytes go from readyRead
 * through onReadyRead() to DoProcessing(). Failures pass through fail(), which keeps the error
 * before telling anyone. The closing and error paths share fClosing, which keeps the loss of a
 * device from being reported twice.
 */
#include "TmdComm.h"

#include "TmdCustomDataProcessor.h"

#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcComm, "pelicar.gsm.comm", QtInfoMsg)
}

TmdComm::TmdComm(QObject *parent)
    : QObject(parent)
    , fPort(new QSerialPort(this))
{
    connect(fPort, &QSerialPort::readyRead, this, &TmdComm::onReadyRead);
    connect(fPort, &QSerialPort::errorOccurred, this, &TmdComm::onPortError);
}

TmdComm::~TmdComm()
{
    // Closing tells the processor; a processor that is going away with us
    // must not be told after its own destruction has begun.
    if (fPort->isOpen()) {
        // closed() is not emitted on this path, unlike in closeInternal().
        fPort->close();
        if (fDataProcessor)
            fDataProcessor->DeviceNotify(TmdCustomDataProcessor::dnMediumClosed);
    }
    if (fDataProcessor && fDataProcessor->Device() == this)
        fDataProcessor->SetDevice(nullptr);
}

TmdComPort TmdComm::ComPort() const
{
    // Numbers 1 to 8 map to the enum values 0 to 7, so 3 gives cpCOM3; other numbers answer
    // cpCOMxx.
    return (fComPortNo >= 1 && fComPortNo <= 8) ? TmdComPort(fComPortNo - 1) : cpCOMxx;
}

void TmdComm::setComPort(TmdComPort v)
{
    // cpCOMxx names no particular number, so setting it leaves fComPortNo as it was.
    if (v != cpCOMxx)
        fComPortNo = int(v) + 1;
}

QString TmdComm::PortName() const
{
    return fDevicePath.isEmpty() ? PortNameForNumber(fComPortNo) : fDevicePath;
}

TmdCustomDataProcessor *TmdComm::DataProcessor() const
{
    return fDataProcessor;
}

void TmdComm::setDataProcessor(TmdCustomDataProcessor *p)
{
    if (fDataProcessor == p)
        return;
    // A processor that has meanwhile been given another device keeps it.
    if (fDataProcessor && fDataProcessor->Device() == this)
        fDataProcessor->SetDevice(nullptr);
    fDataProcessor = p;
    if (p)
        p->SetDevice(this);
}

bool TmdComm::Active() const
{
    return fPort->isOpen();
}

bool TmdComm::setActive(bool aActive)
{
    if (aActive)
        return Open();
    Close();
    return true;
}

bool TmdComm::IsOpen() const
{
    return fPort->isOpen();
}

bool TmdComm::Open()
{
    if (fPort->isOpen())
        return true;
    const QString name = PortName();
    fPort->setPortName(name);
    fPort->setBaudRate(fBaudRate);
    fPort->setDataBits(QSerialPort::DataBits(qBound(5, fByteSize, 8)));
    // Indexed by TmdParity, so the order here must follow that enum.
    static const QSerialPort::Parity parities[] = { QSerialPort::NoParity, QSerialPort::OddParity,
                                                    QSerialPort::EvenParity, QSerialPort::MarkParity,
                                                    QSerialPort::SpaceParity };
    fPort->setParity(parities[int(fParity)]);
    fPort->setStopBits(fStopBits == sbOne ? QSerialPort::OneStop
                                          : fStopBits == sbTwo ? QSerialPort::TwoStop
                                                               : QSerialPort::OneAndHalfStop);
    // Flow control stays off while opening; applyControlLines() requests the wanted kind
    // afterwards, where a refusal does not fail the open.
    fPort->setFlowControl(QSerialPort::NoFlowControl);
    if (!fPort->open(QIODevice::ReadWrite)) {
        const QString msg = QStringLiteral("Device \"%1\" Open Error !!!\r%2").arg(name, fPort->errorString());
        const auto code = fPort->error();
        fSystemErrorString = fPort->errorString();
        fPort->clearError();
        fail(OpenError, msg, 0, int(code));
        return false;
    }
    applyControlLines();
    fError = NoError;
    fErrorString.clear();
    if (fDataProcessor)
        fDataProcessor->SetDevice(this);
    emit opened();
    // A slot of opened() may already have closed the port again; then the processor gets no
    // dnMediumOpened and the result is false.
    if (fDataProcessor && fPort->isOpen())
        fDataProcessor->DeviceNotify(TmdCustomDataProcessor::dnMediumOpened);
    return fPort->isOpen();
}

void TmdComm::applyControlLines()
{
    // A pseudo-terminal or a plain UART without modem lines refuses these
    // requests; that is no reason to fail the open.
    const auto tryRequest = [this](bool ok, const char *what) {
        if (!ok) {
            qCDebug(lcComm) << "control request refused:" << what << fPort->errorString();
            if (fLog)
                fLog->AddLog(dlDebug, QStringLiteral("Control request refused: %1 (%2)")
                                          .arg(QLatin1String(what), fPort->errorString()));
            fPort->clearError();
        }
    };
    fClosing = false;
    if (fStreamProtocol == spHardware)
        tryRequest(fPort->setFlowControl(QSerialPort::HardwareControl), "RTS/CTS flow control");
    else if (fStreamProtocol == spXonXoff)
        tryRequest(fPort->setFlowControl(QSerialPort::SoftwareControl), "XON/XOFF flow control");
    tryRequest(fPort->setDataTerminalReady(true), "DTR");
    // Under hardware flow control the port drives RTS itself, and QSerialPort refuses to have it
    // set by hand.
    if (fStreamProtocol != spHardware)
        tryRequest(fPort->setRequestToSend(true), "RTS");
}

void TmdComm::Close()
{
    closeInternal();
}

void TmdComm::closeInternal()
{
    // With fClosing set, either a close is under way or onPortError() has queued one that clears
    // the flag and comes back here.
    if (!fPort->isOpen() || fClosing)
        return;
    fClosing = true;
    fPort->close();
    if (fDataProcessor)
        fDataProcessor->DeviceNotify(TmdCustomDataProcessor::dnMediumClosed);
    emit closed();
    fClosing = false;
}

bool TmdComm::Write(const char *aBuffer, int aLen)
{
    if (!fPort->isOpen()) {
        fail(NotOpenError, QStringLiteral("Port is not open"));
        return false;
    }
    if (aLen <= 0)
        return true;
    const qint64 written = fPort->write(aBuffer, aLen);
    if (written != aLen) {
        fail(WriteError, fPort->errorString(), int(QSerialPort::WriteError), int(fPort->error()));
        return false;
    }
    // Sends what the port can take without blocking; the rest goes out from the event loop.
    fPort->flush();
    return true;
}

void TmdComm::onReadyRead()
{
    // Read before the processor check, so bytes that arrive with none attached are discarded and
    // do not reach a later one.
    const QByteArray data = fPort->readAll();
    if (data.isEmpty() || !fDataProcessor)
        return;
    int taken = 0;
    fDataProcessor->DoProcessing(data.constData(), int(data.size()), taken);
}

void TmdComm::PollReceived()
{
    if (fPort->isOpen() && fPort->bytesAvailable() > 0)
        onReadyRead();
}

void TmdComm::onPortError(QSerialPort::SerialPortError e)
{
    switch (e) {
    case QSerialPort::OpenError:
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::PermissionError:
    case QSerialPort::UnsupportedOperationError:
        // Open failures are reported by Open(); refused control requests by
        // applyControlLines().
        return;
    case QSerialPort::NoError:
    case QSerialPort::ReadError:
    case QSerialPort::ResourceError:
        // A read that ends in an error, or in nothing at all, may mean the
        // device went away (a USB modem unplugged, the far end of a
        // pseudo-terminal hung up): then the link closes so that waits end.
        if (!fPort->isOpen() || fClosing || (e != QSerialPort::ResourceError && !lineHungUp())) {
            // No loss to act on: a read error is reported, while NoError, or a ResourceError that
            // comes during closing, goes unreported.
            if (e == QSerialPort::ReadError) {
                fail(ReadError, fPort->errorString(), int(e), int(e));
                fPort->clearError();
            }
            return;
        }
        fSystemErrorString = fPort->errorString();
        fail(ResourceError, fSystemErrorString, int(QSerialPort::ResourceError), int(e));
        // Set until the queued close runs, so that a further ResourceError does not report the
        // loss again.
        fClosing = true;
        // Closing is queued because this slot runs from within the port's own signal. The flag is
        // cleared first, as closeInternal() does nothing while it is set.
        QMetaObject::invokeMethod(
            this,
            [this] {
                fClosing = false;
                closeInternal();
            },
            Qt::QueuedConnection);
        return;
    default:
        fail(LineError, fPort->errorString(), int(e), int(e));
        fPort->clearError();
        return;
    }
}

void TmdComm::fail(Error aError, const QString &aText, int aCause, int aCode)
{
    // Stored before the signal, so a slot can already read error() and errorString().
    fError = aError;
    fErrorString = aText;
    emit errorOccurred(aError);
    if (aError == OpenError) {
        // A handler may clear this flag to hold back fatalErrorRaised(); the log entry does not
        // depend on it.
        bool raise = true;
        if (fOnFatalError)
            fOnFatalError(this, quint32(aCode), 0, aText, raise);
        if (fLog)
            fLog->AddLog(dlSimple, QStringLiteral("Fatal Error: %1, %2, %3").arg(aCode).arg(0).arg(aText));
        if (raise)
            emit fatalErrorRaised(aText);
    } else if (aError != NotOpenError) {
        if (fLog)
            fLog->AddLog(dlDetail, QStringLiteral("Communication Error %1:%2 %3")
                                       .arg(aCause).arg(0).arg(QString::number(aCode, 16).toUpper()));
        if (fOnCommError)
            fOnCommError(this, aCause, 0, aText);
    }
}
