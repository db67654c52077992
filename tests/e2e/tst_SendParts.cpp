// Long messages against the virtual modem, in-process: a message counts as
// sent only when every part is confirmed, later tries send only the missing
// parts under the same reference, and a confirmation that comes late is
// counted for the message it answers.

#include "GatewayRig.h"
#include "LocalTable.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemSim.h"
#include "MessageDispatch.h"
#include "SendJournal.h"
#include "TmdGsm.h"
#include "UnsentQueue.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Three parts of 7-bit text (153 septets each, TS 23.040 9.2.3.24.1).
QString threeParts()
{
    QString text;
    for (int i = 0; text.size() < 400; ++i)
        text += QStringLiteral("Line %1 of a long notice. ").arg(i);
    return text.left(400);
}

struct Program : GatewayRig
{
    // home: a program folder to start in (a restart); empty: a fresh one.
    explicit Program(const QString &home = {})
    {
        if (!home.isEmpty())
            setHome(home);
        started = startSim();
        writeSettings(settings().setNumber(QStringLiteral("GSMModem"), QStringLiteral("ReconnectSeconds"), 1));
        start();
    }
    MessageDispatch *dispatch() const { return gateway->dispatch(); }
    // A file's message, handed in as the folder monitor does; true when the
    // modem confirmed all of it by the time the dispatch is idle again.
    bool send(const QString &id, const QString &number, const QString &text)
    {
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Folder;
        m.id = id;
        m.number = number;
        m.text = text;
        return sendAll([&] { dispatch()->submit({m}); }, id);
    }
    // The retry of the unsent queue; true when id went.
    bool retry(const QString &id)
    {
        return sendAll([&] { dispatch()->retryUnsent(); }, id);
    }
    template <typename F>
    bool sendAll(F start, const QString &id)
    {
        bool sent = false;
        const auto c = QObject::connect(dispatch(), &MessageDispatch::messageSent,
                                        [&](const OutgoingMessage &m, int) { sent = sent || m.id == id; });
        start();
        const bool idle = QTest::qWaitFor([&] { return !dispatch()->isBusy(); }, 60000);
        QObject::disconnect(c);
        return idle && sent;
    }
    TmdGsm *gsm() const { return gateway->modem()->mdGsm1(); }
    UnsentQueue *queue() const { return gateway->unsentQueue(); }
    QList<ModemSimSubmission> record() const
    {
        QList<ModemSimSubmission> out;
        for (const auto &e : sim.record())
            out << e.submission;
        return out;
    }
    QList<int> sequence() const
    {
        QList<int> out;
        for (const auto &s : record())
            out << s.concatSeq;
        return out;
    }
    QStringList queuedNames() const
    {
        QStringList out;
        for (int i = 0; i < queue()->rowCount(); ++i)
            out << queue()->row(i).nameFile;
        return out;
    }

    bool started = false;
};

} // namespace

class tst_SendParts : public QObject
{
    Q_OBJECT
private slots:
    void lateConfirmationIsNotSentTwice();
    void secondPartRefusedOnce();
    void secondPartRefusedTwice();
    void lateAnswerTakesItsMessageOutOfTheQueue();
    void journalBringsMissingPartsBack();
    void modemSilentAfterFirstPart();
    void hangUpAfterFirstPart();
};

void tst_SendParts::lateConfirmationIsNotSentTwice()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // The first try's wait ends while its message is still with the modem;
    // the answer comes while the second try waits for the session.
    p.gsm()->setSmsSendWaitTime(800);
    p.sim.setSubmitDelay(1500);
    QVERIFY(p.send(QStringLiteral("late.sms"), QStringLiteral("+79160000001"), QStringLiteral("late")));
    QCOMPARE(p.record().size(), 1);
    QCOMPARE(p.lines.count(QStringLiteral("Сообщение отправлено. late.sms")), 1);
    QVERIFY(!p.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QCOMPARE(p.queue()->rowCount(), 0);
}

void tst_SendParts::secondPartRefusedOnce()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    p.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 500, 1);
    QVERIFY(p.send(QStringLiteral("long.sms"), QStringLiteral("+79160000002"), threeParts()));
    // Part 2 alone went again, under the message's reference and number:
    // the modem holds each part once.
    QCOMPARE(p.sequence(), QList<int>({ 1, 3, 2 }));
    const auto record = p.record();
    for (const auto &s : record) {
        QCOMPARE(s.concatRef, record.at(0).concatRef);
        QCOMPARE(s.concatTotal, 3);
    }
    QCOMPARE(p.lines.count(QStringLiteral("Сообщение отправлено. long.sms")), 3);
    QVERIFY(!p.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QCOMPARE(p.queue()->rowCount(), 0);
}

void tst_SendParts::secondPartRefusedTwice()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // Part 2 is refused on both tries; part 3 goes on the first.
    p.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 500, 1);
    QObject::connect(&p.sim, &ModemSim::submitted, [&](const ModemSimSubmission &s) {
        if (s.concatSeq == 3)
            p.sim.failNextSubmits(1, ModemSim::Failure::CmsError, 500);
    });
    // Parts 1 and 3 went, part 2 did not: not sent, and said so.
    QVERIFY(!p.send(QStringLiteral("half.sms"), QStringLiteral("+79160000003"), threeParts()));
    QCOMPARE(p.sequence(), QList<int>({ 1, 3 }));
    QVERIFY(p.lines.contains(QStringLiteral("Ошибка повторной отправки SMS. ")));
    QVERIFY(p.lines.contains(QStringLiteral("Сообщение отправлено частично (2 из 3). half.sms")));
    QCOMPARE(p.queue()->rowCount(), 1);
    const auto note = PartsNote::fromText(p.queue()->row(0).parts);
    QVERIFY(note);
    QCOMPARE(note->confirmed, QList<int>({ 1, 3 }));
    QCOMPARE(note->total, 3);
    QCOMPARE(note->reference % 256, p.record().at(0).concatRef);

    // The retry from the queue sends the missing part only.
    QVERIFY(p.retry(QStringLiteral("half.sms")));
    QCOMPARE(p.sequence(), QList<int>({ 1, 3, 2 }));
    QCOMPARE(p.record().at(2).concatRef, p.record().at(0).concatRef);
    QCOMPARE(p.queue()->rowCount(), 0);
}

void tst_SendParts::lateAnswerTakesItsMessageOutOfTheQueue()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // Message a: the modem keeps silent on the first try and answers the
    // second after its time-out, once a is filed as unsent.
    p.gsm()->setTimeOut(600);
    p.gsm()->setSmsSendWaitTime(700);
    p.sim.failNextSubmits(1, ModemSim::Failure::NoAnswer);
    p.sim.setSubmitDelay(1500);
    QVERIFY(!p.send(QStringLiteral("a.sms"), QStringLiteral("+79160000004"), QStringLiteral("message a")));
    QCOMPARE(p.queuedNames(), QStringList({ QStringLiteral("a.sms") }));

    // Message b is refused on both tries. The late answer that arrives
    // meanwhile is a's.
    p.sim.setSubmitDelay(0);
    p.sim.failNextSubmits(2, ModemSim::Failure::CmsError, 500);
    p.gsm()->setTimeOut(10000);
    QVERIFY(!p.send(QStringLiteral("b.sms"), QStringLiteral("+79160000005"), QStringLiteral("message b")));
    QVERIFY(QTest::qWaitFor([&] { return p.lines.contains(QStringLiteral("Сообщение отправлено. a.sms")); }, 5000));
    QVERIFY(!p.lines.contains(QStringLiteral("Сообщение отправлено. b.sms")));
    QCOMPARE(p.queuedNames(), QStringList({ QStringLiteral("b.sms") }));
}

void tst_SendParts::journalBringsMissingPartsBack()
{
    QTemporaryDir keep;
    const QString snapshot = keep.filePath(QStringLiteral("sendjournal.json"));
    {
        Program p;
        QVERIFY(p.started);
        QVERIFY(p.ready());
        // Part 1 is confirmed, then the modem keeps silent: what the journal
        // holds at that moment is what a kill would leave on the disk.
        p.gsm()->setTimeOut(800);
        p.gsm()->setSmsSendWaitTime(900);
        p.sim.failNextSubmits(4, ModemSim::Failure::NoAnswer, 500, 1);
        SendJournal *journal = p.gateway->journal();
        const QString journalFile = journal->fileName();
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            QFile f(journalFile);
            if (!QFile::exists(snapshot) && f.open(QIODevice::ReadOnly) && f.readAll().contains("\"parts\""))
                QFile::copy(journalFile, snapshot);
        });
        watch.start(20);
        QVERIFY(!p.send(QStringLiteral("k.sms"), QStringLiteral("+79160000006"), threeParts()));
        watch.stop();
        QVERIFY(QFile::exists(snapshot));
        QCOMPARE(p.sequence(), QList<int>({ 1 }));
    }
    // The restart after the kill: the journal's message is filed with the
    // part already confirmed, and the retry sends the other two.
    QTemporaryDir home;
    QVERIFY(QFile::copy(snapshot, QDir(home.path()).filePath(QStringLiteral("sendjournal.json"))));
    Program p(home.path());
    QVERIFY(p.started);
    QTRY_COMPARE(p.queuedNames(), QStringList({ QStringLiteral("k.sms") }));
    const auto note = PartsNote::fromText(p.queue()->row(0).parts);
    QVERIFY(note);
    QCOMPARE(note->confirmed, QList<int>({ 1 }));
    QVERIFY(p.ready());
    QVERIFY(p.retry(QStringLiteral("k.sms")));
    QCOMPARE(p.sequence(), QList<int>({ 2, 3 }));
    QCOMPARE(p.record().at(0).concatRef, note->reference % 256);
    QCOMPARE(p.queue()->rowCount(), 0);
    QVERIFY(p.gateway->journal()->isEmpty());
}

void tst_SendParts::modemSilentAfterFirstPart()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // Part 1 is confirmed, then no submit is answered on either try.
    p.gsm()->setTimeOut(800);
    p.gsm()->setSmsSendWaitTime(900);
    p.sim.failNextSubmits(100, ModemSim::Failure::NoAnswer, 500, 1);
    QVERIFY(!p.send(QStringLiteral("silent.sms"), QStringLiteral("+79160000007"), threeParts()));
    QCOMPARE(p.sequence(), QList<int>({ 1 }));
    QCOMPARE(p.lines.count(QStringLiteral("Сообщение отправлено. silent.sms")), 1); // part 1's own line
    QVERIFY(p.lines.contains(QStringLiteral("Сообщение отправлено частично (1 из 3). silent.sms")));
    QCOMPARE(p.queue()->rowCount(), 1);
    const auto note = PartsNote::fromText(p.queue()->row(0).parts);
    QVERIFY(note);
    QCOMPARE(note->confirmed, QList<int>({ 1 }));

    // The modem answers again: the retry sends parts 2 and 3 under the
    // reference of part 1.
    p.sim.failNextSubmits(0, ModemSim::Failure::NoAnswer);
    QVERIFY(p.retry(QStringLiteral("silent.sms")));
    QCOMPARE(p.sequence(), QList<int>({ 1, 2, 3 }));
    for (const auto &s : p.record())
        QCOMPARE(s.concatRef, p.record().at(0).concatRef);
    QCOMPARE(p.queue()->rowCount(), 0);
}

void tst_SendParts::hangUpAfterFirstPart()
{
    Program p;
    QVERIFY(p.started);
    QVERIFY(p.ready());
    // Part 2 gets no answer: the modem is pulled out while it waits.
    p.sim.failNextSubmits(1, ModemSim::Failure::NoAnswer, 500, 1);
    QObject::connect(&p.sim, &ModemSim::submitted, &p.sim, [&](const ModemSimSubmission &s) {
        if (s.concatSeq == 1)
            QTimer::singleShot(200, &p.sim, [&] { p.sim.unplug(); });
    }, Qt::SingleShotConnection);
    QVERIFY(!p.send(QStringLiteral("hangup.sms"), QStringLiteral("+79160000008"), threeParts()));
    QCOMPARE(p.sequence(), QList<int>({ 1 }));
    QCOMPARE(p.queue()->rowCount(), 1);
    const auto note = PartsNote::fromText(p.queue()->row(0).parts);
    QVERIFY(note);
    QCOMPARE(note->confirmed, QList<int>({ 1 }));

    // Plugged in again: the modem is initialised, the queue is checked and
    // only the missing parts go, under the same reference.
    QVERIFY(p.sim.plug());
    QTRY_COMPARE_WITH_TIMEOUT(p.queue()->rowCount(), 0, 20000);
    QCOMPARE(p.sequence(), QList<int>({ 1, 2, 3 }));
    for (const auto &s : p.record())
        QCOMPARE(s.concatRef, p.record().at(0).concatRef);
}

QTEST_MAIN(tst_SendParts)
#include "tst_SendParts.moc"
