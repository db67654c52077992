#pragma once

#include "TmdCustomLogFile.h"

#include <QByteArray>
#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QSerialPort>
#include <QString>

#include <functional>

class TmdCustomDataProcessor;

enum TmdParity { pNone, pOdd, pEven, pMark, pSpace };
enum TmdStopBits { sbOne, sbOne5, sbTwo };
enum TmdStreamProtocol { spNone, spXonXoff, spHardware };
enum TmdComPort { cpCOM1, cpCOM2, cpCOM3, cpCOM4, cpCOM5, cpCOM6, cpCOM7, cpCOM8, cpCOMxx };

// (Sender, error kind, detail, error text): line and write errors.
using TmdCommErrorEvent = std::function<void(QObject *Sender, int Error, int Detail, const QString &ErrorText)>;

// The serial link: a QSerialPort with the line settings of the modem, and an
// attached data processor that gets the received bytes on this object's
// thread (the user-interface thread).
class TmdComm : public QObject
{
    Q_OBJECT
public:
    enum TraceState { tsRxChar = 0x01, tsTxEmpty = 0x02, tsBreak = 0x04, tsCTS = 0x08,
                      tsDSR = 0x10, tsRing = 0x20, tsRLSD = 0x40, tsError = 0x80 };
    Q_DECLARE_FLAGS(TraceStates, TraceState)

    // ResourceError: the device went away. LineError: any other fault the
    // port reports (framing, parity, time-out, ...).
    enum Error { NoError, OpenError, WriteError, ReadError, ResourceError, NotOpenError, LineError };
    Q_ENUM(Error)

    explicit TmdComm(QObject *parent = nullptr);
    ~TmdComm() override;

    qint32 BaudRate() const { return fBaudRate; }
    void setBaudRate(qint32 v) { fBaudRate = v; }
    int ByteSize() const { return fByteSize; }
    void setByteSize(int v) { fByteSize = v; }
    TmdParity Parity() const { return fParity; }
    void setParity(TmdParity v) { fParity = v; }
    TmdStopBits StopBits() const { return fStopBits; }
    void setStopBits(TmdStopBits v) { fStopBits = v; }
    TmdStreamProtocol StreamProtocol() const { return fStreamProtocol; }
    void setStreamProtocol(TmdStreamProtocol v) { fStreamProtocol = v; }
    int BufferInSize() const { return fBufferInSize; }
    void setBufferInSize(int v) { fBufferInSize = v; }
    int BufferOutSize() const { return fBufferOutSize; }
    void setBufferOutSize(int v) { fBufferOutSize = v; }
    int TimeoutRead() const { return fTimeoutRead; }
    void setTimeoutRead(int v) { fTimeoutRead = v; }
    int TimeoutWrite() const { return fTimeoutWrite; }
    void setTimeoutWrite(int v) { fTimeoutWrite = v; }
    TraceStates TraceStatesValue() const { return fTraceStates; }
    void setTraceStates(TraceStates v) { fTraceStates = v; }
    bool UseMainThread() const { return fUseMainThread; }
    void setUseMainThread(bool v) { fUseMainThread = v; }

    // Port used when no device path is set: number N is "COMN" on Windows
    // and /dev/ttyS(N-1) on Linux.
    int ComPortNo() const { return fComPortNo; }
    void setComPortNo(int v) { fComPortNo = v; }
    TmdComPort ComPort() const;
    void setComPort(TmdComPort v);
    // A device path (any path, pseudo-terminals included, or a port name of
    // the device list) opened in place of ComPortNo when not empty.
    QString DevicePath() const { return fDevicePath; }
    void setDevicePath(const QString &v) { fDevicePath = v.trimmed(); }
    // The name that opening uses.
    QString PortName() const;
    static QString PortNameForNumber(int aNumber);

    TmdCustomDataProcessor *DataProcessor() const;
    void setDataProcessor(TmdCustomDataProcessor *p);

    TmdCustomLogFile *Log() const { return fLog; }
    void setLog(TmdCustomLogFile *l) { fLog = l; }

    // true opens the port, false closes it. Opening failure goes to
    // OnFatalError and the log, and answers false.
    bool Active() const;
    bool setActive(bool aActive);
    bool Open();
    void Close();
    bool IsOpen() const;

    // Delivers bytes already received to the data processor now; the AT
    // processor's waits call it so that bytes keep flowing while a handler
    // of an earlier chunk is still running.
    void PollReceived();

    // Writes and flushes; false when the port is not open or the write failed.
    bool Write(const char *aBuffer, int aLen);

    Error error() const { return fError; }
    QString errorString() const { return fErrorString; }
    // The system's own words for the last open failure or loss of the
    // device ("No such file or directory"), without the link's framing.
    QString systemErrorString() const { return fSystemErrorString; }
    // Whether the device named by PortName() is there: a node that vanished
    // (a USB modem pulled out, its /dev/serial/by-id link removed) is not.
    // Platform code.
    bool DevicePresent() const;

    void setOnFatalError(TmdFatalErrorEvent h) { fOnFatalError = std::move(h); }
    void setOnCommError(TmdCommErrorEvent h) { fOnCommError = std::move(h); }

signals:
    void opened();
    void closed();
    void errorOccurred(TmdComm::Error error);
    // A fatal error that no handler kept back, for the general error display.
    void fatalErrorRaised(const QString &message);

private slots:
    void onReadyRead();
    void onPortError(QSerialPort::SerialPortError e);

private:
    // Every failure of the link goes through here once: the error and its
    // text are kept and errorOccurred is emitted; an open failure is fatal
    // (OnFatalError, "Fatal Error" in the log, fatalErrorRaised unless the
    // handler kept it back), a fault of the line is a communication error
    // ("Communication Error" in the log with the port's error aCause and
    // aCode, OnCommError). Not being open is neither.
    void fail(Error aError, const QString &aText, int aCause = 0, int aCode = 0);
    void closeInternal();
    void applyControlLines();
    // The far end has gone: the device was removed or the line hung up.
    // Platform code.
    bool lineHungUp() const;

    qint32 fBaudRate = 115200;
    int fByteSize = 8;
    TmdParity fParity = pNone;
    TmdStopBits fStopBits = sbOne;
    TmdStreamProtocol fStreamProtocol = spHardware;
    int fBufferInSize = 4096;
    int fBufferOutSize = 4096;
    int fTimeoutRead = 0;
    int fTimeoutWrite = 100;
    TraceStates fTraceStates = TraceStates(tsRxChar | tsTxEmpty);
    bool fUseMainThread = true;
    int fComPortNo = 1;
    QString fDevicePath;
    QPointer<TmdCustomDataProcessor> fDataProcessor;
    QPointer<TmdCustomLogFile> fLog;
    QSerialPort *fPort;
    Error fError = NoError;
    QString fErrorString;
    QString fSystemErrorString;
    TmdFatalErrorEvent fOnFatalError;
    TmdCommErrorEvent fOnCommError;
    bool fClosing = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TmdComm::TraceStates)
