#include "MessageStates.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using State = MessageStates::State;

class tst_MessageStates : public QObject
{
    Q_OBJECT
private slots:
    void course();
    void delivered_data();
    void delivered();
    void unknownIdsIgnored();
    void confirmedNotTakenBack();
    void survivesRestart();
    void modemOfTheLastLine_data();
    void modemOfTheLastLine();
    void unreadableFileSetAside();
    void capDropsOldestFinishedInBatches();
};

void tst_MessageStates::course()
{
    MessageStates s;
    QSignalSpy spy(&s, &MessageStates::stateChanged);
    s.add(QStringLiteral("a"), QStringLiteral("+79160000001"));
    QCOMPARE(s.message(QStringLiteral("a"))->state, State::Queued);
    s.setSending(QStringLiteral("a"));
    s.setFailed(QStringLiteral("a"));
    QCOMPARE(s.message(QStringLiteral("a"))->state, State::Failed);
    QVERIFY(!s.message(QStringLiteral("a"))->reference);
    // The unsent queue's retry sends it.
    s.setSending(QStringLiteral("a"));
    s.setSent(QStringLiteral("a"), 17);
    const auto m = s.message(QStringLiteral("a"));
    QCOMPARE(m->state, State::Sent);
    QCOMPARE(m->reference, std::optional<int>(17));
    QCOMPARE(m->number, QStringLiteral("+79160000001"));
    QList<State> states;
    for (const auto &args : spy)
        states << args.at(1).value<State>();
    QCOMPARE(states, (QList<State>{State::Queued, State::Sending, State::Failed, State::Sending, State::Sent}));
    QCOMPARE(s.count(State::Sent), 1);
}

void tst_MessageStates::delivered_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<QString>("name");
    QTest::newRow("delivered") << true << QStringLiteral("delivered");
    QTest::newRow("not delivered") << false << QStringLiteral("not_delivered");
}

void tst_MessageStates::delivered()
{
    QFETCH(bool, delivered);
    QFETCH(QString, name);
    MessageStates s;
    s.add(QStringLiteral("a"), QStringLiteral("1"));
    s.setSent(QStringLiteral("a"), 5);
    s.setDelivered(QStringLiteral("a"), delivered);
    const auto m = s.message(QStringLiteral("a"));
    QCOMPARE(MessageStates::stateName(m->state), name);
    QCOMPARE(m->reference, std::optional<int>(5));
}

void tst_MessageStates::unknownIdsIgnored()
{
    // Files from the folder go the same way under their file names.
    MessageStates s;
    s.setSending(QStringLiteral("x.sms"));
    s.setSent(QStringLiteral("x.sms"), 1);
    s.setDelivered(QStringLiteral("x.sms"), true);
    QCOMPARE(s.size(), 0);
    QVERIFY(!s.message(QStringLiteral("x.sms")));
}

void tst_MessageStates::confirmedNotTakenBack()
{
    // A late confirmation of the first try, then the second try's end.
    MessageStates s;
    s.add(QStringLiteral("a"), QStringLiteral("1"));
    s.setSent(QStringLiteral("a"), 3);
    s.setFailed(QStringLiteral("a"));
    s.setSending(QStringLiteral("a"));
    QCOMPARE(s.message(QStringLiteral("a"))->state, State::Sent);
}

void tst_MessageStates::survivesRestart()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("apimessages.json"));
    {
        MessageStates s;
        s.setFileName(file);
        QVERIFY(s.load());
        s.add(QStringLiteral("sent"), QStringLiteral("+1"));
        s.setSent(QStringLiteral("sent"), 42);
        s.add(QStringLiteral("delivered"), QStringLiteral("+2"));
        s.setSent(QStringLiteral("delivered"), 43);
        s.setDelivered(QStringLiteral("delivered"), true);
        s.add(QStringLiteral("queued"), QStringLiteral("+3"));
        s.add(QStringLiteral("sending"), QStringLiteral("+4"));
        s.setSending(QStringLiteral("sending"));
        // Written by the timer shortly after the changes.
        QTRY_VERIFY(QFile::exists(file));
        s.add(QStringLiteral("last"), QStringLiteral("+5"));
        // ... and the rest when the store goes away.
    }
    QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    MessageStates s;
    s.setFileName(file);
    QVERIFY(s.load());
    QCOMPARE(s.size(), 5);
    QCOMPARE(s.message(QStringLiteral("sent"))->state, State::Sent);
    QCOMPARE(s.message(QStringLiteral("sent"))->reference, std::optional<int>(42));
    QCOMPARE(s.message(QStringLiteral("delivered"))->state, State::Delivered);
    // Left unsent by the earlier run: the send journal filed them in the
    // unsent queue at this start.
    QCOMPARE(s.message(QStringLiteral("queued"))->state, State::Failed);
    QCOMPARE(s.message(QStringLiteral("sending"))->state, State::Failed);
    QCOMPARE(s.message(QStringLiteral("last"))->state, State::Failed);
    QCOMPARE(s.message(QStringLiteral("last"))->number, QStringLiteral("+5"));
    QVERIFY(s.message(QStringLiteral("last"))->updated.isValid());
}

void tst_MessageStates::modemOfTheLastLine_data()
{
    QTest::addColumn<QStringList>("course"); // each step: state:line ("" for none)
    QTest::addColumn<QString>("modem");
    QTest::newRow("queued: none") << QStringList{} << QString();
    QTest::newRow("sending") << QStringList{"sending:GSM2"} << QStringLiteral("GSM2");
    QTest::newRow("sent") << QStringList{"sending:GSM2", "sent:GSM2"} << QStringLiteral("GSM2");
    // Failed on one line, sent by the unsent queue's retry on another.
    QTest::newRow("failed, then sent elsewhere")
        << QStringList{"sending:GSM2", "failed:GSM2", "sending:GSM1", "sent:GSM1"} << QStringLiteral("GSM1");
    // A notice that names no line keeps the one known.
    QTest::newRow("sent without a line") << QStringList{"sending:GSM3", "sent:"} << QStringLiteral("GSM3");
    QTest::newRow("failed") << QStringList{"sending:Main", "failed:Main"} << QStringLiteral("Main");
}

// The line that took a message, kept with its state and across a restart.
void tst_MessageStates::modemOfTheLastLine()
{
    QFETCH(QStringList, course);
    QFETCH(QString, modem);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("apimessages.json"));
    {
        MessageStates s;
        s.setFileName(file);
        QVERIFY(s.load());
        s.add(QStringLiteral("a"), QStringLiteral("+1"));
        for (const QString &step : std::as_const(course)) {
            const QString state = step.section(u':', 0, 0);
            const QString line = step.section(u':', 1);
            if (state == QLatin1String("sending"))
                s.setSending(QStringLiteral("a"), line);
            else if (state == QLatin1String("sent"))
                s.setSent(QStringLiteral("a"), 7, line);
            else
                s.setFailed(QStringLiteral("a"), line);
        }
        QCOMPARE(s.message(QStringLiteral("a"))->modem, modem);
        // A message of its own keeps none.
        s.add(QStringLiteral("b"), QStringLiteral("+2"));
        QVERIFY(s.message(QStringLiteral("b"))->modem.isEmpty());
    }
    MessageStates s;
    s.setFileName(file);
    QVERIFY(s.load());
    QCOMPARE(s.message(QStringLiteral("a"))->modem, modem);
    QVERIFY(s.message(QStringLiteral("b"))->modem.isEmpty());
}

void tst_MessageStates::unreadableFileSetAside()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("apimessages.json"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("{\"messages\": [");
    f.close();
    MessageStates s;
    s.setFileName(file);
    QVERIFY(!s.load());
    QVERIFY(!s.errorString().isEmpty());
    QVERIFY(!QFile::exists(file));
    QVERIFY(QFile::exists(file + QStringLiteral(".bad1")));
    QCOMPARE(s.size(), 0);
}

// At the cap the oldest finished states go a batch at a time (a store at
// its cap does not sort itself again for every new message); messages not
// yet finished are never dropped.
void tst_MessageStates::capDropsOldestFinishedInBatches()
{
    MessageStates s;
    constexpr int kQueued = 50;
    for (int i = 0; i < MessageStates::MaxMessages; ++i) {
        const QString id = QStringLiteral("m%1").arg(i);
        s.add(id, QStringLiteral("+7916%1").arg(i));
        if (i >= kQueued)
            s.setSent(id, i % 256);
    }
    QCOMPARE(s.size(), MessageStates::MaxMessages);
    s.add(QStringLiteral("one more"), QStringLiteral("+1"));
    QCOMPARE(s.size(), MessageStates::MaxMessages - MessageStates::PruneBatch);
    for (int i = 0; i < kQueued; ++i)
        QVERIFY(s.contains(QStringLiteral("m%1").arg(i)));
    // The oldest sent ones went, the newer stayed.
    QVERIFY(!s.contains(QStringLiteral("m%1").arg(kQueued)));
    QVERIFY(!s.contains(QStringLiteral("m%1").arg(kQueued + MessageStates::PruneBatch)));
    QVERIFY(s.contains(QStringLiteral("m%1").arg(kQueued + MessageStates::PruneBatch + 1)));
    QCOMPARE(s.count(State::Queued), kQueued + 1);
    QCOMPARE(s.count(State::Sent), MessageStates::MaxMessages - MessageStates::PruneBatch - kQueued - 1);
    // The batch's room takes the next messages without dropping any.
    for (int i = 0; i < MessageStates::PruneBatch; ++i)
        s.add(QStringLiteral("n%1").arg(i), QStringLiteral("+2"));
    QCOMPARE(s.size(), MessageStates::MaxMessages);
    QVERIFY(s.contains(QStringLiteral("m%1").arg(kQueued + MessageStates::PruneBatch + 1)));
}

QTEST_GUILESS_MAIN(tst_MessageStates)
#include "tst_MessageStates.moc"
