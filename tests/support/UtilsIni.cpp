/*
 * Builds the ini text in memory from chained setText() calls, to which setFlag() and setNumber()
 * reduce; write() then saves the bytes that text() gives, in UTF-8, into the folder.
 */
#include "UtilsIni.h"

#include <QDir>
#include <QFile>

#include <algorithm>

UtilsIni &UtilsIni::setText(const QString &section, const QString &key, const QString &value)
{
    auto s = std::find_if(m_sections.begin(), m_sections.end(), [&](const Section &o) { return o.name == section; });
    // Appending can move the list's storage, so s is taken anew from the end.
    if (s == m_sections.end()) {
        m_sections.append({section, {}});
        s = std::prev(m_sections.end());
    }
    auto k = std::find_if(s->keys.begin(), s->keys.end(), [&](const auto &o) { return o.first == key; });
    if (k == s->keys.end())
        s->keys.append({key, value});
    else
        k->second = value;
    return *this;
}

UtilsIni &UtilsIni::setFlag(const QString &section, const QString &key, bool on)
{
    return setText(section, key, on ? QStringLiteral("-1") : QStringLiteral("0"));
}

UtilsIni &UtilsIni::setNumber(const QString &section, const QString &key, qint64 value)
{
    return setText(section, key, QString::number(value));
}

QByteArray UtilsIni::text() const
{
    QByteArray out;
    for (const Section &s : m_sections) {
        out += '[' + s.name.toUtf8() + "]\r\n";
        for (const auto &[key, value] : s.keys)
            out += key.toUtf8() + '=' + value.toUtf8() + "\r\n";
    }
    return out;
}

QString UtilsIni::pathIn(const QString &folder)
{
    return QDir(folder).filePath(QStringLiteral("utils.ini"));
}

// The steps run in this order and stop at the first that fails, which leaves false and a message
// with the file's name. The permissions come before flush(), so that bytes still in the buffer
// reach the file under the narrow mode.
bool UtilsIni::write(const QString &folder)
{
    QFile file(pathIn(folder));
    const QByteArray bytes = text();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || !file.flush()) {
        m_errorString = file.fileName() + QStringLiteral(": ") + file.errorString();
        return false;
    }
    return true;
}
