#include "ActivityLog.h"

#include "LocalTable.h"
#include "TimeText.h"
#include "TmdLogFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {
const QString kInfo = QStringLiteral("Info");
const QString kError = QStringLiteral("Error");
const QString kWarning = QStringLiteral("Warning");
constexpr int kDefaultMaxRows = 1000;
constexpr int kDefaultMaxArchives = 50;
} // namespace

ActivityLog::ActivityLog(LocalTable *table, QObject *parent)
    : QObject(parent)
    , m_table(table)
{
    if (!m_table)
        return;
    if (m_table->fields().isEmpty())
        m_table->setFields(logFields());
    // Every stored entry is written at once; appending over the tail keeps
    // that cheap however long the log has grown.
    m_table->setTailAppend(true);
    if (!m_table->isOpen())
        m_table->open();

    // A damaged log.xml found when the table was opened (here or by the data
    // module before) goes into the log itself, once the window listens. The
    // text is taken now: the next write clears the table's error.
    connect(m_table, &LocalTable::errorOccurred, this, [this](LocalTable::TableError error) {
        noteTableProblem(error);
    });
    noteTableProblem(m_table->error());
}

QList<LocalField> ActivityLog::logFields()
{
    return {{QStringLiteral("Data"), LocalField::String, 100},
            {QStringLiteral("Nomer"), LocalField::String, 100},
            {QStringLiteral("Description"), LocalField::String, 500},
            {QStringLiteral("Status"), LocalField::String, 50}};
}

void ActivityLog::setProgramFolder(const QString &folder)
{
    m_programFolder = folder;
    if (m_table && m_table->fileName().isEmpty())
        m_table->setFileName(QDir(folder).filePath(QStringLiteral("log.xml")));
}

QString ActivityLog::programFolder() const
{
    if (!m_programFolder.isEmpty())
        return m_programFolder;
    if (m_table && !m_table->fileName().isEmpty())
        return QFileInfo(m_table->fileName()).absolutePath();
    return {};
}

void ActivityLog::setMaxRowsSource(std::function<int()> source)
{
    m_maxRows = std::move(source);
}

void ActivityLog::setMaxArchivesSource(std::function<int()> source)
{
    m_maxArchives = std::move(source);
}

void ActivityLog::setEchoToStandardOutput(bool enabled)
{
    m_echo = enabled;
}

bool ActivityLog::echoToStandardOutput() const
{
    return m_echo;
}

LocalTable *ActivityLog::table() const
{
    return m_table;
}

QString ActivityLog::logFileName() const
{
    if (m_table && !m_table->fileName().isEmpty())
        return m_table->fileName();
    return QDir(programFolder()).filePath(QStringLiteral("log.xml"));
}

void ActivityLog::attachMemo(const QObject *memo, const std::function<void(const QString &)> &append)
{
    for (const QString &line : std::as_const(m_backlog))
        append(line);
    m_backlog.clear();
    m_memoAttached = true;
    connect(this, &ActivityLog::memoLine, memo, append);
}

void ActivityLog::memo(const QString &timeText, const QString &message)
{
    const QString line = QStringLiteral(" - ") + timeText + QStringLiteral(" - ") + message;
    if (!m_memoAttached) {
        m_backlog << line;
        if (m_backlog.size() > MemoBacklog)
            m_backlog.removeFirst();
    }
    Q_EMIT memoLine(line);
    if (m_echo) {
        // The message may carry text from outside (an incoming SMS, a file
        // name): on a terminal or in the journal it must stay one line and
        // must not reach the terminal as control codes.
        const QByteArray bytes = TmdLogFile::EscapeControls(line).toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fflush(stdout);
    }
}

void ActivityLog::AddTocxMemo_Log(const QString &ss_log, bool addAllLog, const QString &addAllLog_Nomer,
                                  const QString &addAllLog_Status)
{
    const QString timeText = TimeText::now();
    memo(timeText, ss_log);
    emit entry(ss_log, addAllLog_Status);
    if (!addAllLog || !m_table)
        return;

    if (!m_table->isOpen() && !m_table->open()) {
        reportWriteResult(false);
        return;
    }
    const int maxRows = m_maxRows ? m_maxRows() : kDefaultMaxRows;
    if (maxRows > 0 && m_table->rowCount() > maxRows)
        CleraAllLog();

    bool ok = m_table->append();
    ok = ok && m_table->setValue(QStringLiteral("Data"), timeText);
    ok = ok && m_table->setValue(QStringLiteral("Nomer"), addAllLog_Nomer);
    // Texts from outside (an incoming SMS, an id, a file name) are stored
    // as the terminal shows them: log.xml is read by other programs too.
    ok = ok && m_table->setValue(QStringLiteral("Description"), TmdLogFile::EscapeControls(ss_log));
    ok = ok && m_table->setValue(QStringLiteral("Status"), addAllLog_Status);
    ok = ok && m_table->post();
    if (!ok)
        m_table->cancel();
    // The file holds the entry when this returns (the Windows program closed
    // and reopened the table here); a failed write keeps the row in memory
    // for the next one.
    ok = m_table->flush() && ok;
    reportWriteResult(ok);
    m_table->last();
}

void ActivityLog::CleraAllLog()
{
    const QString timeText = TimeText::now();
    if (!m_table)
        return;
    if (!m_table->isOpen())
        m_table->open();
    const bool written = m_table->isOpen() && m_table->flush();

    // Every entry whose name begins with "log" counts, the live file and the
    // earlier archives included, as the Windows "log*.*" listing did.
    QDir dir(programFolder());
    const QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot
#ifndef Q_OS_WIN
                                  | QDir::CaseSensitive
#endif
        ;
    const int count = int(dir.entryList({QStringLiteral("log*")}, filters, QDir::NoSort).size());

    // An archive name that is taken is never replaced: the next free number is used.
    auto freeArchive = [&dir](int n) {
        QString name;
        for (;; ++n) {
            name = dir.filePath(QStringLiteral("log_%1.xml").arg(n));
            if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
                break;
        }
        return name;
    };

    // Once old archives are removed the count no longer grows: numbers go on
    // above the highest, so the lowest number is always the oldest.
    int first = count;
    const QList<std::pair<int, QString>> archives = archiveFiles();
    if (!archives.isEmpty() && archives.size() >= maxArchives())
        first = std::max(first, archives.constLast().first + 1);

    const QString live = logFileName();
    bool archived = false;
    if (written && count >= 1 && QFileInfo::exists(live))
        archived = QFile::rename(live, freeArchive(first));
    if (!archived && m_table->isOpen() && m_table->rowCount() > 0) {
        // The rows could not be moved aside as a file (the live file is
        // read-only, the rename failed, ...): write them out from memory, so
        // the fresh table can never take their place unarchived.
        if (!m_table->saveCopy(freeArchive(std::max(first, 1)))) {
            // Rotation waits for a later entry; nothing is dropped.
            reportWriteResult(false);
            return;
        }
    }

    m_table->create();
    if (m_table->append()) {
        m_table->setValue(QStringLiteral("Data"), timeText);
        m_table->setValue(QStringLiteral("Description"), QStringLiteral("Очистка Log файла"));
        m_table->setValue(QStringLiteral("Status"), kWarning);
        m_table->post();
    }
    removeOldArchives();
}

int ActivityLog::maxArchives() const
{
    return std::max(1, m_maxArchives ? m_maxArchives() : kDefaultMaxArchives);
}

QList<std::pair<int, QString>> ActivityLog::archiveFiles() const
{
    static const QRegularExpression archiveName(QStringLiteral("^log_([1-9][0-9]{0,8})\\.xml$"));
    const QDir dir(programFolder());
    QList<std::pair<int, QString>> archives;
    const QStringList names = dir.entryList({QStringLiteral("log_*.xml")},
                                            QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::NoSort);
    for (const QString &name : names) {
        const QRegularExpressionMatch m = archiveName.match(name);
        if (m.hasMatch())
            archives.append({m.captured(1).toInt(), name});
    }
    std::sort(archives.begin(), archives.end());
    return archives;
}

void ActivityLog::removeOldArchives()
{
    const int keep = maxArchives();
    const QDir dir(programFolder());
    const QList<std::pair<int, QString>> archives = archiveFiles();
    if (archives.size() <= keep)
        return;
    // Archives are numbered in the order of rotation: the lowest are the oldest.
    for (qsizetype i = 0; i < archives.size() - keep; ++i) {
        if (!QFile::remove(dir.filePath(archives.at(i).second)))
            memo(TimeText::now(), QStringLiteral("Ошибка удаления старого архива лога ") + archives.at(i).second);
    }
}

void ActivityLog::Button_KolStrokLogClick()
{
    const int rows = (m_table && m_table->isOpen()) ? m_table->rowCount() : 0;
    AddTocxMemo_Log(QStringLiteral("Количество строк лог файла. ") + QString::number(rows), false, {}, kInfo);
}

void ActivityLog::reportWriteResult(bool ok)
{
    if (ok) {
        m_writeFailureReported = false;
        return;
    }
    // Once per run of failures: the memo would otherwise repeat it for every
    // entry while the file stays unwritable.
    if (m_writeFailureReported)
        return;
    m_writeFailureReported = true;
    QString detail = m_table ? m_table->errorString() : QString();
    if (detail.isEmpty())
        detail = QDir::toNativeSeparators(logFileName());
    memo(TimeText::now(), QStringLiteral("Ошибка записи лог файла. ") + detail);
}

void ActivityLog::noteTableProblem(LocalTable::TableError error)
{
    if (!m_table)
        return;
    QString detail;
    if (error == LocalTable::CorruptFileError && !m_table->setAsideFileName().isEmpty())
        detail = QDir::toNativeSeparators(m_table->setAsideFileName());
    else if (error == LocalTable::CorruptFileError || error == LocalTable::TruncatedFileError)
        detail = m_table->errorString();
    if (detail.isEmpty())
        return;
    const bool first = m_tableProblems.isEmpty();
    m_tableProblems.append(detail);
    if (first)
        QMetaObject::invokeMethod(this, &ActivityLog::reportTableProblems, Qt::QueuedConnection);
}

void ActivityLog::reportTableProblems()
{
    const QStringList problems = std::exchange(m_tableProblems, {});
    for (const QString &detail : problems)
        AddTocxMemo_Log(QStringLiteral("Ошибка чтения лог файла. ") + detail, true, {}, kError);
}
