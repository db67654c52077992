/*
 * Turns a JSON profile into canned modem replies and looks them up by command line. load reads the
 * file and passes its bytes to loadFromJson, which checks the type of each member it uses before
 * storing it. Keys are normalised on loading in the same way as replyFor normalises its argument,
 * so the two must change together. Members are filled one after another, so a false return can
 * leave the profile partly filled, with the reason in errorString.
 */
#include "ModemSimProfile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

bool toBytes(const QString &text, QByteArray *bytes)
{
    bytes->clear();
    for (QChar c : text) {
        if (c.unicode() > 0xFF)
            return false;
        bytes->append(char(c.unicode()));
    }
    return true;
}

} // namespace

bool ModemSimProfile::load(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        m_errorString = QStringLiteral("cannot read profile %1: %2").arg(fileName, file.errorString());
        return false;
    }
    if (!loadFromJson(file.readAll())) {
        // Wraps the message loadFromJson has just set. The two-argument form of arg replaces both
        // markers in one pass, so a "%2" within the file name is not taken for a marker.
        m_errorString = QStringLiteral("profile %1: %2").arg(fileName, m_errorString);
        return false;
    }
    return true;
}

bool ModemSimProfile::loadFromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        m_errorString = QStringLiteral("not valid JSON at offset %1: %2")
                            .arg(parseError.offset)
                            .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        m_errorString = QStringLiteral("the profile must be a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    name = o.value(QStringLiteral("name")).toString();
    const QJsonValue echo = o.value(QStringLiteral("echo_default"));
    // hasEchoDefault is set only when a value is given, so an explicit true can be told apart from
    // the initial true of echoDefault.
    if (!echo.isUndefined() && !echo.isNull()) {
        if (!echo.isBool()) {
            m_errorString = QStringLiteral("\"echo_default\" must be true or false");
            return false;
        }
        hasEchoDefault = true;
        echoDefault = echo.toBool();
    }
    replies.clear();
    const QJsonValue repliesValue = o.value(QStringLiteral("replies"));
    // A null is refused here, unlike for the other optional members. When "replies" is absent,
    // toObject gives an empty object and the loop below does nothing.
    if (!repliesValue.isUndefined() && !repliesValue.isObject()) {
        m_errorString = QStringLiteral("\"replies\" must be an object");
        return false;
    }
    const QJsonObject r = repliesValue.toObject();
    for (auto it = r.begin(); it != r.end(); ++it) {
        QByteArray command, reply;
        if (!it.value().isString() || !toBytes(it.key().trimmed(), &command) || !toBytes(it.value().toString(), &reply)) {
            m_errorString = QStringLiteral("reply for \"%1\" must be a string of code points up to U+00FF").arg(it.key());
            return false;
        }
        // Only the key is folded; the reply keeps its exact bytes. Keys that differ just in case
        // or outer spaces become one entry, and the one visited later replaces the earlier.
        replies.insert(command.toUpper(), reply);
    }
    cmgsReply.clear();
    const QJsonValue cmgs = o.value(QStringLiteral("cmgs_reply"));
    if (!cmgs.isUndefined() && !cmgs.isNull()) {
        if (!cmgs.isString() || !toBytes(cmgs.toString(), &cmgsReply)) {
            m_errorString = QStringLiteral("\"cmgs_reply\" must be a string of code points up to U+00FF");
            return false;
        }
    }
    unsolicited.clear();
    const QJsonValue urcs = o.value(QStringLiteral("unsolicited"));
    if (!urcs.isUndefined() && !urcs.isNull()) {
        if (!urcs.isArray()) {
            m_errorString = QStringLiteral("\"unsolicited\" must be an array of strings");
            return false;
        }
        for (const QJsonValue &v : urcs.toArray()) {
            QByteArray line;
            if (!v.isString() || !toBytes(v.toString(), &line)) {
                m_errorString = QStringLiteral("\"unsolicited\" must be an array of strings");
                return false;
            }
            unsolicited << line;
        }
    }
    return true;
}

// The complete line is the key: " at+cgmi\r" finds "AT+CGMI", but a joined line such as
// "AT+CGMI;+CGMM" needs an entry of its own. On a miss *reply is not touched.
bool ModemSimProfile::replyFor(const QByteArray &line, QByteArray *reply) const
{
    auto it = replies.constFind(line.trimmed().toUpper());
    if (it == replies.constEnd())
        return false;
    *reply = it.value();
    return true;
}
