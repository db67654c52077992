/*
 * Cuts a connection string into key/value parts in one pass and answers lookups from them. Each
 * part also records where its raw value lies in the text, which lets masked() overwrite it in
 * place and leave the rest of the string as it was written.
 */
#include "ConnectionString.h"

ConnectionString::ConnectionString(const QString &text)
    : m_parts(split(text))
{
    if (m_parts.isEmpty())
        m_bare = text.trimmed();
}

QList<ConnectionString::Part> ConnectionString::split(const QString &text)
{
    QList<Part> parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i);
        // In "abc;Key=1" the first "=" is at 7 and the first ";" at 3, so the scan resumes at 4.
        if (eq < 0 || (semi >= 0 && semi < eq)) {
            // A piece without "=": nothing to read, skip to the next one.
            if (semi < 0)
                break;
            i = semi + 1;
            continue;
        }
        Part part;
        part.key = text.mid(i, eq - i).trimmed();
        qsizetype start = eq + 1;
        // Blanks are passed over first so that a brace after them is still seen as the opening
        // one.
        while (start < n && text.at(start) == QLatin1Char(' '))
            ++start;
        qsizetype end;
        if (start < n && text.at(start) == QLatin1Char('{')) {
            const qsizetype close = text.indexOf(QLatin1Char('}'), start + 1);
            // An unclosed brace takes the rest of the text as the value.
            end = close < 0 ? n : close + 1;
            part.value = text.mid(start + 1, (close < 0 ? n : close) - start - 1);
        } else {
            const qsizetype s = text.indexOf(QLatin1Char(';'), start);
            end = s < 0 ? n : s;
            part.value = text.mid(start, end - start).trimmed();
        }
        // The range covers the raw value with its braces, while value has them removed. In
        // "Server=a;Pwd={x;y}" the second part has value "x;y", start 13 and length 5.
        part.valueStart = start;
        part.valueLength = end - start;
        parts.append(part);
        // Searching from the value's end keeps a ";" inside braces from splitting the part.
        const qsizetype next = text.indexOf(QLatin1Char(';'), end);
        if (next < 0)
            break;
        i = next + 1;
    }
    return parts;
}

QString ConnectionString::value(const QStringList &keys) const
{
    // The order of keys outranks the order in the text. Empty values are passed over, so
    // contains() can be true where this returns nothing.
    for (const QString &key : keys) {
        for (const Part &p : m_parts) {
            if (p.key.compare(key, Qt::CaseInsensitive) == 0 && !p.value.isEmpty())
                return p.value;
        }
    }
    return {};
}

bool ConnectionString::contains(const QStringList &keys) const
{
    for (const Part &p : m_parts) {
        for (const QString &key : keys) {
            if (p.key.compare(key, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

QString ConnectionString::bareValue() const
{
    return m_bare;
}

const QStringList &ConnectionString::passwordKeys()
{
    static const QStringList keys{QStringLiteral("Password"), QStringLiteral("PWD"), QStringLiteral("Pass")};
    return keys;
}

QString ConnectionString::masked(const QString &text)
{
    QString out = text;
    const QList<Part> parts = split(text);
    // From the end, so the offsets of the earlier parts stay valid.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        // An empty value stays visibly empty in the log; "{}" has length 2 and is masked.
        if (it->valueLength == 0 && it->value.isEmpty())
            continue;
        for (const QString &key : passwordKeys()) {
            if (it->key.compare(key, Qt::CaseInsensitive) == 0) {
                out.replace(it->valueStart, it->valueLength, QStringLiteral("***"));
                break;
            }
        }
    }
    return out;
}
