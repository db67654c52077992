/*
 * Reads and edits an INI file as a list of text lines, with no parsed copy kept between calls.
 * Each lookup loads the lines, finds the section header and then scans to the next header. An edit
 * changes that list and hands it whole to DurableWrite, so untouched lines keep their text and
 * order. A failed load stops an edit before anything is written. The last error is shared state
 * that const reads may set and a successful write clears.
 */
#include "IniFile.h"

#include "AnsiCodePage.h"
#include "DurableWrite.h"

#include <QFile>

namespace {

struct ParsedLine
{
    enum Kind { Other, Section, Key };
    Kind kind = Other;
    QString name;  // section or key name, trimmed
    QString value; // key value, trimmed
};

// Classifies one line by its first character after trimming. Blank lines, comments and lines
// without a usable '=' come back as Other, which callers skip but keep in the file.
ParsedLine parseLine(const QString &line)
{
    ParsedLine parsed;
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';'))
        return parsed;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        parsed.kind = ParsedLine::Section;
        // Text after the bracket is ignored: "[ Main ] x" has close at 7, so mid(1, 6) gives "
        // Main " and the name is "Main". Without a closing bracket the rest of the line is the
        // name.
        parsed.name = trimmed.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return parsed;
    }
    // Splits at the first '=' only, so "a = b=c" gives the name "a" and the value "b=c". A line
    // that starts with '=' has no name and stays Other.
    const qsizetype eq = trimmed.indexOf(u'=');
    if (eq <= 0)
        return parsed;
    parsed.kind = ParsedLine::Key;
    parsed.name = trimmed.left(eq).trimmed();
    parsed.value = trimmed.mid(eq + 1).trimmed();
    return parsed;
}

bool sameName(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Index of the section's header line, or -1.
qsizetype findSection(const QStringList &lines, const QString &section)
{
    // The first matching header wins; a later section of the same name is not reached by key
    // lookups.
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines.at(i));
        if (parsed.kind == ParsedLine::Section && sameName(parsed.name, section))
            return i;
    }
    return -1;
}

// Index of the key's line within the section that starts at header, or -1.
// *lastEntry receives the last key line of the section (header when none).
qsizetype findKey(const QStringList &lines, qsizetype header, const QString &key,
                  qsizetype *lastEntry = nullptr)
{
    // Starting at the header lets a section without keys take its first key right below its header
    // line.
    qsizetype last = header;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines.at(i));
        if (parsed.kind == ParsedLine::Section)
            break;
        if (parsed.kind == ParsedLine::Key) {
            // Comments and blank lines do not move this, so a new key lands after the last key and
            // before any blank line that separates the next section.
            last = i;
            if (sameName(parsed.name, key)) {
                if (lastEntry)
                    *lastEntry = last;
                return i;
            }
        }
    }
    if (lastEntry)
        *lastEntry = last;
    return -1;
}

QString singleLine(QString value)
{
    // The pair goes first, or one CRLF would become two blanks.
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(u'\r', u' ');
    value.replace(u'\n', u' ');
    return value;
}

} // namespace

IniFile::IniFile(const QString &fileName)
    : m_fileName(fileName)
    , m_permissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
{
}

QString IniFile::fileName() const
{
    return m_fileName;
}

void IniFile::setFileName(const QString &fileName)
{
    // Nothing from the old file is cached, so the next call simply works on the new path; a
    // recorded error stays.
    m_fileName = fileName;
}

QFileDevice::Permissions IniFile::permissions() const
{
    return m_permissions;
}

void IniFile::setPermissions(QFileDevice::Permissions permissions)
{
    m_permissions = permissions;
}

QString IniFile::readString(const QString &section, const QString &key,
                            const QString &defaultValue) const
{
    QStringList lines;
    // A file that cannot be read also yields the default; only error() tells the two cases apart.
    if (!readLines(&lines))
        return defaultValue;
    const qsizetype header = findSection(lines, section);
    if (header < 0)
        return defaultValue;
    const qsizetype at = findKey(lines, header, key);
    if (at < 0)
        return defaultValue;
    return parseLine(lines.at(at)).value.left(MaxValueLength);
}

bool IniFile::contains(const QString &section, const QString &key) const
{
    QStringList lines;
    if (!readLines(&lines))
        return false;
    const qsizetype header = findSection(lines, section);
    return header >= 0 && findKey(lines, header, key) >= 0;
}

QStringList IniFile::sections() const
{
    QStringList lines;
    QStringList result;
    if (!readLines(&lines))
        return result;
    for (const QString &line : std::as_const(lines)) {
        const ParsedLine parsed = parseLine(line);
        // Repeated headers are listed once, in the spelling and position of the first.
        if (parsed.kind == ParsedLine::Section && !result.contains(parsed.name, Qt::CaseInsensitive))
            result.append(parsed.name);
    }
    return result;
}

QStringList IniFile::keys(const QString &section) const
{
    QStringList lines;
    QStringList result;
    if (!readLines(&lines))
        return result;
    const qsizetype header = findSection(lines, section);
    if (header < 0)
        return result;
    for (qsizetype i = header + 1; i < lines.size(); ++i) {
        const ParsedLine parsed = parseLine(lines.at(i));
        if (parsed.kind == ParsedLine::Section)
            break;
        // For a key given twice the first spelling is listed, matching the line that readString()
        // takes its value from.
        if (parsed.kind == ParsedLine::Key && !result.contains(parsed.name, Qt::CaseInsensitive))
            result.append(parsed.name);
    }
    return result;
}

bool IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    QStringList lines;
    if (!readLines(&lines)) {
        // Rewriting a file that cannot be read would drop its other keys.
        setError(WriteError, m_errorString);
        return false;
    }
    // The whole line is replaced, so spacing around an old '=' or before the name is not kept.
    const QString entry = key + u'=' + singleLine(value);
    const qsizetype header = findSection(lines, section);
    if (header < 0) {
        // A new section goes at the end of the file, where its key cannot fall under another
        // header.
        lines.append(u'[' + section + u']');
        lines.append(entry);
    } else {
        qsizetype last = header;
        const qsizetype at = findKey(lines, header, key, &last);
        if (at >= 0)
            lines[at] = entry;
        else
            lines.insert(last + 1, entry);
    }
    return writeLines(lines);
}

bool IniFile::removeKey(const QString &section, const QString &key)
{
    QStringList lines;
    if (!readLines(&lines)) {
        setError(WriteError, m_errorString);
        return false;
    }
    const qsizetype header = findSection(lines, section);
    // Nothing to remove means no rewrite, so the file is left untouched.
    if (header < 0)
        return true;
    const qsizetype at = findKey(lines, header, key);
    if (at < 0)
        return true;
    lines.removeAt(at);
    return writeLines(lines);
}

bool IniFile::removeSection(const QString &section)
{
    QStringList lines;
    if (!readLines(&lines)) {
        setError(WriteError, m_errorString);
        return false;
    }
    const qsizetype header = findSection(lines, section);
    if (header < 0)
        return true;
    qsizetype end = header + 1;
    while (end < lines.size() && parseLine(lines.at(end)).kind != ParsedLine::Section)
        ++end;
    lines.remove(header, end - header);
    return writeLines(lines);
}

IniFile::Error IniFile::error() const
{
    return m_error;
}

QString IniFile::errorString() const
{
    return m_errorString;
}

// Reads never clear an old error, so a caller who wants to judge a single read calls this first.
void IniFile::unsetError()
{
    m_error = NoError;
    m_errorString.clear();
}

bool IniFile::isReadable() const
{
    QStringList lines;
    return readLines(&lines);
}

// Loads the file as lines without their breaks. On failure it records ReadError and returns false,
// which edits must respect before calling writeLines().
bool IniFile::readLines(QStringList *lines) const
{
    lines->clear();
    QFile file(m_fileName);
    if (!file.exists())
        return true; // an absent file reads as an empty one
    if (!file.open(QIODevice::ReadOnly)) {
        setError(ReadError, file.errorString());
        return false;
    }
    if (file.size() > MaxFileBytes) {
        setError(ReadError, QStringLiteral("файл больше %1 КБ (%2 байт)").arg(MaxFileBytes / 1024).arg(file.size()));
        return false;
    }
    // Asking for one byte over the limit shows growth after the size check: 1048577 bytes back
    // means too large, without reading further.
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.size() > MaxFileBytes) { // grew meanwhile, or a device
        setError(ReadError, QStringLiteral("файл больше %1 КБ").arg(MaxFileBytes / 1024));
        return false;
    }
    if (file.error() != QFileDevice::NoError) {
        setError(ReadError, file.errorString());
        return false;
    }
    QString text;
    AnsiCodePage::decode(bytes, &text);
    // CRLF is reduced before lone CR; the other order would add an empty line after each CRLF
    // line.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(u'\r', u'\n');
    *lines = text.split(u'\n');
    // "a\n" splits into "a" and an empty piece, which is dropped so that rewriting does not add a
    // blank line each time. An empty file ends up with no lines.
    if (!lines->isEmpty() && lines->constLast().isEmpty())
        lines->removeLast(); // the final line break
    return true;
}

// Every line gets a plain '\n', the last one included, so a file with CRLF breaks is converted by
// its first edit.
bool IniFile::writeLines(const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines) {
        bytes += line.toUtf8();
        bytes += '\n';
    }
    // Never in place: a failure half way would leave a truncated file and
    // lose the keys already stored.
    QString why;
    if (!DurableWrite::writeFile(m_fileName, bytes, &why, m_permissions)) {
        setError(WriteError, why);
        return false;
    }
    unsetError();
    return true;
}

// Const because reads report failures too, which is why both error fields are mutable.
void IniFile::setError(Error error, const QString &text) const
{
    m_error = error;
    m_errorString = text;
}
