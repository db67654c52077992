#pragma once

#include "TmdCustomLogFile.h"

#include <QFlags>
#include <QString>

#include <functional>
#include <mutex>

// The diagnostic log of the modem stack: every entry gets a date and time
// stamp, control characters are written as \XXh, and the file is capped at
// SizeLimit bytes by dropping its oldest bytes.
class TmdLogFile : public TmdCustomLogFile
{
    Q_OBJECT
public:
    enum TLogOption {
        loSafeMode = 0x01,
        loAutoFileName = 0x02,
        loSharedLogFile = 0x04,
        loDate = 0x08,
        loTime = 0x10,
        loMSec = 0x20,
        loDebugOut = 0x40,
    };
    Q_DECLARE_FLAGS(TLogOptions, TLogOption)

    // Handler that may rewrite or (by emptying it) drop an entry.
    using TOnLogEntry = std::function<void(QObject *Sender, QString &logEntry)>;
    using TNotifyEvent = std::function<void(QObject *Sender)>;
    // Receives the text of each entry as it is added (stands in for a text
    // control bound to the log); a throwing sink is reported as a fatal error.
    using TVisualOut = std::function<void(const QString &text)>;

    explicit TmdLogFile(QObject *parent = nullptr);
    ~TmdLogFile() override;

    bool Save() override;
    void Clear() override;
    void Add(const QString &s) override;
    void AddSysInfo() override;
    void AddLog(TDetailLevel l, const QString &s) override;
    void AddFmt(const QString &fmt, const QVariantList &args) override;
    void AddLogFmt(TDetailLevel l, const QString &fmt, const QVariantList &args) override;

    quint32 SizeLimit() const { return fSizeLimit; }
    void setSizeLimit(quint32 v) { fSizeLimit = v; }
    QString FileName() const { return fFileName; }
    void setFileName(const QString &v) { fFileName = v.trimmed(); }
    TDetailLevel DetailLevel() const { return fDetailLevel; }
    void setDetailLevel(TDetailLevel v) { fDetailLevel = v; }
    TLogOptions Options() const { return fOptions; }
    void setOptions(TLogOptions v) { fOptions = v; }
    bool AnsiOnly() const { return fAnsiOnly; }
    void setAnsiOnly(bool v) { fAnsiOnly = v; }
    void setOnReachLimit(TNotifyEvent h) { fReachLimit = std::move(h); }
    void setOnLogEntry(TOnLogEntry h) { fOnLogEntry = std::move(h); }
    void setVisualOut(TVisualOut sink) { fEdit = std::move(sink); }

    // The file entries go to: with loAutoFileName the executable's path with
    // the extension ".log", else FileName (a bare name lies in the
    // executable's folder); empty means nothing is written.
    QString EffectiveFileName() const;
    // Folder of the automatic name and of a bare FileName: the program
    // folder where data files live (default: the executable's folder).
    QString BaseFolder() const { return fBaseFolder; }
    void setBaseFolder(const QString &v) { fBaseFolder = v; }
    // Entries not yet written to the file. While the file cannot be written
    // the buffer keeps at most BufferLimit() characters: the oldest entries
    // go, and one entry at the front says so.
    QString Buffer() const;
    qsizetype BufferLimit() const;

    // Makes an entry's message printable: the value of a SIM PIN command
    // (AT+CPIN=...) becomes ****, then EscapeControls.
    static QString EscapeMessage(const QString &s);
    // Every control character (C0, DEL and C1) and every bidirectional
    // control becomes \XXh, so that a text from the modem or from another
    // program can neither break a line, nor drive a terminal that shows it,
    // nor reorder what is shown.
    static QString EscapeControls(const QString &s);
    static QString MaskSecrets(const QString &s);
    // The banner and the operating system's name and version.
    static QString SysInfoText();

signals:
    // The same text as the buffered entry (CR LF first), for a bound view.
    void entryAdded(const QString &text);

private:
    bool appendToFile(const QString &text);
    void capBuffer();
    QString stamp() const;

    QString Log;
    quint32 fSizeLimit = 204800;
    QString fFileName;
    TDetailLevel fDetailLevel = dlSimple;
    TLogOptions fOptions;
    TNotifyEvent fReachLimit;
    bool flVersion = true;
    bool fWriteFailed = false;
    qsizetype fNoteLength = 0; // the "entries dropped" note at the front of Log
    bool fAnsiOnly = true;
    TOnLogEntry fOnLogEntry;
    // A standard mutex, not QRecursiveMutex: ThreadSanitizer follows it, and
    // Debian's Qt is not instrumented.
    mutable std::recursive_mutex cs;
    TVisualOut fEdit;
    QString fBaseFolder;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TmdLogFile::TLogOptions)
