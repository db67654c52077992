#include "LocalTable.h"

#include "AnsiCodePage.h"
#include "DurableWrite.h"
#include "SetAside.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

namespace {

const QByteArray kTail = QByteArrayLiteral("</ROWDATA></DATAPACKET>");
const QString kDateTimeFormat = QStringLiteral("yyyyMMdd'T'hh:mm:sszzz");

// Cuts to a number of characters without splitting a surrogate pair.
QString cutToSize(QString text, int size)
{
    if (size > 0 && text.size() > size) {
        text.truncate(size);
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
    }
    return text;
}

// Attribute value escaping. Line breaks and tabs go out as character
// references, since a parser normalises literal ones in attributes to spaces;
// characters XML 1.0 cannot carry at all (control bytes, lone surrogates)
// become '?'.
void appendEscaped(QString &out, const QString &text)
{
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += QLatin1String("&amp;"); continue;
        case u'<': out += QLatin1String("&lt;"); continue;
        case u'>': out += QLatin1String("&gt;"); continue;
        case u'"': out += QLatin1String("&quot;"); continue;
        case u'\t': out += QLatin1String("&#9;"); continue;
        case u'\n': out += QLatin1String("&#10;"); continue;
        case u'\r': out += QLatin1String("&#13;"); continue;
        default: break;
        }
        if (u < 0x20 || u == 0xFFFE || u == 0xFFFF) {
            out += QLatin1Char('?');
        } else if (c.isHighSurrogate()) {
            if (i + 1 < n && text.at(i + 1).isLowSurrogate()) {
                out += c;
                out += text.at(++i);
            } else {
                out += QLatin1Char('?');
            }
        } else if (c.isLowSurrogate()) {
            out += QLatin1Char('?');
        } else {
            out += c;
        }
    }
}

LocalField::Type typeFromName(QStringView type)
{
    if (type.compare(u"string.uni", Qt::CaseInsensitive) == 0)
        return LocalField::WideString;
    if (type.compare(u"i4", Qt::CaseInsensitive) == 0 || type.compare(u"i2", Qt::CaseInsensitive) == 0
        || type.compare(u"i8", Qt::CaseInsensitive) == 0 || type.compare(u"ui4", Qt::CaseInsensitive) == 0
        || type.compare(u"ui2", Qt::CaseInsensitive) == 0)
        return LocalField::Integer;
    if (type.compare(u"dateTime", Qt::CaseInsensitive) == 0)
        return LocalField::DateTime;
    if (type.compare(u"bin.hex", Qt::CaseInsensitive) == 0)
        return LocalField::Binary;
    // "string" and anything this program does not know is kept as text.
    return LocalField::String;
}

QLatin1String typeName(LocalField::Type type)
{
    switch (type) {
    case LocalField::String: return QLatin1String("string");
    case LocalField::WideString: return QLatin1String("string.uni");
    case LocalField::Integer: return QLatin1String("i4");
    case LocalField::DateTime: return QLatin1String("dateTime");
    case LocalField::Binary: return QLatin1String("bin.hex");
    }
    return QLatin1String("string");
}

// A value from its text in the file. Text that does not convert to the
// field's type is kept as text, so writing the table back loses nothing.
QVariant valueFromText(const LocalField &field, const QString &text)
{
    switch (field.type) {
    case LocalField::String:
    case LocalField::WideString:
        return cutToSize(text, field.size);
    case LocalField::Integer: {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(text);
    }
    case LocalField::DateTime: {
        QDateTime dt = QDateTime::fromString(text, kDateTimeFormat);
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyyMMdd'T'hh:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyyMMdd"));
        return dt.isValid() ? QVariant(dt) : QVariant(text);
    }
    case LocalField::Binary: {
        auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return decoded ? QVariant(decoded.decoded) : QVariant(text);
    }
    }
    return text;
}

QString textFromValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime().toString(kDateTimeFormat);
    case QMetaType::QByteArray:
        return QString::fromLatin1(value.toByteArray().toBase64());
    default:
        return value.toString();
    }
}

// Whether the XML declaration names an encoding (or cannot be read far
// enough to tell, which the XML reader then reports).
bool declaresEncoding(const QByteArray &data)
{
    if (!data.startsWith("<?xml"))
        return false;
    const qsizetype close = data.indexOf("?>");
    return close < 0 || data.left(close).contains("encoding");
}

// Whether the XML reader takes this as an attribute name.
bool isAttributeName(const QString &name)
{
    // Names beginning with "xml" are reserved (xmlns declares a namespace).
    if (name.isEmpty() || name.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    bool plain = true;
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t u = name.at(i).unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || u == u'_'
              || (i > 0 && ((u >= u'0' && u <= u'9') || u == u'-' || u == u'.')))) {
            plain = false;
            break;
        }
    }
    if (plain)
        return true;
    QString probe;
    appendEscaped(probe, name);
    if (probe != name)
        return false;
    QXmlStreamReader xml(QStringLiteral("<a ") + name + QStringLiteral("=\"\"/>"));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            const QXmlStreamAttributes a = xml.attributes();
            if (a.size() != 1 || a.at(0).qualifiedName() != name)
                return false;
        }
    }
    return !xml.hasError();
}

} // namespace

LocalTable::LocalTable(QObject *parent)
    : QObject(parent)
{
}

LocalTable::~LocalTable()
{
    if (isOpen() && isModified())
        flush();
}

void LocalTable::setFileName(const QString &fileName)
{
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    m_diskLayoutOk = false;
    m_diskSize = -1;
    m_needWholeWrite = true;
}

QString LocalTable::fileName() const
{
    return m_fileName;
}

QFileDevice::Permissions LocalTable::permissions() const
{
    return m_permissions;
}

void LocalTable::setPermissions(QFileDevice::Permissions permissions)
{
    m_permissions = permissions;
}

void LocalTable::setFields(const QList<LocalField> &fields)
{
    m_declared = fields;
    if (!isOpen()) {
        m_fields = fields;
        return;
    }
    // An open table gets the new layout at once: values move by field name.
    Q_EMIT aboutToReset();
    const QList<LocalField> old = m_fields;
    m_fields = fields;
    for (const LocalField &f : old) {
        if (fieldIndex(f.name) < 0)
            m_fields.append(f);
    }
    for (int r = 0; r < m_rows.size(); ++r) {
        const Values values = valuesAt(r);
        Values moved(m_fields.size());
        for (int i = 0; i < old.size(); ++i) {
            const int to = fieldIndex(old.at(i).name);
            moved[to] = convertIn(to, values.value(i));
        }
        m_rows[r] = Row{moved};
    }
    releaseRaw();
    m_buffer.clear();
    if (m_state == Edit || m_state == Insert)
        m_state = Browse;
    m_needWholeWrite = true;
    Q_EMIT resetDone();
}

QList<LocalField> LocalTable::fields() const
{
    return m_fields;
}

int LocalTable::fieldCount() const
{
    return int(m_fields.size());
}

int LocalTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

void LocalTable::setTailAppend(bool enabled)
{
    m_tailAppend = enabled;
}

bool LocalTable::tailAppend() const
{
    return m_tailAppend;
}

void LocalTable::resetState()
{
    m_rows.clear();
    m_params.clear();
    m_rawTolerant = false;
    releaseRaw();
    m_rawNames.clear();
    m_buffer.clear();
    m_pos = -1;
    m_diskLayoutOk = false;
    m_diskRows = 0;
    m_diskSize = -1;
    m_needWholeWrite = false;
}

bool LocalTable::open()
{
    if (isOpen())
        return true;
    unsetError();
    Q_EMIT aboutToReset();
    resetState();
    m_fields = m_declared;

    QFile &file = m_rawFile;
    file.setFileName(m_fileName);
    if (m_fileName.isEmpty() || !file.exists()) {
        // A missing file is an empty table; the first stored row creates it.
        m_state = Browse;
        Q_EMIT resetDone();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(OpenError, tr("Cannot read %1: %2").arg(QDir::toNativeSeparators(m_fileName), file.errorString()));
        Q_EMIT resetDone();
        return false;
    }
    // Mapped rather than read: copying a long log.xml into memory was most
    // of the start-up. Rows in this table's own layout are decoded from the
    // mapping when first used; it is let go at the next whole write.
    const qint64 size = file.size();
    const uchar *mapped = size > 0 ? file.map(0, size, QFileDevice::MapPrivateOption) : nullptr;
    QByteArray data;
    if (mapped) {
        data = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
    } else {
        data = file.readAll();
        file.close();
    }

    bool corrupt = false;
    const bool ownLayout = readOwnLayout(data);
    const bool complete = ownLayout || readFile(data, &corrupt);
    if (!ownLayout)
        releaseRaw(); // every value is decoded; nothing refers to the file
    m_state = Browse;
    m_pos = m_rows.isEmpty() ? -1 : 0;
    if (corrupt) {
        // Keep the unreadable file for a person to look at; the table starts
        // empty and its next write goes to a fresh file.
        m_rows.clear();
        m_pos = -1;
        m_fields = m_declared;
        const QString aside = SetAside::moveAside(m_fileName);
        QString text;
        if (!aside.isEmpty()) {
            m_setAside = aside;
            text = tr("%1 cannot be read as a table; it was renamed to %2")
                       .arg(QDir::toNativeSeparators(m_fileName), QDir::toNativeSeparators(aside));
        } else {
            // It could not be moved aside: never write over it from here.
            m_state = Inactive;
            setError(CorruptFileError, tr("%1 cannot be read as a table and cannot be renamed aside")
                                           .arg(QDir::toNativeSeparators(m_fileName)));
            Q_EMIT resetDone();
            return false;
        }
        Q_EMIT resetDone();
        setError(CorruptFileError, text);
        return true;
    }
    m_diskRows = int(m_rows.size());
    m_diskSize = data.size();
    Q_EMIT resetDone();
    if (!complete) {
        m_diskLayoutOk = false;
        setError(TruncatedFileError, tr("%1 was cut short; its %2 complete rows were kept")
                                         .arg(QDir::toNativeSeparators(m_fileName))
                                         .arg(m_rows.size()));
    }
    return true;
}

// Parses a data packet into m_fields/m_rows. Returns false when the file was
// cut short (the complete rows are kept); *corrupt is set when it cannot be
// read as a data packet at all.
bool LocalTable::readFile(const QByteArray &data, bool *corrupt)
{
    *corrupt = false;
    QXmlStreamReader xml;
    // The Windows program wrote its tables without an encoding declaration
    // and with the values in the ANSI code page, which is not UTF-8 as XML
    // would then require; such a file is read in the code page. A mark or a
    // declaration is left to the XML reader.
    bool ansi = false;
    if (!declaresEncoding(data)) {
        QString text;
        AnsiCodePage::TextEncoding encoding = AnsiCodePage::Ascii;
        AnsiCodePage::decode(data, &text, &encoding);
        if (encoding == AnsiCodePage::CodePage) {
            ansi = true;
            xml.addData(text);
        }
    }
    if (!ansi)
        xml.addData(data);
    QList<LocalField> fileFields;
    QList<int> target;      // file field -> table field
    bool sawRoot = false;
    bool sawRowData = false;
    bool fieldsDone = false;
    bool utf8 = true;
    bool rowState = false;
    int depth = 0;

    auto finishFields = [&] {
        if (fieldsDone)
            return;
        fieldsDone = true;
        m_fields = m_declared;
        if (m_fields.isEmpty()) {
            m_fields = fileFields;
        } else {
            for (const LocalField &f : std::as_const(fileFields)) {
                if (fieldIndex(f.name) < 0)
                    m_fields.append(f);
            }
        }
        target.clear();
        for (const LocalField &f : std::as_const(fileFields))
            target.append(fieldIndex(f.name));
    };

    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartDocument) {
            const QStringView enc = xml.documentEncoding();
            utf8 = !ansi && (enc.isEmpty() || enc.compare(u"UTF-8", Qt::CaseInsensitive) == 0);
            continue;
        }
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        const QStringView name = xml.name();
        if (depth == 1) {
            if (name != u"DATAPACKET")
                break;
            sawRoot = true;
        } else if (depth == 3 && name == u"FIELDS") {
            fieldsDone = false;
        } else if (depth == 4 && name == u"FIELD") {
            const QXmlStreamAttributes a = xml.attributes();
            LocalField f;
            f.name = a.value(QLatin1String("attrname")).toString();
            f.type = typeFromName(a.value(QLatin1String("fieldtype")));
            f.size = a.value(QLatin1String("WIDTH")).toInt();
            if (f.type == LocalField::WideString)
                f.size /= 2; // WIDTH of string.uni counts bytes of UTF-16
            // A field whose name no row attribute can carry (not an XML
            // name, a repeat, the change-log marker) holds nothing: dropping
            // it keeps what this table writes readable.
            bool repeated = false;
            for (const LocalField &other : std::as_const(fileFields))
                repeated = repeated || other.name.compare(f.name, Qt::CaseInsensitive) == 0;
            if (!repeated && isAttributeName(f.name) && f.name.compare(u"RowState", Qt::CaseInsensitive) != 0)
                fileFields.append(f);
        } else if (depth == 2 && name == u"METADATA") {
            // (its PARAMS below)
        } else if (depth == 3 && name == u"PARAMS") {
            const QXmlStreamAttributes a = xml.attributes();
            for (const QXmlStreamAttribute &attribute : a)
                m_params.append({attribute.name().toString(), attribute.value().toString()});
        } else if (depth == 2 && name == u"ROWDATA") {
            sawRowData = true;
            finishFields();
        } else if (depth == 3 && name == u"ROW" && sawRowData) {
            const QXmlStreamAttributes a = xml.attributes();
            // RowState bits of the change log: 2 deleted, 8 the changed
            // values of the row before it.
            const QStringView stateText = a.value(QLatin1String("RowState"));
            const int state = stateText.isEmpty() ? 0 : stateText.toInt();
            if (!stateText.isEmpty())
                rowState = true;
            if (state & 2)
                continue;
            const bool merge = (state & 8) && !m_rows.isEmpty();
            Values row = merge ? m_rows.takeLast().values : Values(m_fields.size());
            for (int i = 0; i < fileFields.size(); ++i) {
                const int to = target.at(i);
                if (to < 0)
                    continue;
                const QStringView text = a.value(fileFields.at(i).name);
                if (text.isNull()) {
                    // Absent means null, except in a change row where it
                    // means "unchanged".
                    continue;
                }
                row[to] = valueFromText(m_fields.at(to), text.toString());
            }
            m_rows.append(Row{row});
        }
    }

    if (!sawRoot || (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)) {
        *corrupt = true;
        return false;
    }
    if (!xml.hasError() && !sawRowData) {
        // A whole document without a table in it.
        *corrupt = true;
        return false;
    }
    finishFields();
    if (xml.hasError())
        return false;

    // The file may be appended to in place only when it is in exactly the
    // layout this table writes.
    QByteArray end = data.right(kTail.size() + 8);
    while (!end.isEmpty() && (end.back() == '\n' || end.back() == '\r' || end.back() == ' '))
        end.chop(1);
    m_diskLayoutOk = utf8 && !rowState && fileFields == m_fields && end.endsWith(kTail);
    return true;
}

namespace {

// Length of the UTF-8 sequence at p (lead byte >= 0x80), 0 when it is not
// valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
int utf8Length(const char *p, const char *end)
{
    const auto c = static_cast<unsigned char>(p[0]);
    int n = 0;
    char32_t cp = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        const auto b = static_cast<unsigned char>(p[i]);
        if ((b & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (b & 0x3F);
    }
    if (n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)))
        return 0;
    if (n == 4 && (cp < 0x10000 || cp > 0x10FFFF))
        return 0;
    return n;
}

// The character references this table's writer produces.
char entityChar(QByteArrayView entity)
{
    if (entity == "amp")
        return '&';
    if (entity == "lt")
        return '<';
    if (entity == "gt")
        return '>';
    if (entity == "quot")
        return '"';
    if (entity == "apos")
        return '\'';
    if (entity == "#9")
        return '\t';
    if (entity == "#10")
        return '\n';
    if (entity == "#13")
        return '\r';
    return 0;
}

// A character reference of any writer: the named ones and &#N; / &#xN; of
// a character XML allows. Appends its UTF-8 bytes to out (when given).
bool appendEntity(QByteArrayView entity, QByteArray *out)
{
    if (const char c = entityChar(entity)) {
        if (out)
            *out += c;
        return true;
    }
    if (entity.size() < 2 || entity.at(0) != '#' || entity.size() > 9)
        return false;
    const bool hex = entity.at(1) == 'x';
    bool ok = false;
    const uint cp = QByteArray(entity.sliced(hex ? 2 : 1).data(), entity.size() - (hex ? 2 : 1)).toUInt(&ok, hex ? 16 : 10);
    if (!ok || !(cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
                 || (cp >= 0x10000 && cp <= 0x10FFFF)))
        return false;
    if (out) {
        const char32_t c = cp;
        *out += QString::fromUcs4(&c, 1).toUtf8();
    }
    return true;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// One "<ROW .../>" line of the own layout at p, checked as strictly as the
// XML reader would (UTF-8, no '<' or raw control characters in values, each
// field at most once). With out, the values are decoded into it.
bool LocalTable::scanRow(const char *&p, const char *end, Values *out) const
{
    // Another writer's rows (m_rawTolerant) may spread over lines, space
    // their attributes as they like, quote with ' and carry numeric
    // references and attributes of no field; a change-log row (RowState) is
    // left to the XML reader.
    const bool tolerant = m_rawTolerant;
    auto startsWith = [&p, end](QByteArrayView s) { return end - p >= s.size() && QByteArrayView(p, s.size()) == s; };
    if (!startsWith("<ROW"))
        return false;
    p += 4;
    if (tolerant && p < end && !isSpace(*p) && *p != '/')
        return false;
    const int fieldCount = int(m_rawNames.size());
    if (out)
        *out = Values(fieldCount);
    quint64 seen = 0;
    int next = 0;
    for (;;) {
        if (tolerant) {
            while (p < end && isSpace(*p))
                ++p;
            if (startsWith("/>")) {
                p += 2;
                return true;
            }
        } else {
            if (startsWith("/>\n")) {
                p += 3;
                return true;
            }
            if (p == end || *p != ' ')
                return false;
            ++p;
        }
        const char *nameStart = p;
        while (p < end && *p != '=' && !isSpace(*p) && *p != '"' && *p != '\'' && *p != '<' && *p != '/')
            ++p;
        const QByteArrayView name(nameStart, p - nameStart);
        if (name.isEmpty())
            return false;
        if (tolerant) {
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || *p != '=')
                return false;
            ++p;
            while (p < end && isSpace(*p))
                ++p;
            if (p == end || (*p != '"' && *p != '\''))
                return false;
        } else if (end - p < 2 || p[0] != '=' || p[1] != '"') {
            return false;
        } else {
            ++p;
        }
        const char quote = *p;
        ++p;
        // Rows written here hold their fields in declared order: the next
        // field is tried first.
        int index = -1;
        if (next < fieldCount && m_rawNames.at(next) == name) {
            index = next;
        } else {
            for (int i = 0; i < fieldCount; ++i) {
                if (m_rawNames.at(i) == name) {
                    index = i;
                    break;
                }
            }
        }
        if (index < 0 && (!tolerant || name.compare("RowState", Qt::CaseInsensitive) == 0))
            return false;
        if (index >= 0) {
            if (seen & (quint64(1) << index))
                return false;
            seen |= quint64(1) << index;
            next = index + 1;
        }

        const char *valueStart = p;
        bool references = false;
        for (;;) {
            if (p == end)
                return false;
            const auto c = static_cast<unsigned char>(*p);
            if (c == static_cast<unsigned char>(quote))
                break;
            if (c < 0x20 || c == '<')
                return false; // not well-formed, or normalised by a real parser
            if (c == '&') {
                const char *semi = p + 1;
                while (semi < end && semi - p < 11 && *semi != ';')
                    ++semi;
                if (semi == end || *semi != ';')
                    return false;
                const QByteArrayView entity(p + 1, semi - p - 1);
                if (tolerant ? !appendEntity(entity, nullptr) : !entityChar(entity))
                    return false;
                references = true;
                p = semi + 1;
            } else if (c < 0x80) {
                ++p;
            } else {
                const int n = utf8Length(p, end);
                if (n == 0)
                    return false;
                p += n;
            }
        }
        if (out && index >= 0) {
            QByteArray bytes;
            if (!references) {
                bytes = QByteArray(valueStart, p - valueStart);
            } else {
                for (const char *q = valueStart; q < p; ++q) {
                    if (*q != '&') {
                        bytes += *q;
                        continue;
                    }
                    const char *semi = q + 1;
                    while (*semi != ';')
                        ++semi;
                    appendEntity(QByteArrayView(q + 1, semi - q - 1), &bytes);
                    q = semi;
                }
            }
            (*out)[index] = valueFromText(m_fields.at(index), QString::fromUtf8(bytes));
        }
        ++p; // closing quote
    }
}

const LocalTable::Values &LocalTable::valuesAt(int row) const
{
    Row &r = m_rows[row];
    if (r.raw >= 0) {
        const qsizetype available = rawAvailable();
        if (r.raw < available) {
            // The line was checked when the file was opened; a file changed
            // since by another program leaves what could be read.
            const char *p = m_raw.constData() + r.raw;
            scanRow(p, m_raw.constData() + available, &r.values);
        } else {
            r.values = Values(m_fields.size());
        }
        r.raw = -1;
    }
    return r.values;
}

// How much of m_raw can be read. A mapped file cut short in place by another
// program since it was opened ends early: touching the pages past its new end
// would kill the process, so the rows there are given up instead.
qsizetype LocalTable::rawAvailable() const
{
    if (!m_rawFile.isOpen())
        return m_raw.size();
    return qsizetype(std::clamp<qint64>(m_rawFile.size(), 0, m_raw.size()));
}

void LocalTable::releaseRaw()
{
    m_raw.clear();
    m_rawFile.close(); // unmaps
}

// The file as this table writes it, read without the general XML reader,
// which is too slow for a start-up with a long log.xml: the exact header,
// then one "<ROW .../>" per line, then the tail. The rows are checked here
// and decoded when first used. Anything else (another writer's layout, a
// file cut short, a reference this writer never produces) returns false and
// leaves the file to readFile().
bool LocalTable::readOwnLayout(const QByteArray &data)
{
    static const QByteArray head = QByteArrayLiteral(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\n");
    static const QByteArray rowData = QByteArrayLiteral("</FIELDS><PARAMS/></METADATA><ROWDATA>\n");
    qsizetype rowsStart = -1;
    if (data.startsWith(head)) {
        const qsizetype at = data.indexOf(rowData, head.size());
        if (at >= 0)
            rowsStart = at + rowData.size();
    }
    // Another writer's layout (the earlier Windows program's files among
    // them) is scanned as tolerantly as the XML reader would read it, when
    // it is UTF-8; the next write puts it into this table's own layout.
    const bool own = rowsStart >= 0;
    if (!own) {
        static const QByteArray rowDataTag = QByteArrayLiteral("<ROWDATA>");
        const qsizetype at = data.indexOf(rowDataTag);
        if (at < 0)
            return false;
        rowsStart = at + rowDataTag.size();
        const QByteArray header = data.left(rowsStart);
        if (declaresEncoding(header)) {
            const qsizetype close = header.indexOf("?>");
            const QByteArray declaration = header.left(close).toLower();
            if (!declaration.contains("\"utf-8\"") && !declaration.contains("'utf-8'"))
                return false;
        } else if (!header.isValidUtf8()) {
            return false;
        }
    }
    m_rawTolerant = !own;

    auto fail = [this] {
        m_fields = m_declared;
        m_rows.clear();
        m_params.clear();
        m_rawNames.clear();
        m_diskLayoutOk = false;
        m_rawTolerant = false;
        return false;
    };

    // The metadata goes through the XML reader: a document of the header alone.
    bool corrupt = false;
    const bool headerOk = readFile(data.left(rowsStart) + kTail, &corrupt);
    if (!headerOk || corrupt || (own && !m_diskLayoutOk) || m_fields.size() > 64)
        return fail();
    if (!own)
        m_diskLayoutOk = false;
    for (const LocalField &f : std::as_const(m_fields))
        m_rawNames.append(f.name.toUtf8());

    const char *const base = data.constData();
    const char *const end = base + data.size();
    const char *p = base + rowsStart;
    QList<Row> rows;
    // One row per line: counting the lines first spares a long log the
    // copies of a growing list.
    qsizetype lines = 0;
    for (const char *q = p; (q = static_cast<const char *>(std::memchr(q, '\n', size_t(end - q)))); ++q)
        ++lines;
    rows.reserve(lines);
    for (;;) {
        if (!own) {
            while (p < end && isSpace(*p))
                ++p;
            if (end - p >= 10 && QByteArrayView(p, 10) == "</ROWDATA>") {
                p += 10;
                while (p < end && isSpace(*p))
                    ++p;
                if (end - p < 13 || QByteArrayView(p, 13) != "</DATAPACKET>")
                    return fail();
                p += 13;
                while (p < end && isSpace(*p))
                    ++p;
                if (p != end)
                    return fail();
                break;
            }
        } else if (end - p >= kTail.size() && QByteArrayView(p, kTail.size()) == kTail) {
            p += kTail.size();
            while (p < end && (*p == '\n' || *p == '\r' || *p == ' ' || *p == '\t'))
                ++p;
            if (p != end)
                return fail();
            break;
        }
        const char *line = p;
        if (!scanRow(p, end, nullptr))
            return fail();
        rows.append(Row{{}, line - base});
    }
    m_rows = std::move(rows);
    m_raw = data;
    return true;
}

bool LocalTable::create()
{
    unsetError();
    Q_EMIT aboutToReset();
    resetState();
    m_fields = m_declared;
    m_needWholeWrite = true;
    m_state = Browse;
    Q_EMIT resetDone();
    return true;
}

bool LocalTable::close()
{
    if (!isOpen())
        return true;
    if (m_state == Edit || m_state == Insert)
        post();
    if (!flush())
        return false;
    Q_EMIT aboutToReset();
    resetState();
    m_state = Inactive;
    Q_EMIT resetDone();
    return true;
}

bool LocalTable::flush()
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    if (m_state == Edit || m_state == Insert) {
        if (!post())
            return false;
    }
    if (!isModified())
        return true;
    unsetError();
    if (m_fileName.isEmpty()) {
        setError(WriteError, tr("The table has no file name"));
        return false;
    }
    if (refuseReadOnly(m_fileName))
        return false;
    if (m_tailAppend && !m_needWholeWrite && m_diskLayoutOk && m_diskRows <= m_rows.size()) {
        if (tailWrite() == TailResult::Written)
            return true;
    }
    return wholeWrite();
}

bool LocalTable::refuseReadOnly(const QString &fileName)
{
    // A file without write permission is one the user wants kept as it is;
    // the owner's bits are tested (not access()), so this holds for root too.
    const QFileInfo info(fileName);
    if (info.exists() && info.isFile()
        && !(info.permissions() & (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther))) {
        setError(WriteError, tr("Cannot write %1: the file is read-only").arg(QDir::toNativeSeparators(fileName)));
        return true;
    }
    return false;
}

LocalTable::TailResult LocalTable::tailWrite()
{
    QFile file(m_fileName);
    // ReadWrite would create a file that is gone; that is a whole write.
    // Unbuffered, so that a full disk shows in the write and not in a
    // flush after it.
    if (!file.exists() || !file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return TailResult::Fallback;
    const qint64 size = file.size();
    if (size != m_diskSize || size < kTail.size() + 1)
        return TailResult::Fallback;
    const qint64 window = std::min<qint64>(size, kTail.size() + 16);
    if (!file.seek(size - window))
        return TailResult::Fallback;
    const QByteArray last = file.read(window);
    if (last.size() != window)
        return TailResult::Fallback;
    QByteArray end = last;
    qint64 trailing = 0;
    while (!end.isEmpty() && (end.back() == '\n' || end.back() == '\r' || end.back() == ' ')) {
        end.chop(1);
        ++trailing;
    }
    // The tail must be there and start a line of its own.
    if (!end.endsWith(kTail) || end.size() < kTail.size() + 1 || end.at(end.size() - kTail.size() - 1) != '\n')
        return TailResult::Fallback;
    const qint64 tailPos = size - trailing - kTail.size();
    const QByteArray oldTail = last.right(size - tailPos);

    QByteArray bytes;
    for (int i = m_diskRows; i < m_rows.size(); ++i)
        bytes += rowBytes(valuesAt(i));
    bytes += kTail;
    bytes += '\n';
    if (!file.seek(tailPos) || !DurableWrite::writeAll(file, bytes) || !DurableWrite::syncFile(file)) {
        // Put the old tail back over what was written (room the file had
        // before, so no new block is needed) and cut what grew past it; the
        // file is then the one last written, and a whole write tries (and
        // reports) instead. Only a file that could not be mended is left to
        // whole writes for good.
        const bool mended = file.seek(tailPos) && DurableWrite::writeAll(file, oldTail) && file.resize(size)
                            && DurableWrite::syncFile(file);
        file.close();
        if (!mended)
            m_diskLayoutOk = false;
        return TailResult::Fallback;
    }
    file.close();
    m_diskRows = int(m_rows.size());
    m_diskSize = tailPos + bytes.size();
    return TailResult::Written;
}

bool LocalTable::wholeWrite()
{
    QList<qsizetype> rawAt;
    const QByteArray bytes = tableBytes(&rawAt);
    // The rows not yet read now read from the new image, and the old file is
    // let go before it is replaced (Windows does not replace a mapped file).
    for (int i = 0; i < m_rows.size(); ++i)
        m_rows[i].raw = rawAt.at(i);
    m_rawFile.close();
    m_raw = bytes;
    QString why;
    if (!DurableWrite::writeFile(m_fileName, bytes, &why, m_permissions)) {
        setError(WriteError, tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(m_fileName), why));
        return false;
    }
    m_diskLayoutOk = true;
    m_diskRows = int(m_rows.size());
    m_diskSize = bytes.size();
    m_needWholeWrite = false;
    return true;
}

bool LocalTable::saveCopy(const QString &fileName)
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    if (refuseReadOnly(fileName))
        return false;
    QString why;
    if (!DurableWrite::writeFile(fileName, tableBytes(), &why, m_permissions)) {
        setError(WriteError, tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(fileName), why));
        return false;
    }
    return true;
}

QByteArray LocalTable::headerBytes() const
{
    QString out = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                                 "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>\n");
    for (const LocalField &f : m_fields) {
        out += QLatin1String("<FIELD attrname=\"");
        appendEscaped(out, f.name);
        out += QLatin1String("\" fieldtype=\"");
        out += typeName(f.type);
        out += QLatin1Char('"');
        if (f.type == LocalField::Binary)
            out += QLatin1String(" SUBTYPE=\"Binary\"");
        if (f.size > 0 && f.type != LocalField::Integer && f.type != LocalField::DateTime) {
            out += QLatin1String(" WIDTH=\"");
            out += QString::number(f.type == LocalField::WideString ? f.size * 2 : f.size);
            out += QLatin1Char('"');
        }
        out += QLatin1String("/>\n");
    }
    out += QLatin1String("</FIELDS><PARAMS");
    for (const auto &[name, value] : m_params) {
        out += QLatin1Char(' ') + name + QLatin1String("=\"");
        appendEscaped(out, value);
        out += QLatin1Char('"');
    }
    out += QLatin1String("/></METADATA><ROWDATA>\n");
    return out.toUtf8();
}

QByteArray LocalTable::rowBytes(const Values &row) const
{
    QString out = QStringLiteral("<ROW");
    for (int i = 0; i < m_fields.size() && i < row.size(); ++i) {
        const QVariant &v = row.at(i);
        if (v.isNull())
            continue; // absent attribute = null field
        out += QLatin1Char(' ');
        out += m_fields.at(i).name;
        out += QLatin1String("=\"");
        appendEscaped(out, textFromValue(v));
        out += QLatin1Char('"');
    }
    out += QLatin1String("/>\n");
    return out.toUtf8();
}

// With rawAt, the offset in the image of each row still unread (-1 for the
// others).
QByteArray LocalTable::tableBytes(QList<qsizetype> *rawAt) const
{
    QByteArray bytes = headerBytes();
    bytes.reserve(bytes.size() + m_rows.size() * 160 + kTail.size() + 1);
    const QByteArrayView raw = QByteArrayView(m_raw).first(rawAvailable());
    if (rawAt)
        rawAt->reserve(m_rows.size());
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Rows of another writer's layout are written in this one's.
        if (m_rawTolerant && m_rows.at(i).raw >= 0)
            valuesAt(int(i));
        Row &row = m_rows[i];
        const qsizetype eol = row.raw >= 0 && row.raw < raw.size() ? raw.indexOf('\n', row.raw) : -1;
        if (row.raw >= 0 && eol < 0) {
            // The file it was to come from has changed under us.
            row.values = Values(m_fields.size());
            row.raw = -1;
        }
        if (rawAt)
            rawAt->append(row.raw >= 0 ? bytes.size() : -1);
        if (row.raw >= 0) {
            // Unread since it was loaded: its line goes out as it came in.
            bytes += raw.sliced(row.raw, eol - row.raw + 1);
        } else {
            bytes += rowBytes(row.values);
        }
    }
    bytes += kTail;
    bytes += '\n';
    return bytes;
}

bool LocalTable::isOpen() const
{
    return m_state != Inactive;
}

QString LocalTable::param(const QString &name) const
{
    for (const auto &[key, value] : m_params)
        if (key == name)
            return value;
    return {};
}

bool LocalTable::setParam(const QString &name, const QString &value)
{
    if (!isAttributeName(name))
        return false;
    for (auto &[key, old] : m_params) {
        if (key == name) {
            if (old != value) {
                old = value;
                m_needWholeWrite = true;
            }
            return true;
        }
    }
    m_params.append({name, value});
    m_needWholeWrite = true;
    return true;
}

bool LocalTable::isModified() const
{
    return isOpen() && (m_needWholeWrite || m_rows.size() != m_diskRows || m_state == Edit || m_state == Insert);
}

LocalTable::State LocalTable::state() const
{
    return m_state;
}

int LocalTable::rowCount() const
{
    return int(m_rows.size());
}

void LocalTable::setCurrent(int row)
{
    if (row == m_pos)
        return;
    m_pos = row;
    Q_EMIT currentRowChanged(recNo());
}

bool LocalTable::first()
{
    if (!isOpen())
        return false;
    if (m_state == Edit || m_state == Insert)
        post();
    setCurrent(m_rows.isEmpty() ? -1 : 0);
    return !m_rows.isEmpty();
}

bool LocalTable::next()
{
    if (!isOpen() || m_rows.isEmpty())
        return false;
    if (m_state == Edit || m_state == Insert)
        post();
    if (m_pos + 1 >= m_rows.size()) {
        setCurrent(int(m_rows.size())); // past the last row: eof()
        return false;
    }
    setCurrent(m_pos + 1);
    return true;
}

bool LocalTable::last()
{
    if (!isOpen())
        return false;
    if (m_state == Edit || m_state == Insert)
        post();
    setCurrent(m_rows.isEmpty() ? -1 : int(m_rows.size()) - 1);
    return !m_rows.isEmpty();
}

bool LocalTable::seek(int row)
{
    if (!isOpen() || row < 0 || row >= m_rows.size())
        return false;
    if (m_state == Edit || m_state == Insert)
        post();
    setCurrent(row);
    return true;
}

bool LocalTable::eof() const
{
    return m_rows.isEmpty() || m_pos < 0 || m_pos >= m_rows.size();
}

int LocalTable::recNo() const
{
    return (m_pos >= 0 && m_pos < m_rows.size()) ? m_pos : -1;
}

QVariant LocalTable::value(int field) const
{
    if (field < 0 || field >= m_fields.size())
        return {};
    if (m_state == Edit || m_state == Insert)
        return m_buffer.value(field);
    if (eof())
        return {};
    return valuesAt(m_pos).value(field);
}

QVariant LocalTable::value(const QString &field) const
{
    return value(fieldIndex(field));
}

QVariant LocalTable::valueAt(int row, int field) const
{
    if (row < 0 || row >= m_rows.size() || field < 0 || field >= m_fields.size())
        return {};
    return valuesAt(row).value(field);
}

QVariant LocalTable::convertIn(int field, const QVariant &value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    const LocalField &f = m_fields.at(field);
    switch (f.type) {
    case LocalField::String:
    case LocalField::WideString: {
        // Empty text is stored as null, an absent attribute in the file.
        const QString text = textFromValue(value);
        return text.isEmpty() ? QVariant() : QVariant(cutToSize(text, f.size));
    }
    case LocalField::Integer: {
        bool ok = false;
        const qlonglong v = value.toLongLong(&ok);
        return ok ? QVariant(v) : QVariant(value.toString());
    }
    case LocalField::DateTime:
        if (value.typeId() == QMetaType::QDateTime)
            return value;
        if (value.typeId() == QMetaType::QDate)
            return QDateTime(value.toDate(), QTime(0, 0));
        return valueFromText(f, value.toString());
    case LocalField::Binary:
        return value.toByteArray();
    }
    return value;
}

bool LocalTable::setValue(int field, const QVariant &value)
{
    if (field < 0 || field >= m_fields.size()) {
        setError(FieldError, tr("No field %1").arg(field));
        return false;
    }
    if (m_state != Edit && m_state != Insert) {
        setError(StateError, tr("The table is not in append or edit mode"));
        return false;
    }
    m_buffer[field] = convertIn(field, value);
    return true;
}

bool LocalTable::setValue(const QString &field, const QVariant &value)
{
    const int index = fieldIndex(field);
    if (index < 0) {
        setError(FieldError, tr("No field %1").arg(field));
        return false;
    }
    return setValue(index, value);
}

bool LocalTable::append()
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    if (m_state == Edit || m_state == Insert) {
        if (!post())
            return false;
    }
    m_buffer = Values(m_fields.size());
    m_state = Insert;
    return true;
}

bool LocalTable::edit()
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    if (m_state == Edit || m_state == Insert)
        return true;
    if (eof()) {
        setError(StateError, tr("There is no current row to edit"));
        return false;
    }
    m_buffer = valuesAt(m_pos);
    m_state = Edit;
    return true;
}

bool LocalTable::post()
{
    if (m_state == Insert) {
        const int row = int(m_rows.size());
        Q_EMIT aboutToInsertRow(row);
        m_rows.append(Row{m_buffer});
        m_buffer.clear();
        m_state = Browse;
        Q_EMIT rowInserted(row);
        setCurrent(row);
        return true;
    }
    if (m_state == Edit) {
        m_rows[m_pos] = Row{m_buffer};
        m_buffer.clear();
        m_state = Browse;
        if (m_pos < m_diskRows)
            m_needWholeWrite = true;
        Q_EMIT rowChanged(m_pos);
        return true;
    }
    setError(StateError, tr("The table is not in append or edit mode"));
    return false;
}

void LocalTable::cancel()
{
    if (m_state == Edit || m_state == Insert) {
        m_buffer.clear();
        m_state = Browse;
    }
}

bool LocalTable::remove()
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    if (m_state == Insert) {
        cancel();
        return true;
    }
    cancel();
    if (eof()) {
        setError(StateError, tr("There is no current row to delete"));
        return false;
    }
    const int row = m_pos;
    Q_EMIT aboutToRemoveRow(row);
    m_rows.removeAt(row);
    if (row < m_diskRows)
        m_needWholeWrite = true;
    Q_EMIT rowRemoved(row);
    // The cursor stays on the row that took the deleted one's place.
    m_pos = -2;
    setCurrent(m_rows.isEmpty() ? -1 : std::min(row, int(m_rows.size()) - 1));
    return true;
}

bool LocalTable::clear()
{
    if (!isOpen()) {
        setError(NotOpenError, tr("The table is not open"));
        return false;
    }
    cancel();
    Q_EMIT aboutToReset();
    m_rows.clear();
    releaseRaw();
    m_pos = -1;
    m_needWholeWrite = true;
    Q_EMIT resetDone();
    return true;
}

bool LocalTable::appendRow(const QStringList &values)
{
    if (!append())
        return false;
    for (int i = 0; i < values.size() && i < m_fields.size(); ++i)
        m_buffer[i] = convertIn(i, values.at(i));
    return post();
}

LocalTable::TableError LocalTable::error() const
{
    return m_error;
}

QString LocalTable::errorString() const
{
    return m_errorString;
}

QString LocalTable::setAsideFileName() const
{
    return m_setAside;
}

void LocalTable::setError(TableError error, const QString &text)
{
    m_error = error;
    m_errorString = text;
    Q_EMIT errorOccurred(error);
}

void LocalTable::unsetError()
{
    m_error = NoError;
    m_errorString.clear();
}
