// A message delivered directly (+CMT) while the files of a scan are sent: its
// +CNMA acknowledgement and the received-message handler run as soon as the
// line is free, between two of the messages, not after them all. The real GSM
// session on the virtual modem; the handler crosses threads, so this runs
// under ThreadSanitizer in CI.

#include "DispatchFixture.h"

#include "ModemControl.h"
#include "ModemSim.h"
#include "OutboxMonitor.h"
#include "TmdComm.h"
#include "TmdGsm.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

std::optional<SmsContent> contentOf(const TmdPduSms *aSms)
{
    if (!aSms)
        return std::nullopt;
    return SmsContent{aSms->Phone(), aSms->Text()};
}

// The dispatch's sender over the real session, as the shell wires it.
class SessionSender : public SmsSender
{
public:
    SessionSender(TmdComm &comm, TmdGsm &gsm) : m_comm(comm), m_gsm(gsm) {}
    bool isPortOpen() const override { return m_comm.Active(); }
    QString smsSendWaitRefID(SendTry &aSubmit) override
    {
        return ModemControl::sendThrough(m_gsm, aSubmit);
    }

private:
    TmdComm &m_comm;
    TmdGsm &m_gsm;
};

} // namespace

class tst_PromptAcknowledgement : public QObject
{
    Q_OBJECT
private slots:
    void directMessageDuringScan();
};

void tst_PromptAcknowledgement::directMessageDuringScan()
{
    Fixture f;
    QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("out")));
    const QString folder = f.dir.filePath(QStringLiteral("out"));
    OutboxMonitor monitor(f.log.get(), f.dispatch.get(), &f.journal);
    monitor.setFolderSource([&] { return folder; });
    const QStringList names{QStringLiteral("a.sms"), QStringLiteral("b.sms"), QStringLiteral("c.sms"),
                            QStringLiteral("d.sms"), QStringLiteral("e.sms")};
    for (const QString &name : names) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("+79161234567\r\nmessage " + name.toLatin1() + "\r\n");
    }

    // A driver that acknowledges direct delivery (AT+CSMS=1, +CNMA), final
    // results a little late as on a real network.
    ModemSim sim;
    ModemSim::Options options;
    options.linkPath = f.dir.filePath(QStringLiteral("modem"));
    options.model = QStringLiteral("Siemens M35i[t]");
    options.latencyMs = 50;
    QVERIFY2(sim.start(options), qPrintable(sim.errorString()));
    TmdComm comm;
    TmdGsm gsm;
    gsm.setActive(true);
    gsm.setNewSmsMode(nsmSkipSave);
    int afterInit = 0;
    gsm.setOnAfterInit([&](QObject *) { ++afterInit; });
    gsm.setOnSmsSent([&](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
        f.dispatch->mdGsm1SmsSent(aMem, idSms, contentOf(aSms), ModemControl::sentPartOf(gsm.SmsSentPart()));
    });
    gsm.setOnSmsReceived([&](QObject *, const QString &aMem, int idSms, TmdPduSms *aSms) {
        f.dispatch->postSmsReceived(aMem, idSms, contentOf(aSms));
    });
    comm.setDevicePath(sim.linkPath());
    comm.setDataProcessor(&gsm);
    QVERIFY(comm.setActive(true));
    QVERIFY(QTest::qWaitFor([&] { return afterInit > 0; }, 20000));
    QCOMPARE(sim.state().csms, 1);
    SessionSender sender(comm, gsm);
    f.dispatch->setSender(&sender);

    // The network delivers a message as the second message is confirmed.
    int confirmed = 0;
    QString delivered;
    connect(f.log.get(), &ActivityLog::memoLine, this, [&](const QString &line) {
        if (line.contains(QStringLiteral("Сообщение отправлено.")) && ++confirmed == 2)
            delivered = sim.control(QStringLiteral("sms +79990001122 incoming"));
    });
    int confirmedAtAck = -1;
    gsm.setOnDataSend([&](QObject *, const char *buffer, int len, bool, bool &) {
        if (QByteArray(buffer, len).startsWith("AT+CNMA"))
            confirmedAtAck = confirmed;
    });

    QVERIFY(monitor.SpamSMS());
    QVERIFY(QTest::qWaitFor([&] { return !f.dispatch->isBusy(); }, 60000));
    QVERIFY2(delivered.startsWith(QStringLiteral("OK")), qPrintable(delivered));
    QCOMPARE(sim.record().size(), 5);
    // Acknowledged while the third message was under way at the latest.
    QVERIFY2(confirmedAtAck == 2 || confirmedAtAck == 3, qPrintable(QString::number(confirmedAtAck)));
    QVERIFY(!sim.state().ackExpected);
    const auto nth = [&](const QString &part, int n) {
        for (qsizetype i = 0; i < f.lines.size(); ++i) {
            if (f.lines.at(i).contains(part) && --n == 0)
                return i;
        }
        return qsizetype(-1);
    };
    const qsizetype received = nth(QStringLiteral("Сообщение принято.  текст: incoming"), 1);
    const qsizetype fourth = nth(QStringLiteral("Отправка сообщения."), 4);
    QVERIFY2(received >= 0, qPrintable(f.lines.join(QLatin1Char('\n'))));
    QVERIFY(fourth >= 0);
    QVERIFY2(received < fourth, qPrintable(f.lines.join(QLatin1Char('\n'))));

    comm.setActive(false);
}

QTEST_GUILESS_MAIN(tst_PromptAcknowledgement)
#include "tst_PromptAcknowledgement.moc"
