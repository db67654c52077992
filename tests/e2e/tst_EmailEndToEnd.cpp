/*
 * Takes one letter through two runs of the gateway against an IMAP server that the test starts
 * itself. The server object outlives both runs, and its port and login go into the gateway's
 * settings. Locking the target folder holds the first run between send and move, so the kill lands
 * in that gap; unlocking it lets the second run finish. The outcome is read from the activity log,
 * the modem's record, the mailbox counts and the journal.
 */
#include "Dovecot.h"
#include "E2eRig.h"

// Letters in a real Dovecot's mailbox go out through the virtual modem from
// the headless gateway, and a letter whose move a SIGKILL interrupted after
// its send is moved by the next run without being sent again.
class tst_EmailEndToEnd : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void sentOnceAcrossAKillBeforeTheMove();

private:
    void writeIni(E2eRig &rig);
    Dovecot m_server;
};

void tst_EmailEndToEnd::initTestCase()
{
    // A skip here, in initTestCase, skips the test itself too, so a machine without the server
    // reports no failure.
    if (!Dovecot::available())
        QSKIP("dovecot-imapd (and root) needed");
    QVERIFY2(m_server.init(), qPrintable(m_server.error));
    QVERIFY2(m_server.start(), qPrintable(m_server.error));
}

// Port and login are read from m_server, so it has to be set up first. The allowed sender domain
// must match the From address of the dropped letter.
void tst_EmailEndToEnd::writeIni(E2eRig &rig)
{
    const QString section = QStringLiteral("EmailToSms");
    rig.writeIni(rig.settings()
                     .setFlag(section, QStringLiteral("Enabled"), true)
                     .setText(section, QStringLiteral("Server"), QStringLiteral("127.0.0.1"))
                     .setNumber(section, QStringLiteral("Port"), m_server.port)
                     .setText(section, QStringLiteral("Security"), QStringLiteral("none"))
                     .setText(section, QStringLiteral("User"), m_server.user)
                     .setText(section, QStringLiteral("Password"), m_server.password)
                     .setNumber(section, QStringLiteral("PollSeconds"), 5)
                     .setText(section, QStringLiteral("AllowedSenders"), QStringLiteral("@example.org")));
}

void tst_EmailEndToEnd::sentOnceAcrossAKillBeforeTheMove()
{
    E2eRig rig;
    QVERIFY(rig.startSim());
    writeIni(rig);
    // The done folder exists but takes nothing: the letter stays after its send.
    m_server.lockFolder(QStringLiteral("Pelicar"), true);
    // The number comes from the subject and the text from the body, whose KOI8-R bytes must be
    // decoded to match the Cyrillic text compared below.
    QVERIFY(m_server.drop(QStringLiteral("alert1"), "From: Zabbix <zabbix@example.org>\nSubject: Problem: +79161234567\n"
                                                    "MIME-Version: 1.0\nContent-Type: text/plain; charset=koi8-r\n"
                                                    "Content-Transfer-Encoding: 8bit\n\n\xf3\xc5\xd2\xd7\xc5\xd2 "
                                                    "db1\n\xce\xc5\xc4\xcf\xd3\xd4\xd5\xd0\xc5\xce\n"));
    rig.startPelicar();
    // Escaped because the prefixes contain dots; the log is fetched anew on each call, so the
    // waits see new lines.
    const auto lineStarting = [&rig](const QString &start) {
        return rig.lines().filter(QRegularExpression(QStringLiteral("^") + QRegularExpression::escape(start)));
    };
    QVERIFY2(QTest::qWaitFor([&] { return !lineStarting(QStringLiteral("Сообщение отправлено. mail-")).isEmpty(); },
                             120000),
             qPrintable(rig.lines().join(u'\n')));
    // Split at spaces, "Письмо принято. mail-7" has "mail-7" as field 2. With no such line
    // value(0) is empty and the next check fails with the log.
    const QString id = lineStarting(QStringLiteral("Письмо принято. ")).value(0).section(u' ', 2, 2);
    QVERIFY2(id.startsWith(QStringLiteral("mail-")), qPrintable(rig.lines().join(u'\n')));
    QCOMPARE(rig.record().size(), 1);
    QCOMPARE(rig.record().at(0).number, QStringLiteral("+79161234567"));
    QCOMPARE(rig.record().at(0).text, QStringLiteral("Сервер db1 недоступен"));
    // Still in INBOX after its send: the state the kill has to interrupt.
    QCOMPARE(m_server.count(QStringLiteral("INBOX")), 1);
    rig.killPelicar();

    m_server.lockFolder(QStringLiteral("Pelicar"), false);
    rig.startPelicar();
    // A move is a copy and an expunge on the server's side: both ends seen.
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return m_server.count(QStringLiteral("Pelicar")) == 1 && m_server.count(QStringLiteral("INBOX")) == 0;
                 },
                 120000),
             qPrintable(rig.lines().join(u'\n')));
    rig.stopPelicar();
    // The first run logged one such line, so this relies on lines() covering the second run only.
    QVERIFY2(lineStarting(QStringLiteral("Письмо принято. ")).isEmpty(), qPrintable(rig.lines().join(u'\n')));
    // The record spans both runs, so a size of 1 means the second sent nothing.
    QCOMPARE(rig.record().size(), 1);
    QVERIFY2(rig.journalEmpty(), rig.journal().constData());
}

QTEST_GUILESS_MAIN(tst_EmailEndToEnd)
#include "tst_EmailEndToEnd.moc"
