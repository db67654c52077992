#ifndef MODEMSIMPROFILE_H
#define MODEMSIMPROFILE_H

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// A profile of a real modem, read from JSON:
//   {"name": "...", "echo_default": true,
//    "replies": {"AT+CGMI": "\r\nhuawei\r\n\r\nOK\r\n", ...},
//    "cmgs_reply": "\r\n+CMGS: {mr}\r\n\r\nOK\r\n",
//    "unsolicited": ["^BOOT:...", ...]}
// Strings become bytes by their code points (U+0000..U+00FF), so any byte
// can be written as \u00XX.
class ModemSimProfile
{
public:
    bool load(const QString &fileName);
    bool loadFromJson(const QByteArray &json);
    QString errorString() const { return m_errorString; }

    QString name;
    bool hasEchoDefault = false;
    bool echoDefault = true;
    // Command line without its CR, upper case -> exact reply bytes.
    QHash<QByteArray, QByteArray> replies;
    QByteArray cmgsReply;            // empty: the built-in +CMGS answer
    QList<QByteArray> unsolicited;   // sent once each time the port is opened

    // The reply for a command line, or false when the profile has none.
    bool replyFor(const QByteArray &line, QByteArray *reply) const;

private:
    QString m_errorString;
};

#endif // MODEMSIMPROFILE_H
