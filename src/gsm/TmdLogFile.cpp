#include "TmdLogFile.h"

#include "AnsiCodePage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSysInfo>

// Locks the open log file against other writers; platform code.
bool lockLogFileForWriting(QFile &file, bool shared);

namespace {
// The debugger output of loDebugOut; off unless enabled by logging rules
// (QT_LOGGING_RULES="pelicar.gsm.log.debug=true").
Q_LOGGING_CATEGORY(lcGsmLog, "pelicar.gsm.log", QtInfoMsg)

QString timeFormatWithoutZone()
{
    QString f = QLocale::system().timeFormat(QLocale::LongFormat);
    f.remove(u't');
    return f.trimmed();
}
} // namespace

TmdLogFile::TmdLogFile(QObject *parent)
    : TmdCustomLogFile(parent)
    , fFileName(QStringLiteral("pelicar-gsm.log"))
    , fOptions(loSafeMode | loAutoFileName | loDate | loTime | loDebugOut)
{
    if (QCoreApplication::instance())
        fBaseFolder = QCoreApplication::applicationDirPath();
}

TmdLogFile::~TmdLogFile()
{
    if (!(fOptions & loSafeMode)) {
        const std::lock_guard lock(cs);
        if (!Log.isEmpty() && !EffectiveFileName().isEmpty() && appendToFile(Log))
            Log.clear();
    }
}

QString TmdLogFile::EffectiveFileName() const
{
    if (fOptions & loAutoFileName) {
        if (!QCoreApplication::instance())
            return {};
        const QFileInfo exe(QCoreApplication::applicationFilePath());
        const QString folder = fBaseFolder.isEmpty() ? exe.path() : fBaseFolder;
        return QDir(folder).filePath(exe.completeBaseName() + QStringLiteral(".log"));
    }
    if (fFileName.isEmpty())
        return {};
    if (fFileName.contains(u'/') || fFileName.contains(u'\\') || QDir::isAbsolutePath(fFileName))
        return fFileName;
    return QDir(fBaseFolder.isEmpty() ? QDir::currentPath() : fBaseFolder).filePath(fFileName);
}

QString TmdLogFile::Buffer() const
{
    const std::lock_guard lock(cs);
    return Log;
}

QString TmdLogFile::MaskSecrets(const QString &s)
{
    // TS 27.007 8.3: AT+CPIN=<pin>[,<newpin>] carries the SIM PIN (or PUK)
    // in the clear; its whole value is hidden, up to the end of the line.
    static const QRegularExpression cpin(QStringLiteral("(AT\\+CPIN=)[^\\r\\n]*"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (!s.contains(QLatin1String("CPIN="), Qt::CaseInsensitive))
        return s;
    QString out = s;
    out.replace(cpin, QStringLiteral("\\1****"));
    return out;
}

QString TmdLogFile::EscapeMessage(const QString &s)
{
    return EscapeControls(MaskSecrets(s));
}

QString TmdLogFile::EscapeControls(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        // C1 codes count as well: a UTF-8 terminal may take U+009B for CSI.
        // The bidirectional controls (Unicode's UAX #9: marks, embeddings,
        // overrides, isolates) would show a line's text in another order
        // than it was written.
        const char16_t u = c.unicode();
        if (u < 32 || (u >= 0x7F && u <= 0x9F) || u == 0x061C || u == 0x200E || u == 0x200F
            || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069))
            out += u'\\' + QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0') + u'h';
        else
            out += c;
    }
    return out;
}

QString TmdLogFile::SysInfoText()
{
    const QString version = QCoreApplication::instance() ? QCoreApplication::applicationVersion() : QString();
    return QStringLiteral("Pelicar GSM modem stack%1. %2 [%3 %4] %5")
        .arg(version.isEmpty() ? QString() : QStringLiteral(" ") + version,
             QSysInfo::prettyProductName(), QSysInfo::kernelType(), QSysInfo::kernelVersion(),
             QSysInfo::currentCpuArchitecture());
}

QString TmdLogFile::stamp() const
{
    const bool withDate = fOptions & loDate;
    const bool withTime = fOptions & loTime;
    const bool withMSec = fOptions & loMSec;
    if (!withDate && !withTime && !withMSec)
        return {};
    const QDateTime now = QDateTime::currentDateTime();
    QStringList parts;
    if (withDate)
        parts << QLocale::system().toString(now.date(), QLocale::ShortFormat);
    if (withTime)
        parts << now.time().toString(timeFormatWithoutZone());
    QString text = parts.join(u' ');
    if (withMSec)
        text += QStringLiteral(" +%1").arg(now.time().msec(), 3, 10, QLatin1Char('0'));
    return u'[' + text + QStringLiteral("] ");
}

void TmdLogFile::Add(const QString &s)
{
    const std::lock_guard lock(cs);
    if (flVersion) {
        flVersion = false;
        AddSysInfo();
    }
    QString entry = s;
    if (fOnLogEntry) {
        try {
            fOnLogEntry(this, entry);
        } catch (...) {
            // A failing handler does not stop the entry.
        }
    }
    if (entry.isEmpty())
        return;
    const QString text = stamp() + EscapeMessage(entry);
    if (fOptions & loDebugOut)
        qCDebug(lcGsmLog).noquote() << text;
    const QString line = QStringLiteral("\r\n") + text;
    Log += line;
    capBuffer();
    if (fEdit) {
        try {
            fEdit(line);
        } catch (...) {
            DoFatalError(0, 0, QString());
        }
    }
    emit entryAdded(line);
    if (fOptions & loSafeMode)
        Save();
}

void TmdLogFile::AddSysInfo()
{
    Add(SysInfoText());
}

void TmdLogFile::AddLog(TDetailLevel l, const QString &s)
{
    if (fDetailLevel >= l)
        Add(s);
}

void TmdLogFile::AddFmt(const QString &fmt, const QVariantList &args)
{
    QString text;
    if (!FormatText(fmt, args, &text))
        text = QStringLiteral("Log format ERROR!!!");
    Add(text);
}

void TmdLogFile::AddLogFmt(TDetailLevel l, const QString &fmt, const QVariantList &args)
{
    if (fDetailLevel >= l)
        AddFmt(fmt, args);
}

bool TmdLogFile::Save()
{
    const std::lock_guard lock(cs);
    const QString name = EffectiveFileName();
    if (name.isEmpty())
        return true;
    if (Log.isEmpty())
        return true;
    if (!appendToFile(Log)) {
        // Once per run of failures: with loSafeMode every entry tries again.
        if (!fWriteFailed) {
            fWriteFailed = true;
            DoFatalError(0, 0, QStringLiteral("Error when save log file:") + name);
        }
        return false;
    }
    fWriteFailed = false;
    Log.clear();
    fNoteLength = 0;
    return true;
}

qsizetype TmdLogFile::BufferLimit() const
{
    // The file never keeps more than SizeLimit bytes, so neither does the
    // buffer of entries waiting for it.
    return fSizeLimit != 0 ? qsizetype(fSizeLimit) : qsizetype(1024 * 1024);
}

void TmdLogFile::capBuffer()
{
    const qsizetype limit = BufferLimit();
    if (Log.size() <= limit)
        return;
    // The newest entry always stays, however long.
    if (Log.lastIndexOf(QLatin1String("\r\n")) <= fNoteLength)
        return;
    if (fNoteLength == 0) {
        // Said once, at the front, where the entries are missing.
        const QString note = QStringLiteral("\r\n") + stamp()
                             + QStringLiteral("Log buffer full: the oldest entries were dropped");
        Log.prepend(note);
        fNoteLength = note.size();
    }
    // Whole entries go, oldest first (an entry holds no line break of its
    // own: EscapeMessage writes them as \0Dh\0Ah).
    qsizetype next = Log.indexOf(QLatin1String("\r\n"), fNoteLength + (Log.size() - limit));
    if (next < 0)
        next = Log.lastIndexOf(QLatin1String("\r\n"));
    if (next > fNoteLength)
        Log.remove(fNoteLength, next - fNoteLength);
}

void TmdLogFile::Clear()
{
    const std::lock_guard lock(cs);
    Log.clear();
    fNoteLength = 0;
    const QString name = EffectiveFileName();
    if (!name.isEmpty())
        QFile::remove(name);
}

bool TmdLogFile::appendToFile(const QString &text)
{
    const std::lock_guard lock(cs);
    QFile file(EffectiveFileName());
    // A new file is its owner's only: modem traffic carries messages and numbers.
    if (!file.open(QIODevice::ReadWrite, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    if (!lockLogFileForWriting(file, fOptions & loSharedLogFile))
        return false;

    QByteArray bytes;
    if (fAnsiOnly) {
        bytes = AnsiCodePage::fromUnicode(text);
    } else {
        // UTF-16 little-endian without a byte-order mark.
        bytes.resize(text.size() * 2);
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t u = text.at(i).unicode();
            bytes[2 * i] = char(u & 0xFF);
            bytes[2 * i + 1] = char(u >> 8);
        }
    }
    qint64 n = bytes.size();
    if (fSizeLimit != 0) {
        const qint64 limit = fSizeLimit;
        if (n > limit)
            n = limit;
        const qint64 size = file.size();
        if (size + n > limit) {
            if (fReachLimit) {
                try {
                    fReachLimit(this);
                } catch (...) {
                }
            }
            const qint64 c = size + n - limit;
            if (c >= size) {
                if (!file.resize(0))
                    return false;
            } else {
                if (!file.seek(c))
                    return false;
                const QByteArray keep = file.read(size - c);
                if (keep.size() != size - c || !file.seek(0) || file.write(keep) != keep.size()
                    || !file.resize(keep.size()))
                    return false;
            }
        }
    }
    if (!file.seek(file.size()))
        return false;
    const bool ok = file.write(bytes.constData(), n) == n;
    file.close();
    return ok;
}
