/*
 * Feeds raw letters and short strings to the functions of Letter and compares the results with
 * rows of data. parse() is tested as a whole, from the bytes to sender, number, text, fingerprint
 * or refusal; numberIn(), messageText() and senderAllowed() are also called directly for their
 * edge cases. An empty refusal means that the letter is accepted. The rows share no state, but
 * bounds() also measures this process's memory through /proc, and cut() counts SMS parts with
 * TmdPduSms.
 */
#include "Letter.h"

#include "TmdPduSms.h"

#include <QFile>
#include <QtTest>

class tst_Letter : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void numberIn_data();
    void numberIn();
    void bounds_data();
    void bounds();
    void fingerprint_data();
    void fingerprint();
    void cut_data();
    void cut();
    void senderAllowed_data();
    void senderAllowed();
};

namespace {

// Gives the text the line ends that mail has on the wire. The input must use bare \n, since an
// existing \r\n would become \r\r\n. It is read as a C string and ends at the first NUL, which is
// why the rows with NUL bytes append a QByteArray of explicit length.
QByteArray crlf(const char *text)
{
    return QByteArray(text).replace("\n", "\r\n");
}

// The process's resident memory, "VmRSS" or its peak "VmHWM", in KiB; -1
// where /proc does not tell.
qint64 memoryKib(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // The field is passed with its colon, and one more character, the tab, is skipped.
        // "VmRSS:\t  5120 kB" leaves "5120 kB" after trimming, and so 5120.
        if (line.startsWith(field))
            return line.mid(qstrlen(field) + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// The peak starts again from the present resident size (proc(5), clear_refs).
bool resetPeak()
{
    // False where the file cannot be opened or written; bounds() then leaves out its memory check.
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// The number of SMS parts a text takes, the measure by which cut() judges messageText().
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
    // Only whether the letter is refused. Sender, number and text are compared for refused letters
    // too: a letter without a text still reports its number.
    QTest::addColumn<bool>("refused");

    // The sender keeps its spelling, while line breaks, the empty line and runs of blanks in the
    // body each become one blank.
    QTest::newRow("plain, lines joined") << crlf("From: Monitor <Alerts@Example.org>\n"
                                                 "To: sms@example.org\n"
                                                 "Subject: +79161234567\n"
                                                 "\n"
                                                 "Disk full\n\n  on db1  \n")
                                         << "Alerts@Example.org" << "+79161234567" << "Disk full on db1" << false;
    QTest::newRow("first number word of the subject")
        << crlf("From: a@example.org\nSubject: Alert for 89161234567, 3 hosts\n\nText\n") << "a@example.org"
        << "89161234567" << "Text" << false;
    // =3D is an equals sign in quoted-printable. It stands at the end of the line, where a bare
    // one would mean a soft line break, and must still reach the text.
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
    // The subject shows its number only after the encoded word has been decoded.
    QTest::newRow("encoded subject, UTF-8 body")
        << crlf("From: a@example.org\nSubject: =?UTF-8?B?0J3QsCArNzkxNjEyMzQ1Njc=?=\nMIME-Version: 1.0\n"
                "Content-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\n"
                "\xd0\x94\xd0\xb0\n")
        << "a@example.org" << "+79161234567" << QStringLiteral("Да") << false;
    QTest::newRow("number in To") << crlf("From: a@example.org\nTo: Duty <79161234567@sms.example.org>\n"
                                          "Subject: Alert\n\nHello\n")
                                  << "a@example.org" << "79161234567" << "Hello" << false;
    // The plain text wins although the HTML part comes first, and the attachment is passed over
    // although it is plain text too.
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
    // An attached plain text must not be preferred to the HTML body. Title, style and script leave
    // nothing in the message, entities are decoded, and paragraphs are set apart by a blank.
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
    // The digit in 5a belongs to a word, so it is no number.
    QTest::newRow("no number") << crlf("From: a@example.org\nTo: sms@example.org\nSubject: Alert 5a\n\nHello\n")
                               << "a@example.org" << QString() << "Hello" << true;
    // A body of blanks and line ends counts as empty.
    QTest::newRow("no text") << crlf("From: a@example.org\nSubject: 79161234567\n\n\n  \n") << "a@example.org"
                             << "79161234567" << QString() << true;
    QTest::newRow("not a letter") << QByteArray() << QString() << QString() << QString() << true;
    // The length of 19 is given because the literal holds NUL bytes. They are dropped, and the
    // text after them is kept.
    QTest::newRow("NUL bytes keep the text")
        << crlf("From: a@example.org\nSubject: +79161234567\n\n") + QByteArray("Disk\0 full\0 on db1\n", 19)
        << "a@example.org" << "+79161234567" << "Disk full on db1" << false;
    QTest::newRow("NUL bytes in html") << crlf("From: a@example.org\nSubject: +79161234567\nMIME-Version: 1.0\n"
                                               "Content-Type: text/html; charset=utf-8\n\n")
            + QByteArray("<p>CPU\0 95%</p>\0<p>db1</p>\n", 27)
                                       << "a@example.org" << "+79161234567" << "CPU 95% db1" << false;
    QTest::newRow("load before the number") << crlf("From: a@example.org\nSubject: Problem: load 95 on db1 for "
                                                    "+79160000004\n\nText\n")
                                            << "a@example.org" << "+79160000004" << "Text" << false;
    QTest::newRow("35 digits are no number")
        << crlf("From: a@example.org\nSubject: 12345678901234567890123456789012345\n\nText\n") << "a@example.org" << QString() << "Text" << true;
    QTest::newRow("written number in To") << crlf("From: a@example.org\nTo: <+7-916-123-45-67@sms.example.org>\n"
                                                  "Subject: Alert\n\nHello\n")
                                          << "a@example.org" << "+79161234567" << "Hello" << false;
    // The recipient's address follows the same rule as the subject: three digits without a plus
    // are too few.
    QTest::newRow("short number in To")
        << crlf("From: a@example.org\nTo: <900@sms.example.org>\nSubject: Alert\n\nHello\n") << "a@example.org" << QString() << "Hello" << true;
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

void tst_Letter::numberIn_data()
{
    // Together the rows draw the rule: after a plus 1 to 20 digits make a number, without one it
    // takes at least ten. Blanks, dashes, dots and brackets between the digits are dropped, and a
    // leading plus is kept.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("number");

    QTest::newRow("a load before the number") << "Problem: load 95 on db1 for +79160000004" << "+79160000004";
    QTest::newRow("a sum before the number") << "900 rub debited, notify +79160000006" << "+79160000006";
    QTest::newRow("blanks and dashes") << "+7 916 000-00-05" << "+79160000005";
    QTest::newRow("brackets and dots") << "Call (916) 000.00.07 now" << "9160000007";
    QTest::newRow("no-break spaces") << QStringLiteral("+7\u00A0916\u00A0000\u00A00008") << "+79160000008";
    QTest::newRow("ten digits without plus") << "Alert for 89161234567, 3 hosts" << "89161234567";
    // One digit short of the ten that a number without a plus needs.
    QTest::newRow("nine digits are a count") << "Queue 916000000 long" << "";
    QTest::newRow("35 digits are no number") << "12345678901234567890123456789012345" << "";
    // The long run must be skipped as a whole. A search that went on inside it would find a
    // shorter piece that looks like a number.
    QTest::newRow("35 digits passed over whole")
        << "12345678901234567890123456789012345 or +79160000009" << "+79160000009";
    QTest::newRow("21 digits with plus") << "+123456789012345678901" << "";
    // With the row above this marks the upper limit: 20 digits pass, 21 do not, and the number is
    // not cut to fit.
    QTest::newRow("20 digits with plus") << "+12345678901234567890" << "+12345678901234567890";
    // Ten digits would be enough, but letters touch them on both sides.
    QTest::newRow("digits inside a word") << "host1234567890abc down" << "";
    QTest::newRow("plus and one digit") << "Level +3 reached" << "+3";
    QTest::newRow("none") << "Alert 5a" << "";
}

void tst_Letter::numberIn()
{
    QFETCH(QString, text);
    QTEST(Letter::numberIn(text), "number");
}

void tst_Letter::bounds_data()
{
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("refusal");

    const QByteArray head = crlf("From: a@example.org\nSubject: +79161234567\nMIME-Version: 1.0\n");
    // Builds a letter with the given number of parts: the first holds "Text", the other parts - 1
    // are empty. The boundary can be chosen so that one such letter can be enclosed in another.
    const auto multipart = [&head](int parts, const QByteArray &boundary) {
        QByteArray raw = head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary
            + "\r\nContent-Type: text/plain\r\n\r\nText\r\n";
        for (int i = 1; i < parts; ++i)
            raw += "--" + boundary + "\r\n\r\n";
        return raw + "--" + boundary + "--\r\n";
    };
    // 950,000 empty parts in 9.5 MB: within the size a letter may have.
    QTest::newRow("a million empty parts") << multipart(950000, "b") << QStringLiteral("больше 1000 частей MIME");
    QTest::newRow("1001 parts") << multipart(1001, "b") << QStringLiteral("больше 1000 частей MIME");
    // The highest number that passes, next to 1001 above. The multipart that encloses them does
    // not count as a part.
    QTest::newRow("1000 parts") << multipart(1000, "b") << QString();
    // The outer letter has a single part; the 5000 lie within the letter enclosed in it, so the
    // count has to go down into message/rfc822.
    QByteArray enclosed = head + "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n"
                                 "Content-Type: message/rfc822\r\n\r\n"
        + multipart(5000, "inner") + "--o--\r\n";
    QTest::newRow("parts of an enclosed letter") << enclosed << QStringLiteral("больше 1000 частей MIME");
    QTest::newRow("an 8 MB subject")
        << crlf("From: a@example.org\nSubject: +79161234567 ") + QByteArray(8 * 1024 * 1024, 'x') + "\r\n\r\nText\r\n"
        << QStringLiteral("заголовок письма больше 64 КБ");
    // No line here is long, but 70000 continuations of 4 bytes add up to 280000 against the limit
    // of 65536. The limit holds for the whole header, not for a single line.
    QByteArray folded = crlf("From: a@example.org\nSubject: +79161234567\nX-Long: a");
    for (int i = 0; i < 70000; ++i)
        folded += "\r\n b";
    QTest::newRow("a folded header beyond 64 KB")
        << folded + "\r\n\r\nText\r\n" << QStringLiteral("заголовок письма больше 64 КБ");
    // The letter's own header is short; the 70000 bytes stand in the header of a part, to which
    // the same limit applies.
    QTest::newRow("a part's header beyond 64 KB")
        << head + "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\nX-Pad: "
            + QByteArray(70000, 'p') + "\r\n\r\nText\r\n--b--\r\n"
        << QStringLiteral("заголовок письма больше 64 КБ");
    QTest::newRow("a large body is no header") << head + "\r\n" + QByteArray(200000, 'y') << QString();
    // The body alone is exactly MaxSize, so the header and the empty line push the letter over.
    // The refusal names the size of the whole letter.
    QTest::newRow("over 10 MB names its size") << head + "\r\n" + QByteArray(Letter::MaxSize, 'z')
                                               << QStringLiteral("письмо размером %1 байт больше 10 МБ")
                                                      .arg(head.size() + 2 + Letter::MaxSize);
}

void tst_Letter::bounds()
{
    QFETCH(QByteArray, raw);
    QFETCH(QString, refusal);
    // GMime would build each part and header: a thousand times the letter.
    // Refused before that, the peak stays about where it was.
    const bool measured = resetPeak();
    // Read after the peak was reset and with the raw letter already in memory, so the difference
    // from the peak shows only what parse() added.
    const qint64 before = memoryKib("VmRSS:");
    const Letter letter = Letter::parse(raw, 3);
    const qint64 peak = memoryKib("VmHWM:");
    if (refusal.isEmpty()) {
        QVERIFY2(letter.refusal.isEmpty(), qPrintable(letter.refusal));
        // Only the row with the large body ends in y; the other accepted letters begin with
        // "Text".
        QCOMPARE(letter.text.left(4), raw.endsWith('y') ? QStringLiteral("yyyy") : QStringLiteral("Text"));
    } else {
        // Checked only where /proc allowed the reset and gave both values. The figures are in KiB,
        // so the limit is 64 MiB.
        if (measured && before > 0 && peak > 0)
            QVERIFY2(peak - before < 64 * 1024, qPrintable(QStringLiteral("%1 KiB more").arg(peak - before)));
        QVERIFY2(letter.refusal.contains(refusal), qPrintable(letter.refusal));
        // A letter refused for its bounds gets no fingerprint.
        QVERIFY(letter.fingerprint.isEmpty());
    }
}

void tst_Letter::fingerprint_data()
{
    QTest::addColumn<QByteArray>("first");
    QTest::addColumn<QByteArray>("second");
    QTest::addColumn<bool>("same");

    // Without a Message-ID the fingerprint rests on the content: the rows change the text, the
    // recipient and the date by one second, and each has to give another one.
    const QByteArray letter =
        crlf("From: a@example.org\nDate: Mon, 1 Jul 2024 10:00:00 +0300\nSubject: +79161234567\n\nText\n");
    QTest::newRow("a copy delivered again") << letter << crlf("Received: from relay2\n") + letter << true;
    QTest::newRow("another text") << letter << QByteArray(letter).replace("Text", "Other") << false;
    QTest::newRow("another recipient") << letter << QByteArray(letter).replace("+79161234567", "+79161234568") << false;
    QTest::newRow("another date") << letter << QByteArray(letter).replace("10:00:00", "10:00:01") << false;
    QTest::newRow("the same Message-ID") << crlf("Message-ID: <1@example.org>\n") + letter
                                         << crlf("Message-ID: <1@example.org>\nReceived: from relay2\n") + letter << true;
    QTest::newRow("another Message-ID") << crlf("Message-ID: <1@example.org>\n") + letter
                                        << crlf("Message-ID: <2@example.org>\n") + letter << false;
}

void tst_Letter::fingerprint()
{
    QFETCH(QByteArray, first);
    QFETCH(QByteArray, second);
    const Letter a = Letter::parse(first, 3);
    const Letter b = Letter::parse(second, 3);
    // Without these two checks a pair of empty fingerprints would pass as the same letter.
    QVERIFY(!a.fingerprint.isEmpty());
    QVERIFY(!b.fingerprint.isEmpty());
    QTEST(a.fingerprint == b.fingerprint, "same");
}

void tst_Letter::cut_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("maxParts");
    // What shows that the text was cut. The single ellipsis character is not in the GSM 7-bit
    // alphabet and would push Latin text into 16-bit coding with far fewer characters to a part,
    // so that gets three dots. Cyrillic is 16-bit already, and there the one character saves two.
    QTest::addColumn<QString>("mark");

    // A single part holds 160 characters of the 7-bit alphabet, so 400 have to be cut.
    QTest::newRow("latin, one part") << QString(400, u'a') << 1 << "...";
    QTest::newRow("latin, three parts") << QString(1000, u'a') << 3 << "...";
    // In 16-bit coding a part of a longer message holds 67 characters, so two take 134 of the
    // 1000.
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

    // An empty list lets nobody in; it does not mean that there is no restriction.
    QTest::newRow("nobody when empty") << "a@example.org" << "" << false;
    QTest::newRow("the address") << "Zabbix@Example.org" << "zabbix@example.org" << true;
    QTest::newRow("another address") << "x@example.org" << "zabbix@example.org" << false;
    // Entries may be separated by semicolons as well as commas, and a domain is compared without
    // regard to case.
    QTest::newRow("the domain") << "x@example.org" << "ops@other.net; @EXAMPLE.org" << true;
    // The @ is part of the comparison. Without it the longer domain would match by its ending.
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
