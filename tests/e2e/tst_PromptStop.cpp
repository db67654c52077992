#include "E2eRig.h"

#include <QSet>

// A stop (SIGTERM) while many messages wait: the program ends without
// sending the backlog, and what never reached the modem goes after the
// restart by itself, each message once.
class tst_PromptStop : public QObject
{
    Q_OBJECT
private slots:
    void backlogStaysJournalledAndGoesAfterRestart();
};

void tst_PromptStop::backlogStaysJournalledAndGoesAfterRestart()
{
    constexpr int kMessages = 40;
    E2eRig rig;
    // A network that takes half a second per message: the backlog would
    // take far longer than a stop may.
    QVERIFY(rig.startSim({QStringLiteral("--submit-delay-ms"), QStringLiteral("500")}));
    rig.writeIni();
    QSet<QString> expected;
    for (int i = 0; i < kMessages; ++i) {
        const QString text = QStringLiteral("backlog %1").arg(i, 2, 10, QLatin1Char('0'));
        expected.insert(text);
        rig.writeSms(QStringLiteral("b%1.sms").arg(i, 2, 10, QLatin1Char('0')),
                     QStringLiteral("+7916%1\n%2\n").arg(i, 7, 10, QLatin1Char('0')).arg(text).toUtf8());
    }
    rig.startPelicar();
    QVERIFY2(QTest::qWaitFor([&] { return rig.record().size() >= 2; }, 60000),
             qPrintable(rig.lines().join(QLatin1Char('\n'))));
    rig.pelicar.terminate();
    // A guard against a hang, not a measurement.
    QVERIFY2(rig.pelicar.waitForFinished(30000), "the program did not end after SIGTERM");
    QVERIFY(rig.lines().contains(QStringLiteral("Программа остановлена сигналом завершения.")));
    const int sentBeforeStop = int(rig.record().size());
    QVERIFY2(sentBeforeStop < kMessages, "the whole backlog went before the stop");
    // The message with the modem at the stop may wait in the unsent queue;
    // the others are in the journal, never started.
    QVERIFY(rig.unsent().size() <= 1);
    QVERIFY(!rig.journalEmpty());

    // The restart sends them without a click (the folder is empty by now).
    rig.startPelicar();
    QVERIFY2(QTest::qWaitFor([&] { return rig.journalEmpty(); }, 120000), rig.journal().constData());
    QTRY_VERIFY2_WITH_TIMEOUT(!rig.lines().filter(QStringLiteral("Сообщение отправлено.")).isEmpty(),
                              qPrintable(rig.lines().join(QLatin1Char('\n'))), 10000);
    rig.stopPelicar();
    QMultiHash<QString, int> times;
    for (const RecordedSms &sms : rig.record())
        times.insert(sms.text, 1);
    QSet<QString> queued;
    for (const UnsentQueue::Row &row : rig.unsent())
        queued.insert(row.textSms);
    for (const QString &text : std::as_const(expected)) {
        QVERIFY2(times.count(text) == 1 || (times.count(text) == 0 && queued.contains(text)), qPrintable(text));
    }
}

QTEST_GUILESS_MAIN(tst_PromptStop)
#include "tst_PromptStop.moc"
