#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// A scripted far end on a real pseudo-terminal: the code under test opens
// slavePath() as its serial device, the peer holds the master side. Each
// line the code sends (ended by CR or by Ctrl-Z) is recorded and, when a rule
// expects it, answered with the rule's bytes, possibly split into chunks that
// arrive separately. The peer can also send on its own and hang up.
//
// The peer runs on the thread that created it, driven by that thread's
// events (the waits of the modem stack run them).
class PtyPeer : public QObject
{
    Q_OBJECT
public:
    explicit PtyPeer(QObject *parent = nullptr);
    ~PtyPeer() override;

    // Opens a new pseudo-terminal (raw mode). False with errorString() set
    // when the system refuses one.
    bool open();
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString errorString() const { return m_error; }

    // When the line `line` (without its terminator) arrives, answer with the
    // chunks, each written separately, `chunkDelayMs` apart. `times` limits
    // how often the rule answers (-1: always). Rules are tried in the order
    // they were added; the first one that still answers wins.
    void expect(const QByteArray &line, const QList<QByteArray> &chunks, int times = -1);
    void expect(const QByteArray &line, const QByteArray &reply, int times = -1)
    {
        expect(line, QList<QByteArray> { reply }, times);
    }
    void clearRules();
    // The pause between the chunks of one answer.
    void setChunkDelay(int ms) { m_chunkDelayMs = ms; }
    // Echo every received byte back first, as a modem in ATE1 does.
    void setEcho(bool on) { m_echo = on; }

    // Writes bytes now, unasked.
    bool send(const QByteArray &bytes);
    // Closes the master side: the device end sees the line hang up.
    void hangUp();

    // Every line received so far, in order, without terminators.
    QList<QByteArray> lines() const { return m_lines; }
    int lineCount(const QByteArray &line) const;
    QByteArray receivedBytes() const { return m_received; }
    // What happened, in order: "> line" for each line received, "< bytes"
    // for each chunk written.
    QList<QByteArray> transcript() const { return m_transcript; }
    void clearReceived();

signals:
    void lineReceived(const QByteArray &line);

private:
    struct Rule
    {
        QByteArray line;
        QList<QByteArray> chunks;
        int times;
    };

    void onReadable();
    void handleLine(const QByteArray &line);
    void writeChunks(const QList<QByteArray> &chunks);
    void closeFds();

    int m_master = -1;
    int m_slaveKeeper = -1;
    QString m_slavePath;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    QList<Rule> m_rules;
    QList<QByteArray> m_lines;
    QByteArray m_partial;
    QByteArray m_received;
    QList<QByteArray> m_transcript;
    int m_chunkDelayMs = 20;
    bool m_echo = false;
};
