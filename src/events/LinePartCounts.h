#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class MessageDispatch;
struct OutgoingMessage;

// The SMS parts each modem line sent and failed since start-up, for the
// metrics: a part counts as sent when the modem confirmed it through that
// line; the parts of a message given up on a line (filed as unsent or
// dropped after its tries) that the line did not confirm count as failed.
class LinePartCounts : public QObject
{
    Q_OBJECT
public:
    explicit LinePartCounts(MessageDispatch *dispatch, QObject *parent = nullptr);

    qint64 sent(const QString &line) const { return m_sent.value(line); }
    qint64 failed(const QString &line) const { return m_failed.value(line); }

private:
    void onFailed(const OutgoingMessage &message);

    QHash<QString, qint64> m_sent;
    QHash<QString, qint64> m_failed;
};
