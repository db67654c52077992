/*
 * Keeps a list of messages in memory and mirrors it in a JSON file. Each change is made on a copy,
 * the copy is written out, and only after a successful write does it replace m_entries, so a
 * failed write leaves memory as it was. load() should run after setFileName() and before the first
 * change, since each write replaces the file with the entries in memory. Failures are kept in
 * error() and errorString() and also signalled.
 */
#include "SendJournal.h"

#include "DurableWrite.h"
#include "SetAside.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
constexpr int kFormatVersion = 1;
}

SendJournal::SendJournal(QObject *parent)
    : QObject(parent)
{
}

// Only stores the path; the entries in memory stay as they are until load() is called.
void SendJournal::setFileName(const QString &fileName)
{
    m_fileName = fileName;
}

QString SendJournal::fileName() const
{
    return m_fileName;
}

bool SendJournal::load()
{
    // Everything is reset first, so after a failed load the journal is empty and numbering starts
    // at 1 again.
    m_entries.clear();
    m_nextId = 1;
    m_error = NoError;
    m_errorString.clear();

    QFile file(m_fileName);
    // A missing file is a normal start with nothing pending, not an error.
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly)) {
        setError(ReadError, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    const QJsonObject root = doc.object();
    // Text that parses as JSON but is not an object with a "messages" array is treated like a
    // broken file.
    const bool valid = parseError.error == QJsonParseError::NoError && doc.isObject()
        && root.value(QLatin1String("messages")).isArray();
    if (!valid) {
        // Keep the unreadable journal for a person to look at; a fresh one starts.
        const QString aside = SetAside::moveAside(m_fileName);
        const bool moved = !aside.isEmpty();
        setError(FormatError, moved ? QStringLiteral("%1 cannot be parsed; kept as %2").arg(m_fileName, aside)
                                    : QStringLiteral("%1 cannot be parsed and cannot be moved aside").arg(m_fileName));
        return false;
    }

    const QJsonArray messages = root.value(QLatin1String("messages")).toArray();
    for (const QJsonValue &value : messages) {
        const QJsonObject o = value.toObject();
        Entry e;
        e.id = o.value(QLatin1String("id")).toInteger();
        e.nomer = o.value(QLatin1String("nomer")).toString();
        e.text = o.value(QLatin1String("text")).toString();
        e.nameFile = o.value(QLatin1String("file")).toString();
        e.parts = o.value(QLatin1String("parts")).toString();
        e.origin = o.value(QLatin1String("origin")).toString();
        e.high = o.value(QLatin1String("priority")).toString() == QLatin1String("high");
        e.modem = o.value(QLatin1String("modem")).toString();
        // An entry of a journal written before the mark existed may have
        // been under way.
        e.started = o.value(QLatin1String("started")).toBool(!o.contains(QLatin1String("origin")));
        // An entry without a usable id gets the next free one, and m_nextId stays above every id
        // read so far. After id 3, m_nextId is 4; an entry with no id then takes 4 and m_nextId
        // becomes 5.
        if (e.id <= 0)
            e.id = m_nextId;
        m_nextId = std::max(m_nextId, e.id + 1);
        m_entries.append(e);
    }
    return true;
}

// Returns 0 when the write failed; real ids start at 1, so 0 cannot be mistaken for one.
qint64 SendJournal::add(const QString &nomer, const QString &text, const QString &nameFile)
{
    Entry e;
    e.nomer = nomer;
    e.text = text;
    e.nameFile = nameFile;
    const QList<qint64> ids = add(QList<Entry>{e});
    return ids.isEmpty() ? 0 : ids.constFirst();
}

// The whole batch goes out in one write, so either all messages are added or none. The ids come
// back in the order of the messages; an empty list in answer to a non-empty batch means failure.
QList<qint64> SendJournal::add(const QList<Entry> &messages)
{
    QList<Entry> next = m_entries;
    QList<qint64> ids;
    ids.reserve(messages.size());
    qint64 id = m_nextId;
    for (Entry e : messages) {
        e.id = id++;
        // A new entry starts with no confirmed parts and not under way, whatever the caller's copy
        // says; its id is replaced as well.
        e.parts.clear();
        e.started = false;
        next.append(e);
        ids.append(e.id);
    }
    if (!write(next))
        return {};
    m_entries = next;
    // Ids are used up only once the write succeeded; after a failure the next batch gets the same
    // numbers.
    m_nextId = id;
    return ids;
}

bool SendJournal::remove(qint64 id)
{
    QList<Entry> next = m_entries;
    const auto removed = next.removeIf([id](const Entry &e) { return e.id == id; });
    // An unknown id counts as already removed: the answer is true and the file is not touched.
    if (removed == 0)
        return true;
    if (!write(next))
        return false;
    m_entries = next;
    return true;
}

// True means the mark is in the file or there was nothing to do, either because the entry is
// already marked or because the id is unknown. False means the write failed and the entry is still
// unmarked in memory.
bool SendJournal::setStarted(qint64 id)
{
    QList<Entry> next = m_entries;
    const auto it = std::find_if(next.begin(), next.end(), [id](const Entry &e) { return e.id == id; });
    if (it == next.end() || it->started)
        return true;
    it->started = true;
    if (!write(next))
        return false;
    m_entries = next;
    return true;
}

bool SendJournal::setParts(qint64 id, const QString &parts)
{
    QList<Entry> next = m_entries;
    const auto it = std::find_if(next.begin(), next.end(), [id](const Entry &e) { return e.id == id; });
    if (it == next.end())
        return true;
    // Unchanged text is not written again, so repeating the same call costs no disk write.
    if (it->parts == parts)
        return true;
    it->parts = parts;
    if (!write(next))
        return false;
    m_entries = next;
    return true;
}

bool SendJournal::contains(qint64 id) const
{
    return std::any_of(m_entries.cbegin(), m_entries.cend(), [id](const Entry &e) { return e.id == id; });
}

QList<SendJournal::Entry> SendJournal::entries() const
{
    return m_entries;
}

bool SendJournal::isEmpty() const
{
    return m_entries.isEmpty();
}

SendJournal::JournalError SendJournal::error() const
{
    return m_error;
}

QString SendJournal::errorString() const
{
    return m_errorString;
}

// Writes the list it is given, not m_entries, and leaves m_entries alone; the callers take the
// list over when this returns true.
bool SendJournal::write(const QList<Entry> &entries)
{
    QJsonArray messages;
    for (const Entry &e : entries) {
        QJsonObject o{
            {QStringLiteral("id"), e.id},
            {QStringLiteral("nomer"), e.nomer},
            {QStringLiteral("text"), e.text},
            {QStringLiteral("file"), e.nameFile},
        };
        // Optional keys are left out when empty or false, and load() reads their absence as that
        // same value.
        if (!e.parts.isEmpty())
            o.insert(QStringLiteral("parts"), e.parts);
        // Written even when empty, because load() takes an entry without this key for an old one
        // and would mark it as started.
        o.insert(QStringLiteral("origin"), e.origin);
        if (e.high)
            o.insert(QStringLiteral("priority"), QStringLiteral("high"));
        if (!e.modem.isEmpty())
            o.insert(QStringLiteral("modem"), e.modem);
        if (e.started)
            o.insert(QStringLiteral("started"), true);
        messages.append(o);
    }
    const QJsonObject root{
        {QStringLiteral("version"), kFormatVersion},
        {QStringLiteral("messages"), messages},
    };
    QString why;
    if (!DurableWrite::writeFile(m_fileName, QJsonDocument(root).toJson(QJsonDocument::Indented), &why)) {
        setError(WriteError, QStringLiteral("%1: %2").arg(m_fileName, why));
        return false;
    }
    // A successful write also clears an error left by an earlier operation, so error() describes
    // the latest one that used the file.
    m_error = NoError;
    m_errorString.clear();
    return true;
}

void SendJournal::setError(JournalError error, const QString &text)
{
    // Both fields are set before the signal, so a directly connected slot can already read error()
    // and errorString().
    m_error = error;
    m_errorString = text;
    emit errorOccurred(error);
}
