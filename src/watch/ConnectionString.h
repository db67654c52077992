#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// A connection string of the usual "Key=Value;Key=Value" form (ADO/ODBC
// style). Keys are matched without regard to letter case and blanks around
// them; a value may be wrapped in braces ("Pwd={a;b}") to hold a semicolon.
// A string without any "=" is taken as a bare value (a SQLite file path).
class ConnectionString
{
public:
    ConnectionString() = default;
    explicit ConnectionString(const QString &text);

    // The first non-empty value of any of the keys, or an empty string.
    QString value(const QStringList &keys) const;
    bool contains(const QStringList &keys) const;
    // The whole text when it holds no key at all.
    QString bareValue() const;

    // The text with every password value replaced by "***", for the log and
    // the window.
    static QString masked(const QString &text);

    static const QStringList &passwordKeys();

private:
    struct Part
    {
        QString key;
        QString value;
        qsizetype valueStart = 0;
        qsizetype valueLength = 0;
    };
    static QList<Part> split(const QString &text);

    QList<Part> m_parts;
    QString m_bare;
};
