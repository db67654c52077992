#include "Letter.h"

#include "TmdPduSms.h"

#include <QtTest>

class tst_Letter : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void cut_data();
    void cut();
    void senderAllowed_data();
    void senderAllowed();
};

namespace {

QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

int parts(const QString &text)
{
    TmdPduSms pdu;
    pdu.setAutoCutText(true);
    pdu.setText(text);
    return pdu.PartCount();
}

} // namespace

void tst_Letter::parse_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");

    QTest::newRow("plain, lines joined") << crlf("From: Monitor <Alerts@Example.org>\n"
                                                 "To: sms@example.org\n"
                                                 "Subject: +79161234567\n"
                                                 "\n"
                                                 "Disk full\n\n  on db1  \n")
                                         << "Alerts@Example.org" << "+79161234567" << "Disk full on db1" << false;
    QTest::newRow("first number word of the subject")
        << crlf("From: a@example.org\nSubject: Alert for 89161234567, 3 hosts\n\nText\n") << "a@example.org"
        << "89161234567" << "Text" << false;
    QTest::newRow("windows-1251 quoted-printable")
        << crlf("From: a@example.org\nSubject: 79161234567\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=windows-1251\nContent-Transfer-Encoding: quoted-printable\n\n"
                "=CF=F0=E8=E2=E5=F2, =EC=E8=F0=3D\n")
        << "a@example.org" << "79161234567" << QStringLiteral("Привет, мир=") << false;
    QTest::newRow("KOI8-R base64") << crlf("From: a@example.org\nSubject: 79161234567\nMIME-Version: 1.0\n"
                                           "Content-Type: text/plain; charset=KOI8-R\n"
                                           "Content-Transfer-Encoding: base64\n\n8NLJ18XU\n")
                                   << "a@example.org" << "79161234567" << QStringLiteral("Привет") << false;
    QTest::newRow("ISO-8859-5 8bit") << crlf("From: a@example.org\nSubject: 79161234567\nMIME-Version: 1.0\n"
                                             "Content-Type: text/plain; charset=ISO-8859-5\n"
                                             "Content-Transfer-Encoding: 8bit\n\n\xbf\xe0\xd8\xd2\xd5\xe2\n")
                                     << "a@example.org" << "79161234567" << QStringLiteral("Привет") << false;
    QTest::newRow("encoded subject, UTF-8 body")
        << crlf("From: a@example.org\nSubject: =?UTF-8?B?0J3QsCArNzkxNjEyMzQ1Njc=?=\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                "\xd0\x94\xd0\xb0\n")
        << "a@example.org" << "+79161234567" << QStringLiteral("Да") << false;
    QTest::newRow("number in To") << crlf("From: a@example.org\nTo: Duty <79161234567@sms.example.org>\n"
                                          "Subject: Alert\n\nHello\n")
                                  << "a@example.org" << "79161234567" << "Hello" << false;
    QTest::newRow("multipart: plain before html and attachment")
        << crlf("From: a@example.org\nSubject: 79161234567\nMIME-Version: 1.0\n"
                "Content-Type: multipart/mixed; boundary=\"outer\"\n\n"
                "--outer\nContent-Type: multipart/alternative; boundary=\"inner\"\n\n"
                "--inner\nContent-Type: text/html; charset=utf-8\n\n<p>Html</p>\n"
                "--inner\nContent-Type: text/plain; charset=utf-8\n\nPlain\n"
                "--inner--\n"
                "--outer\nContent-Type: text/plain; name=\"a.txt\"\nContent-Disposition: attachment; filename=\"a.txt\"\n\n"
                "Attached\n--outer--\n")
        << "a@example.org" << "79161234567" << "Plain" << false;
    QTest::newRow("multipart: html only, attachment skipped")
        << crlf("From: a@example.org\nSubject: 79161234567\nMIME-Version: 1.0\n"
                "Content-Type: multipart/mixed; boundary=\"b\"\n\n"
                "--b\nContent-Type: text/plain\nContent-Disposition: attachment; filename=\"log.txt\"\n\nAttached\n"
                "--b\nContent-Type: text/html; charset=windows-1251\nContent-Transfer-Encoding: base64\n\n"
                + QByteArray("<html><head><title>T</title><style>p{}</style></head><body><p>\xc4\xe8\xf1\xea "
                             "&amp; <b>CPU</b></p><script>x()</script><div>OK&nbsp;!</div></body></html>")
                      .toBase64()
                + "\n--b\nContent-Type: application/pdf\nContent-Transfer-Encoding: base64\n\nJVBERi0=\n--b--\n")
        << "a@example.org" << "79161234567" << QStringLiteral("Диск & CPU OK !") << false;
    QTest::newRow("no number") << crlf("From: a@example.org\nTo: sms@example.org\nSubject: Alert 5a\n\nHello\n")
                               << "a@example.org" << QString() << "Hello" << true;
    QTest::newRow("no text") << crlf("From: a@example.org\nSubject: 79161234567\n\n\n  \n") << "a@example.org"
                             << "79161234567" << QString() << true;
    QTest::newRow("not a letter") << QByteArray() << QString() << QString() << QString() << true;
}

void tst_Letter::parse()
{
    QFETCH(QByteArray, raw);
    const Letter letter = Letter::parse(raw, 3);
    QTEST(letter.sender, "sender");
    QTEST(letter.number, "number");
    QTEST(letter.text, "text");
    QTEST(!letter.refusal.isEmpty(), "refused");
}

void tst_Letter::cut_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("maxParts");
    QTest::addColumn<QString>("mark");

    QTest::newRow("latin, one part") << QString(400, u'a') << 1 << "...";
    QTest::newRow("latin, three parts") << QString(1000, u'a') << 3 << "...";
    QTest::newRow("cyrillic, two parts") << QString(1000, QChar(0x0416)) << 2 << QStringLiteral("…");
    QTest::newRow("words over lines") << QStringLiteral("word\n").repeated(300) << 2 << "...";
}

void tst_Letter::cut()
{
    QFETCH(QString, body);
    QFETCH(int, maxParts);
    QFETCH(QString, mark);
    const QString text = Letter::messageText(body, maxParts);
    QVERIFY2(text.endsWith(mark), qPrintable(text.right(10)));
    QVERIFY(parts(text) <= maxParts);
    // Only as much cut as the parts need: one more character would not fit.
    QVERIFY(parts(text.chopped(mark.size()) + body.simplified().at(0) + mark) > maxParts);
    QVERIFY(!text.contains(u'\n'));
}

void tst_Letter::senderAllowed_data()
{
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("allowed");
    QTest::addColumn<bool>("result");

    QTest::newRow("nobody when empty") << "a@example.org" << "" << false;
    QTest::newRow("the address") << "Zabbix@Example.org" << "zabbix@example.org" << true;
    QTest::newRow("another address") << "x@example.org" << "zabbix@example.org" << false;
    QTest::newRow("the domain") << "x@example.org" << "ops@other.net; @EXAMPLE.org" << true;
    QTest::newRow("a domain's tail is not the domain") << "x@badexample.org" << "@example.org" << false;
    QTest::newRow("a subdomain is not the domain") << "x@mail.example.org" << "@example.org" << false;
    QTest::newRow("list with blanks and commas") << "b@c.d" << "a@c.d,  b@c.d" << true;
    QTest::newRow("no sender") << "" << "@example.org" << false;
}

void tst_Letter::senderAllowed()
{
    QFETCH(QString, sender);
    QFETCH(QString, allowed);
    QTEST(Letter::senderAllowed(sender, allowed), "result");
}

QTEST_GUILESS_MAIN(tst_Letter)
#include "tst_Letter.moc"
