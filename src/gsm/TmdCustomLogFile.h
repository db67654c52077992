#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

enum TDetailLevel { dlSimple = 0, dlDetail = 1, dlDebug = 2 };

// Fatal error handler shared by the log file and the serial link: the handler
// may clear RaiseException to keep the error from reaching the general error
// display (the fatalErrorRaised signal).
using TmdFatalErrorEvent = std::function<void(QObject *Sender, quint32 ErrorCode, quint32 Detail,
                                              const QString &ErrorMsg, bool &RaiseException)>;

// The log interface every layer of the modem stack writes through.
class TmdCustomLogFile : public QObject
{
    Q_OBJECT
public:
    explicit TmdCustomLogFile(QObject *parent = nullptr);
    ~TmdCustomLogFile() override;

    // Fires OnFatalError with RaiseException true; unless the handler
    // cleared it, fatalErrorRaised(ErrorMsg) is emitted for the application's
    // general error display. Nothing is thrown: an exception escaping into
    // the event loop would end the program.
    virtual void DoFatalError(quint32 ErrorCode, quint32 Detail, const QString &ErrorMsg);
    virtual bool Save() = 0;
    virtual void Clear() = 0;
    virtual void Add(const QString &s) = 0;
    virtual void AddSysInfo() = 0;
    virtual void AddLog(TDetailLevel l, const QString &s) = 0;
    // fmt takes printf-like directives (%s %d %u %x %X with flags, width and
    // precision, %%) filled from args in order.
    virtual void AddFmt(const QString &fmt, const QVariantList &args) = 0;
    virtual void AddLogFmt(TDetailLevel l, const QString &fmt, const QVariantList &args) = 0;

    TmdFatalErrorEvent OnFatalError() const { return m_onFatalError; }
    void setOnFatalError(TmdFatalErrorEvent handler) { m_onFatalError = std::move(handler); }

    // The printf-like formatter behind AddFmt. Answers false when the format
    // does not fit its arguments (count or kind).
    static bool FormatText(const QString &fmt, const QVariantList &args, QString *out);

signals:
    void fatalErrorRaised(const QString &message);

private:
    TmdFatalErrorEvent m_onFatalError;
};
