// The mailbox against a real Dovecot on 127.0.0.1: letters become messages
// once, are moved to the done folder after the sink took them, refused
// letters are moved untouched, an outage is two log lines.

#include "ActivityLog.h"
#include "Dovecot.h"
#include "EmailToSms.h"
#include "HandledLetters.h"
#include "LocalTable.h"
#include "MemoLines.h"
#include "Settings.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// One Dovecot server serves the whole run, while init() and cleanup() give each test row a fresh
// Rig. What lies in the server's folders and log therefore carries over from test to test, so
// checks on the done folder or the server log compare with a count taken beforehand. Several tests
// expect INBOX to be empty at their end, so a test that leaves a letter there breaks later ones.
class tst_EmailToSms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void letters_data();
    void letters();
    void sameLetterSentOnce_data();
    void sameLetterSentOnce();
    void doneFolderInFolderRefused_data();
    void doneFolderInFolderRefused();
    void journalRefusedLeavesTheLetter();
    void handledLetterIsOnlyMoved();
    void serverStoppedAndStarted();
    void idleWakesThePoll();
    void loginRefusedOnce();
    void refusedLoginPausesPollAndIdle();
    void plainOnlyToLoopback();
    void untrustedCertificateRefused_data();
    void untrustedCertificateRefused();

private:
    // The gateway's side of one test: settings, log, record file and mailbox object. Members are
    // destroyed in reverse order, so mail has to stay last: it holds pointers to settings and log,
    // and its sink refers to the Rig itself.
    struct Rig
    {
        QTemporaryDir dir;
        LocalTable table;
        std::unique_ptr<ActivityLog> log;
        Settings settings;
        QStringList lines;
        // Messages the sink took, in order; a batch it refused leaves no trace here.
        QList<OutgoingMessage> sent;
        // The sink's answer. False plays a send journal that could not take the batch.
        bool accept = true;
        // Replaced within a test to play the next run of the program. The sink belongs to the
        // object, so a new one needs setSink() again.
        std::unique_ptr<EmailToSms> mail;
    };
    void makeRig();
    bool poll();
    int linesWith(const QString &text) const;

    std::unique_ptr<Dovecot> m_server;
    std::unique_ptr<Rig> m_rig;
    // Never reset, so the names dropped on the shared server (letter1, letter2, ...) do not repeat
    // between tests.
    int m_letter = 0;
};

void tst_EmailToSms::initTestCase()
{
    // A skip here skips the whole run: Qt Test calls no test function after initTestCase() was
    // skipped.
    if (!Dovecot::available())
        QSKIP("dovecot-imapd (and root) needed");
    // Has to be running before the first init(), since makeRig() copies its port, user and
    // password into the settings.
    m_server = std::make_unique<Dovecot>();
    QVERIFY2(m_server->init(), qPrintable(m_server->error));
    QVERIFY2(m_server->start(), qPrintable(m_server->error));
}

void tst_EmailToSms::makeRig()
{
    // emailToSmsEnabled is not set here, so most tests drive the mailbox by pollNow() alone; the
    // two that need the timer and IDLE set the flag themselves.
    m_rig = std::make_unique<Rig>();
    Rig &r = *m_rig;
    r.table.setFileName(r.dir.filePath(QStringLiteral("log.xml")));
    r.log = std::make_unique<ActivityLog>(&r.table);
    collectMemoLines(r.log.get(), &r.lines);
    r.settings.setText("emailToSmsServer", QStringLiteral("127.0.0.1"));
    r.settings.setNumber("emailToSmsPort", m_server->port);
    // Unencrypted login works only because the server address is the loopback one;
    // plainOnlyToLoopback() shows the refusal for another.
    r.settings.setText("emailToSmsSecurity", QStringLiteral("none"));
    r.settings.setText("emailToSmsUser", m_server->user);
    r.settings.setText("emailToSmsPassword", m_server->password);
    // One full address and one whole domain, so the letters can pass by either kind of entry.
    r.settings.setText("emailToSmsAllowedSenders", QStringLiteral("zabbix@example.org, @ops.example.org"));
    // The record lies in the Rig's own directory: a second EmailToSms given the same path carries
    // on from it, while the next test starts with none.
    r.mail = std::make_unique<EmailToSms>(&r.settings, r.log.get(), r.dir.filePath(QStringLiteral("mailhandled.json")));
    // The return value decides the letter's fate: true lets it be moved to the done folder, false
    // leaves it in INBOX for a later poll.
    r.mail->setSink([&r](const QList<OutgoingMessage> &batch) {
        if (!r.accept)
            return false;
        r.sent += batch;
        return true;
    });
}

void tst_EmailToSms::init()
{
    makeRig();
}

void tst_EmailToSms::cleanup()
{
    m_rig.reset();
}

// One poll and the moves it asked for.
bool tst_EmailToSms::poll()
{
    // Connected before pollNow(), so that the end of the poll cannot be missed.
    QSignalSpy finished(m_rig->mail.get(), &EmailToSms::pollFinished);
    m_rig->mail->pollNow();
    if (!finished.wait(60000))
        return false;
    // The moves were asked for before the poll ended; one more poll runs
    // after them in the worker's order, so its end says they are done.
    QSignalSpy again(m_rig->mail.get(), &EmailToSms::pollFinished);
    // So a single call makes two polls. A check for exactly one log line after it also proves that
    // the second poll did not repeat the line. True means only that both polls ended; whether they
    // succeeded is for lastPollFailed() to tell.
    m_rig->mail->pollNow();
    return again.wait(60000);
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int tst_EmailToSms::linesWith(const QString &text) const
{
    int n = 0;
    for (const QString &line : m_rig->lines)
        n += line.contains(text) ? 1 : 0;
    return n;
}

void tst_EmailToSms::letters_data()
{
    QTest::addColumn<QByteArray>("letter");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    // Empty for a letter that must be accepted; otherwise a piece of the log line that names the
    // reason.
    QTest::addColumn<QString>("refusal");

    QTest::newRow("plain") << QByteArray("From: Zabbix <zabbix@example.org>\nTo: sms@example.org\n"
                                         "Subject: +79161234567\n\nDisk full\non db1\n")
                           << "+79161234567" << "Disk full on db1" << QString();
    // The sender passes by the domain entry of the allowed list. In an encoded subject an
    // underscore stands for a blank, so the number becomes a word of its own only after decoding.
    QTest::newRow("windows-1251 quoted-printable")
        << QByteArray("From: n@ops.example.org\nSubject: =?windows-1251?Q?=C4=E5=E6=F3=F0=ED=FB=E9_89161234567?=\n"
                      "MIME-Version: 1.0\nContent-Type: text/plain; charset=windows-1251\n"
                      "Content-Transfer-Encoding: quoted-printable\n\n=D1=E5=F0=E2=E5=F0 =ED=E5=E4=EE=F1=F2=F3=EF=E5=ED\n")
        << "89161234567" << QStringLiteral("Сервер недоступен") << QString();
    // The subject has no number, so it comes from the recipient's address. The only text is HTML,
    // which has to lose its tags, and the attachment must not get into the message.
    QTest::newRow("multipart with html and an attachment")
        << QByteArray("From: zabbix@example.org\nTo: <79161234567@sms.example.org>\nSubject: Alert\nMIME-Version: 1.0\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                      "--b\nContent-Type: text/html; charset=utf-8\n\n<html><body><p>CPU <b>95%</b></p></body></html>\n"
                      "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=x.bin\n"
                      "Content-Transfer-Encoding: base64\n\nAAECAw==\n--b--\n")
        << "79161234567" << "CPU 95%" << QString();
    QTest::newRow("sender not allowed") << QByteArray("From: intruder@evil.example\nSubject: +79161234567\n\nPay\n")
                                        << QString() << QString() << QStringLiteral("отправитель не разрешен");
    QTest::newRow("without a number") << QByteArray("From: zabbix@example.org\nSubject: Alert\n\nHello\n") << QString()
                                      << QString() << QStringLiteral("нет номера");
    // 95 has too few digits to be a number without a plus, so the search goes on to the one after
    // it.
    QTest::newRow("a load before the number")
        << QByteArray("From: zabbix@example.org\nSubject: Problem: load 95 on db1 for +79160000004\n\nLoad\n")
        << "+79160000004" << "Load" << QString();
    QTest::newRow("a written number") << QByteArray("From: zabbix@example.org\nSubject: +7 916 000-00-05\n\nCall\n")
                                      << "+79160000005" << "Call" << QString();
    QTest::newRow("35 digits")
        << QByteArray("From: zabbix@example.org\nSubject: 12345678901234567890123456789012345\n\nX\n") << QString()
        << QString() << QStringLiteral("нет номера");
    // The body alone is 11 * 1024 * 1024 = 11534336 bytes. The few dozen bytes of header and line
    // ends change only the last three digits, so the expected text stops at 11534.
    QTest::newRow("over 10 MB") << QByteArray("From: zabbix@example.org\nSubject: +79161234567\n\n")
            + QByteArray(11 * 1024 * 1024, 'z') + "\n"
                                << QString() << QString() << QStringLiteral("письмо размером 11534");
    QByteArray bomb("From: zabbix@example.org\nSubject: +79161234567\nMIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"b\"\n\n");
    // 900000 delimiters of 5 bytes make 4.5 MB, under the 10 MB limit, so it is the number of
    // parts that refuses the letter and not its size.
    for (int i = 0; i < 900000; ++i)
        bomb += "--b\n\n";
    QTest::newRow("a MIME bomb") << bomb + "--b--\n" << QString() << QString()
                                 << QStringLiteral("больше 1000 частей MIME");
    // 8 MB in one header line, again below the size limit, so that the header limit is the one to
    // answer.
    QTest::newRow("a huge subject") << QByteArray("From: zabbix@example.org\nSubject: +79161234567 ")
            + QByteArray(8 * 1024 * 1024, 's') + "\n\nText\n"
                                    << QString() << QString() << QStringLiteral("заголовок письма больше 64 КБ");
}

void tst_EmailToSms::letters()
{
    QFETCH(QByteArray, letter);
    QFETCH(QString, number);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    // The done folder keeps the letters of earlier rows and tests, so only the difference of one
    // can be checked.
    const int done = m_server->count(QStringLiteral("Pelicar"));
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter), letter));
    QVERIFY(poll());
    QVERIFY(!m_rig->mail->lastPollFailed());
    // Accepted or refused, the letter has to leave INBOX; otherwise each poll would meet it again.
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 0);
    QCOMPARE(m_server->count(QStringLiteral("Pelicar")), done + 1);
    if (refusal.isEmpty()) {
        QCOMPARE(m_rig->sent.size(), 1);
        const OutgoingMessage &m = m_rig->sent.at(0);
        QCOMPARE(m.origin, OutgoingMessage::Origin::Email);
        QVERIFY2(m.id.startsWith(QStringLiteral("mail-")), qPrintable(m.id));
        QCOMPARE(m.number, number);
        QCOMPARE(m.text, text);
        // The line carries the message's id, which ties the log to the message handed to the sink.
        QCOMPARE(linesWith(QStringLiteral("Письмо принято. ") + m.id), 1);
    } else {
        QVERIFY(m_rig->sent.isEmpty());
        QCOMPARE(linesWith(QStringLiteral("Письмо отклонено. ")), 1);
        QCOMPARE(linesWith(refusal), 1);
    }
}

void tst_EmailToSms::sameLetterSentOnce_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("copy");
    QTest::addColumn<int>("sent");

    // The date is fixed, so copies made from this letter differ only in what a row changes on
    // purpose.
    const QByteArray letter("From: zabbix@example.org\nDate: Mon, 1 Jul 2024 10:00:00 +0300\nSubject: +79161234567\n\n"
                            "Once only\n");
    // A relay adds its own Received line, so two deliveries of one letter are not equal byte for
    // byte. The Message-ID has to be enough to know it again.
    QTest::newRow("the same Message-ID") << "Message-ID: <a1@example.org>\n" + letter
                                         << "Message-ID: <a1@example.org>\nReceived: from relay2\n" + letter << 1;
    // With no Message-ID the letter has to be recognised by its other content, still without
    // regard to the added Received line.
    QTest::newRow("without a Message-ID") << letter << "Received: from relay2\n" + letter << 1;
    QTest::newRow("another letter") << letter << QByteArray(letter).replace("Once only", "Twice") << 2;
}

void tst_EmailToSms::sameLetterSentOnce()
{
    // A letter again under a new UID (delivered twice, moved back by hand):
    // never sent a second time, also by the next run.
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, copy);
    QFETCH(int, sent);
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter), first));
    QVERIFY(poll());
    QCOMPARE(m_rig->sent.size(), 1);
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter), copy));
    QVERIFY(poll());
    QCOMPARE(m_rig->sent.size(), sent);
    // With sent = 1 the copy was held back and 2 - 1 = 1 line says so; with sent = 2 both were new
    // letters and there is no such line.
    QCOMPARE(linesWith(QStringLiteral("письмо уже обработано")), 2 - sent);

    const QString record = m_rig->dir.filePath(QStringLiteral("mailhandled.json"));
    // The next run: a new object that knows of the earlier letters only through the record file.
    m_rig->mail = std::make_unique<EmailToSms>(&m_rig->settings, m_rig->log.get(), record);
    m_rig->mail->setSink([this](const QList<OutgoingMessage> &batch) {
        m_rig->sent += batch;
        return true;
    });
    // In the row with two different letters the copy was itself sent as the second message, so
    // here too nothing is added and the count stays at 2.
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter), copy));
    QVERIFY(poll());
    QCOMPARE(m_rig->sent.size(), sent);
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 0);
}

void tst_EmailToSms::doneFolderInFolderRefused_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("doneFolder");
    QTest::newRow("the same") << "INBOX" << "INBOX";
    // IMAP treats the name INBOX without regard to case, so a plain string comparison would take
    // these for two folders.
    QTest::newRow("INBOX in another case") << "INBOX" << "inbox";
    QTest::newRow("inside the folder") << "INBOX" << "INBOX/Done";
    // The nesting is refused the other way round as well, with the done folder as the parent.
    QTest::newRow("the folder inside") << "Alerts/New" << "Alerts";
}

void tst_EmailToSms::doneFolderInFolderRefused()
{
    // Moved into its own folder a letter comes back under a new UID, and
    // IDLE wakes the poll at once: the setting is refused, nothing is read.
    QFETCH(QString, folder);
    QFETCH(QString, doneFolder);
    m_rig->settings.setText("emailToSmsFolder", folder);
    m_rig->settings.setText("emailToSmsDoneFolder", doneFolder);
    // Taken before the drop: the refused setting must leave INBOX with exactly one letter more.
    const int inbox = m_server->count(QStringLiteral("INBOX"));
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter),
                           "From: zabbix@example.org\nSubject: +79161234567\n\nLoop\n"));
    // Two calls make four polls, yet the log may name the wrong setting only once.
    QVERIFY(poll());
    QVERIFY(poll());
    QVERIFY(m_rig->mail->lastPollFailed());
    QVERIFY(m_rig->sent.isEmpty());
    QCOMPARE(linesWith(QStringLiteral("DoneFolder")), 1);
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), inbox + 1);
    // Set apart, the letter goes once.
    m_rig->settings.setText("emailToSmsFolder", QStringLiteral("INBOX"));
    m_rig->settings.setText("emailToSmsDoneFolder", QStringLiteral("Pelicar"));
    // The same object picks up the corrected folders; no restart is needed.
    QVERIFY(poll());
    QCOMPARE(m_rig->sent.size(), 1);
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 0);
}

void tst_EmailToSms::journalRefusedLeavesTheLetter()
{
    m_rig->accept = false;
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter),
                           "From: zabbix@example.org\nSubject: +79161234567\n\nWait\n"));
    QVERIFY(poll());
    // The sink returned false, so the letter must not be moved: INBOX is its only remaining copy.
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 1);
    QVERIFY(m_rig->sent.isEmpty());
    m_rig->accept = true;
    // The refusal must not have put the letter on record as handled, or this poll would move it
    // without sending.
    QVERIFY(poll());
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 0);
    QCOMPARE(m_rig->sent.size(), 1);
    QCOMPARE(m_rig->sent.at(0).text, QStringLiteral("Wait"));
}

void tst_EmailToSms::handledLetterIsOnlyMoved()
{
    // A letter journalled by a run that died before its move: the record
    // has its id, the next run moves it and sends nothing.
    m_rig->accept = false;
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter),
                           "From: zabbix@example.org\nSubject: +79161234567\n\nOnce\n"));
    QVERIFY(poll());
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 1);
    // The test cannot know the id beforehand, so it reads it from the refusal line: section()
    // counts from 0, so 4 is the fifth blank-separated word. With no such line value(0) gives an
    // empty string, and the next check fails and prints the whole log.
    const QString id = m_rig->lines.filter(QStringLiteral("не принято")).value(0).section(u' ', 4, 4);
    QVERIFY2(id.startsWith(QStringLiteral("mail-")), qPrintable(m_rig->lines.join(u'\n')));
    const QString record = m_rig->dir.filePath(QStringLiteral("mailhandled.json"));
    // The mailbox object goes before the record is written, as the run that died would no longer
    // hold it.
    m_rig->mail.reset();
    HandledLetters handled(record);
    // Added without a fingerprint, so the next run can know the letter by its id alone.
    QVERIFY(handled.add(id));

    // Created only after the id is in the file, so that it finds it there.
    m_rig->mail = std::make_unique<EmailToSms>(&m_rig->settings, m_rig->log.get(), record);
    m_rig->accept = true;
    m_rig->mail->setSink([this](const QList<OutgoingMessage> &batch) {
        m_rig->sent += batch;
        return true;
    });
    QVERIFY(poll());
    QCOMPARE(m_server->count(QStringLiteral("INBOX")), 0);
    QVERIFY(m_rig->sent.isEmpty());
    // The letter is gone from the folder: the record forgets it.
    QVERIFY(handled.load());
    QVERIFY(!handled.contains(id));
}

void tst_EmailToSms::serverStoppedAndStarted()
{
    m_server->stop();
    // Dropping works with the server down, so the letter is already waiting when it comes back.
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter),
                           "From: zabbix@example.org\nSubject: +79161234567\n\nAfter the outage\n"));
    QVERIFY(poll());
    QVERIFY(m_rig->mail->lastPollFailed());
    QVERIFY2(m_rig->mail->lastResult().contains(QStringLiteral("недоступен")), qPrintable(m_rig->mail->lastResult()));
    // Two polls have failed by now, but the outage is logged only at its beginning.
    QCOMPARE(linesWith(QStringLiteral("EMail to SMS: сервер")), 1);
    // The settings keep the port read in makeRig(), so the server has to come back on the same
    // one.
    QVERIFY2(m_server->start(), qPrintable(m_server->error));
    QVERIFY(poll());
    QVERIFY(!m_rig->mail->lastPollFailed());
    QCOMPARE(linesWith(QStringLiteral("EMail to SMS: связь с почтовым сервером восстановлена.")), 1);
    // Still one: coming back must not log the outage a second time.
    QCOMPARE(linesWith(QStringLiteral("EMail to SMS: сервер")), 1);
    QCOMPARE(m_rig->sent.size(), 1);
    QCOMPARE(m_rig->sent.at(0).text, QStringLiteral("After the outage"));
}

void tst_EmailToSms::idleWakesThePoll()
{
    // Switched on with an hour between polls: only the server's word that a
    // letter came can make it go before then.
    m_rig->settings.setNumber("emailToSmsPollSeconds", 3600);
    // Switching on starts a poll by itself. Its end is awaited before the letter is dropped, so
    // that this first poll cannot be the one that finds it.
    QSignalSpy finished(m_rig->mail.get(), &EmailToSms::pollFinished);
    m_rig->settings.setFlag("emailToSmsEnabled", true);
    QVERIFY(finished.wait(60000));
    QCOMPARE(m_rig->sent.size(), 0);
    QVERIFY(m_server->drop(QStringLiteral("letter%1").arg(++m_letter),
                           "From: zabbix@example.org\nSubject: +79161234567\n\nWoken by IDLE\n"));
    // 45 seconds against an interval of 3600: the timer cannot be what brought the letter.
    QTRY_COMPARE_WITH_TIMEOUT(m_rig->sent.size(), 1, 45000);
    QCOMPARE(m_rig->sent.at(0).text, QStringLiteral("Woken by IDLE"));
}

void tst_EmailToSms::loginRefusedOnce()
{
    // Holds the word the loop below looks for, so a password written into any memo line would be
    // found.
    m_rig->settings.setText("emailToSmsPassword", QStringLiteral("wrong-secret"));
    QVERIFY(poll());
    QVERIFY(poll());
    // One line for the four polls of the two calls.
    QCOMPARE(linesWith(QStringLiteral("отклонил вход пользователя gateway")), 1);
    for (const QString &line : std::as_const(m_rig->lines))
        QVERIFY2(!line.contains(QStringLiteral("secret")), qPrintable(line));
    m_rig->settings.setText("emailToSmsPassword", m_server->password);
    QVERIFY(poll());
    QCOMPARE(linesWith(QStringLiteral("восстановлена")), 1);
}

void tst_EmailToSms::refusedLoginPausesPollAndIdle()
{
    // Servers lock an account after a few wrong passwords: after one refusal
    // neither the poll at its interval nor the IDLE connection logs in
    // again; the line says when it will.
    const auto refusedLogins = [this] { return int(m_server->log().count(QStringLiteral("auth failed"))); };
    // The log belongs to the shared server and may already hold refusals from other tests.
    const int before = refusedLogins();
    m_rig->settings.setText("emailToSmsPassword", QStringLiteral("wrong-secret"));
    // Short enough for several polls to fall within the test while the pause of 15 minutes is
    // still running.
    m_rig->settings.setNumber("emailToSmsPollSeconds", 5);
    QSignalSpy finished(m_rig->mail.get(), &EmailToSms::pollFinished);
    m_rig->settings.setFlag("emailToSmsEnabled", true);
    QVERIFY(finished.wait(60000));
    // The refusal is read from the server's log, which may be written a little after the poll has
    // ended.
    QTRY_VERIFY_WITH_TIMEOUT(refusedLogins() > before, 30000);
    // Three intervals of polls (and of the IDLE connection's retries).
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 4, 60000);
    // The polls kept ending at their interval, but only the first one tried the password.
    QCOMPARE(refusedLogins(), before + 1);
    QCOMPARE(linesWith(QStringLiteral("отклонил вход пользователя gateway")), 1);
    QCOMPARE(linesWith(QStringLiteral("следующая попытка входа через 15 мин")), 1);
    // A poll passed over during the pause still counts as failed, so the state shown does not turn
    // good by itself.
    QVERIFY(m_rig->mail->lastPollFailed());

    // The login set anew is tried at once.
    m_rig->settings.setText("emailToSmsPassword", m_server->password);
    // Far within the 15 minutes: a changed password ends the pause.
    QVERIFY(poll());
    QVERIFY(!m_rig->mail->lastPollFailed());
    QCOMPARE(linesWith(QStringLiteral("восстановлена")), 1);
}

void tst_EmailToSms::plainOnlyToLoopback()
{
    // From a range reserved for documentation, so no real host is ever addressed. Security stays
    // "none" from makeRig().
    m_rig->settings.setText("emailToSmsServer", QStringLiteral("192.0.2.1"));
    QVERIFY(poll());
    QVERIFY(m_rig->mail->lastPollFailed());
    QCOMPARE(linesWith(QStringLiteral("только к локальному адресу")), 1);
}

void tst_EmailToSms::untrustedCertificateRefused_data()
{
    QTest::addColumn<QString>("security");
    QTest::addColumn<bool>("imaps");
    QTest::newRow("tls") << "tls" << true;
    QTest::newRow("starttls") << "starttls" << false;
}

void tst_EmailToSms::untrustedCertificateRefused()
{
    QFETCH(QString, security);
    QFETCH(bool, imaps);
    m_rig->settings.setText("emailToSmsSecurity", security);
    // "tls" encrypts from the first byte and needs the server's TLS port; "starttls" begins on the
    // plain port and switches over there.
    m_rig->settings.setNumber("emailToSmsPort", imaps ? m_server->tlsPort : m_server->port);
    QVERIFY(poll());
    QVERIFY(m_rig->mail->lastPollFailed());
    // Looks for the cause, since a failed poll alone could just as well be a server that does not
    // answer. The case is ignored because only the word matters, not its place in the sentence.
    QVERIFY2(m_rig->mail->lastResult().contains(QStringLiteral("certificate"), Qt::CaseInsensitive),
             qPrintable(m_rig->mail->lastResult()));
    QCOMPARE(linesWith(QStringLiteral("EMail to SMS: сервер")), 1);
}

QTEST_GUILESS_MAIN(tst_EmailToSms)
#include "tst_EmailToSms.moc"
