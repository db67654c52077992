#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// utils.ini as a test prepares it: sections and keys in the order first
// given (a key given again keeps its place and takes the new value), lines
// ended by CR LF as the program writes them, flags as the program keeps
// them (-1 on, 0 off), and the file its owner's only, as the program leaves
// it, so that a start-up finds nothing to tighten.
class UtilsIni
{
public:
    UtilsIni &setText(const QString &section, const QString &key, const QString &value);
    UtilsIni &setFlag(const QString &section, const QString &key, bool on);
    UtilsIni &setNumber(const QString &section, const QString &key, qint64 value);

    // The file's bytes.
    QByteArray text() const;
    // Writes folder/utils.ini, replacing what was there.
    bool write(const QString &folder);
    QString errorString() const { return m_errorString; }

    static QString pathIn(const QString &folder);

private:
    struct Section
    {
        QString name;
        QList<QPair<QString, QString>> keys;
    };
    QList<Section> m_sections;
    QString m_errorString;
};
