// USSD requests through a modem line on its own thread, against the virtual
// modem on a real pseudo-terminal: the network's answer in each data coding
// scheme (TS 23.038) and with each <m> (TS 27.007 7.15), a code refused
// before the modem, a request asked while a long message is being sent, and
// the SIM's ICCID read after the initialisation. The line's thread hands the
// answers back: run under ThreadSanitizer in CI.

#include "CrossThread.h"
#include "ModemLine.h"
#include "ModemSim.h"
#include "SendLine.h"
#include "UssdRequest.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// One virtual modem and one line connected to it, built anew for each test row so that the request
// counters begin at zero. start() has to succeed before ask() is called, since ask() uses the line
// without checking it.
struct LineRig
{
    QTemporaryDir dir;
    ModemSim sim;
    std::unique_ptr<ModemLine> line;
    QObject receiver;

    // Starts the modem first, because the line opens the link that the modem creates. Returns
    // false if the modem does not start or the line is not Ready within 20 seconds.
    bool start(ModemSim::Options options = {})
    {
        options.linkPath = dir.filePath(QStringLiteral("modem"));
        if (options.model.isEmpty())
            options.model = QStringLiteral("Huawei E220");
        if (!sim.start(options))
            return false;
        ModemSections::Modem config;
        config.index = 2;
        config.section = QStringLiteral("GSMModem2");
        config.name = QStringLiteral("GSM2");
        config.devicePath = options.linkPath;
        config.autoOpenPort = true;
        config.autoDriver = true;
        line = std::make_unique<ModemLine>(config, nullptr);
        line->open();
        // open() returns before the line is initialised, so its state is polled while this thread
        // goes on handling events.
        return QTest::qWaitFor([this] { return line->facts().state == ModemControl::State::Ready; }, 20000);
    }

    // Asks and waits for the answer, which must come on the receiver's thread.
    std::optional<UssdReply> ask(const QString &code, std::chrono::seconds timeout = 5s)
    {
        // Stays empty until the callback runs, which tells "no answer" apart from an answer that
        // reports a failure.
        std::optional<UssdReply> answer;
        bool onReceiverThread = false;
        // Passing the receiver asks for the callback on the receiver's thread. The thread is
        // recorded inside the callback, the only place where it can be seen.
        UssdRequest::run(line->control(), code, timeout, &receiver, [&](const UssdReply &r) {
            answer = r;
            onReceiverThread = QThread::currentThread() == receiver.thread();
        });
        // The wait is longer than the default 5 seconds of the request, so a reply that reports a
        // time-out would still arrive. A refused code also comes back as a reply; nullopt means no
        // callback at all or one on the wrong thread.
        if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000) || !onReceiverThread)
            return std::nullopt;
        return answer;
    }

    // The line is shut down before any member is destroyed, while the modem it talks to still
    // exists. The pointer is null when the modem failed to start.
    ~LineRig()
    {
        if (line)
            line->shutDown();
    }
};

// Exactly 400 characters of the GSM 7-bit alphabet. A joined message carries 153 of them per part,
// so 153 + 153 + 94 makes three parts.
QString longText()
{
    QString text;
    for (int i = 0; text.size() < 400; ++i)
        text += QStringLiteral("Long message %1. ").arg(i);
    return text.left(400);
}

} // namespace

class tst_UssdRequest : public QObject
{
    Q_OBJECT
private slots:
    void answer_data();
    void answer();
    void hostileCodeRefused_data();
    void hostileCodeRefused();
    void waitsForLongSend();
    void iccidAfterInit();
};

void tst_UssdRequest::answer_data()
{
    QTest::addColumn<QStringList>("quirks");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("dcs");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("cancels"); // AT+CUSD=2 the line sent

    const int ok = UssdReply::NoFailure;
    // The quirk makes the modem send its 7-bit answer packed and in hex, while the "plain text"
    // row gets the same coding scheme, 15, without it. The line must read both forms.
    QTest::newRow("7-bit packed in hex") << QStringList{"cusd-packed"} << QStringLiteral("Balance: 12.34 RUB") << 15
                                         << 0 << ok << QString() << 0;
    QTest::newRow("UCS2 in hex") << QStringList() << QStringLiteral("Баланс: 123,45 р.") << 72 << 0 << ok << QString()
                                 << 0;
    QTest::newRow("plain text") << QStringList() << QStringLiteral("Balance: 55.10 RUB") << 15 << 0 << ok << QString()
                                << 0;
    // With m=1 the network expects the user to reply. The text is still a good answer, but the
    // session stays open, so the line has to close it with one AT+CUSD=2.
    QTest::newRow("m=1 closed by the line") << QStringList() << QStringLiteral("1. Баланс\n2. Тариф") << 72 << 1 << ok
                                            << QString() << 1;
    // Here the network has already ended the session, so it is a failure with no text and nothing
    // is left to cancel.
    QTest::newRow("m=2 ended by the network") << QStringList() << QString() << 15 << 2 << int(UssdReply::NetworkEnded)
                                              << QStringLiteral("сеанс USSD завершен сетью") << 0;
    QTest::newRow("m=4 not supported") << QStringList() << QString() << 15 << 4 << int(UssdReply::NetworkEnded)
                                       << QStringLiteral("операция не поддерживается") << 0;
}

void tst_UssdRequest::answer()
{
    QFETCH(QStringList, quirks);
    QFETCH(QString, reply);
    QFETCH(int, dcs);
    QFETCH(int, mode);
    QFETCH(int, failure);
    QFETCH(QString, error);
    QFETCH(int, cancels);

    LineRig rig;
    ModemSim::Options options;
    options.quirks = quirks;
    QVERIFY2(rig.start(options), qPrintable(rig.sim.errorString()));
    // Set after the start and before the question. The second value says whether the answer
    // carries a text, so the m=2 and m=4 rows send the mode alone.
    rig.sim.setUssdAnswer("*100#", ModemSimUssdAnswer{reply, !reply.isEmpty(), dcs, mode, false});

    const std::optional<UssdReply> answer = rig.ask(QStringLiteral("*100#"));
    QVERIFY(answer);
    QCOMPARE(int(answer->failure()), failure);
    QCOMPARE(answer->ok(), failure == UssdReply::NoFailure);
    QCOMPARE(answer->mode(), mode);
    QCOMPARE(answer->text(), reply);
    // A coding scheme only means something together with a text, so rows without one do not
    // compare it.
    if (!reply.isEmpty())
        QCOMPARE(answer->dcs(), dcs);
    QVERIFY2(answer->errorString().contains(error), qPrintable(answer->errorString()));
    QCOMPARE(rig.sim.state().ussdRequests, QList<QByteArray>{"*100#"});
    QCOMPARE(rig.sim.state().ussdCancels, cancels);
    // No session may stay open in any row, including m=1, where closing it is the line's job.
    QVERIFY(!rig.sim.state().ussdOpen);
    // The line is free for the next request.
    rig.sim.setUssdAnswer("*102#", ModemSimUssdAnswer{QStringLiteral("Ok"), true, 15, 0, false});
    const std::optional<UssdReply> next = rig.ask(QStringLiteral("*102#"));
    QVERIFY(next && next->ok());
}

// Each row breaks one rule for a code. The 100 characters are all digits, so only their number can
// get them refused. In the quote row, the quote would end the AT string and the carriage return
// would end the command, leaving ATD1 as a dial command of its own.
void tst_UssdRequest::hostileCodeRefused_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("command chained") << QStringLiteral("*100#;D123;");
    QTest::newRow("AT") << QStringLiteral("AT");
    QTest::newRow("100 characters") << QString(100, u'1');
    QTest::newRow("quote") << QStringLiteral("*100#\",15\rATD1");
    QTest::newRow("empty") << QString();
}

void tst_UssdRequest::hostileCodeRefused()
{
    QFETCH(QString, code);
    LineRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    const std::optional<UssdReply> answer = rig.ask(code);
    // A refused code must still reach the callback; a caller waiting for an answer would otherwise
    // hang.
    QVERIFY(answer);
    QCOMPARE(int(answer->failure()), int(UssdReply::BadCode));
    QVERIFY(!answer->errorString().isEmpty());
    // Nothing reached the modem, and the line still serves a sound code.
    rig.sim.setUssdAnswer("*102#", ModemSimUssdAnswer{QStringLiteral("Ok"), true, 15, 0, false});
    const std::optional<UssdReply> next = rig.ask(QStringLiteral("*102#"));
    QVERIFY(next && next->ok());
    // The list holds the second code alone, which shows that the refused one was not sent in any
    // form.
    QCOMPARE(rig.sim.state().ussdRequests, QList<QByteArray>{"*102#"});
}

void tst_UssdRequest::waitsForLongSend()
{
    LineRig rig;
    QVERIFY2(rig.start(), qPrintable(rig.sim.errorString()));
    // Slows down each part, so that the request below is asked while the message is still on its
    // way.
    rig.sim.setSubmitDelay(400);
    rig.sim.setUssdAnswer("*100#", ModemSimUssdAnswer{QStringLiteral("Баланс 10 р."), true, 72, 0, false});

    // At each part the network takes, the USSD request has not gone yet.
    QList<int> requestsAtSubmit;
    // Records how many USSD requests the modem has seen at the moment each part is taken. A
    // request slipped in between two parts would show up as a 1.
    connect(&rig.sim, &ModemSim::submitted, this,
            [&] { requestsAtSubmit << int(rig.sim.state().ussdRequests.size()); });
    std::optional<SendLine::End> end;
    SendLine::Reporter reporter;
    // The report is handed over to the test's thread before it is stored, so `end` is written and
    // read on one thread. The value is copied into the inner call because the parameter is gone
    // when that call runs.
    reporter.finished = [&, self = this](const SendLine::Job &, SendLine::End e) {
        CrossThread::call(self, [&end, e] { end = e; });
    };
    // Set before the job starts, so its end cannot be missed.
    rig.line->sendLine()->setReporter(reporter);
    SendLine::Job job;
    job.serial = 1;
    job.tryState.phone = QStringLiteral("+79161234567");
    job.tryState.text = longText();
    job.tryState.progress = std::make_shared<SendProgress>();
    rig.line->sendLine()->start(job);
    // The question comes only after the first part was taken, which guarantees that the sending
    // has begun.
    QVERIFY(QTest::qWaitFor([&] { return !requestsAtSubmit.isEmpty(); }, 20000));

    const std::optional<UssdReply> answer = rig.ask(QStringLiteral("*100#"));
    QVERIFY(answer);
    QVERIFY2(answer->ok(), qPrintable(answer->errorString()));
    QCOMPARE(answer->text(), QStringLiteral("Баланс 10 р."));
    QVERIFY(QTest::qWaitFor([&] { return end.has_value(); }, 20000));
    QCOMPARE(*end, SendLine::End::Sent);
    // Three parts, and at none of them had the request gone out: it waited for the whole message,
    // not just for the current part.
    QCOMPARE(requestsAtSubmit, (QList<int>{0, 0, 0}));
    QCOMPARE(rig.sim.state().ussdRequests, QList<QByteArray>{"*100#"});
}

void tst_UssdRequest::iccidAfterInit()
{
    LineRig rig;
    ModemSim::Options options;
    options.iccid = QStringLiteral("8970199123456789012");
    options.imei = QStringLiteral("490154203237518");
    QVERIFY2(rig.start(options), qPrintable(rig.sim.errorString()));
    // The line can be Ready before the ICCID has been read, so it is waited for separately.
    QVERIFY(QTest::qWaitFor([&] { return !rig.line->facts().identity.iccid.isEmpty(); }, 10000));
    QCOMPARE(rig.line->facts().identity.iccid, options.iccid);
    QCOMPARE(rig.line->facts().identity.imei, options.imei);
}

QTEST_GUILESS_MAIN(tst_UssdRequest)
#include "tst_UssdRequest.moc"
