#include "E2eRig.h"

#include <QRandomGenerator>

// The gateway killed with SIGKILL at random moments of a scan loses no
// message: each one ends up sent (the modem's record) or in the unsent queue.
class tst_NoLoss : public QObject
{
    Q_OBJECT
private slots:
    void killedDuringScan();
};

void tst_NoLoss::killedDuringScan()
{
    constexpr int kMessages = 200;
    constexpr int kKills = 6;
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("random seed %u", seed);
    QRandomGenerator random(seed);

    E2eRig rig;
    QVERIFY(rig.startSim());
    rig.writeIni();
    QSet<QString> expected;
    for (int i = 0; i < kMessages; ++i) {
        const QString text = QStringLiteral("message %1").arg(i, 3, 10, QLatin1Char('0'));
        expected.insert(text);
        rig.writeSms(QStringLiteral("m%1.sms").arg(i, 3, 10, QLatin1Char('0')),
                     QStringLiteral("+7916%1\n%2\n").arg(i, 7, 10, QLatin1Char('0')).arg(text).toUtf8());
    }

    const QString finish = QStringLiteral("Финиш автоматической проверки папки исходящих SMS. ");
    for (int k = 0; k < kKills; ++k) {
        rig.startPelicar();
        const int sentBefore = int(rig.record().size());
        // Somewhere between the start-up and the middle of a send.
        const int ms = random.bounded(300, 2500);
        QTest::qWait(ms);
        if (rig.lines().contains(finish))
            break;
        rig.killPelicar();
        qInfo("kill %d after %d ms: %d messages recorded so far (%d before this run)", k + 1, ms,
              int(rig.record().size()), sentBefore);
    }
    // Runs until the folder, the claim folder and the journal are empty.
    const QString claimed = QDir(rig.home()).filePath(QStringLiteral("claimed"));
    for (int round = 0; round < 5; ++round) {
        rig.stopPelicar();
        rig.startPelicar();
        QVERIFY2(rig.waitForLine(finish, 300000), qPrintable(rig.lines().join(QLatin1Char('\n'))));
        // The scan hands its files over; the journal empties as they are sent.
        (void)QTest::qWaitFor([&] { return rig.journalEmpty(); }, 300000);
        if (QDir(rig.out()).entryList({QStringLiteral("*.sms")}, QDir::Files).isEmpty() && rig.journalEmpty()
            && QDir(claimed).isEmpty())
            break;
    }
    rig.stopPelicar();
    QVERIFY(QDir(rig.out()).entryList({QStringLiteral("*.sms")}, QDir::Files).isEmpty());
    // A file a kill left claimed is sent by a later run, not forgotten there.
    QVERIFY(QDir(claimed).isEmpty());
    QVERIFY2(rig.journalEmpty(), rig.journal().constData());

    QHash<QString, int> sentCount;
    for (const RecordedSms &m : rig.record())
        ++sentCount[m.text];
    QSet<QString> queued;
    for (const UnsentQueue::Row &r : rig.unsent())
        queued.insert(r.textSms);

    QStringList lost;
    for (const QString &text : std::as_const(expected)) {
        if (!sentCount.contains(text) && !queued.contains(text))
            lost << text;
    }
    int twice = 0;
    for (auto it = sentCount.cbegin(); it != sentCount.cend(); ++it)
        twice += it.value() > 1 ? 1 : 0;
    qInfo("%d messages sent, %d sent twice or more, %d in the unsent queue", int(sentCount.size()), twice,
          int(queued.size()));
    QVERIFY2(lost.isEmpty(), qPrintable(QStringLiteral("lost: ") + lost.join(QStringLiteral(", "))));
}

QTEST_GUILESS_MAIN(tst_NoLoss)
#include "tst_NoLoss.moc"
