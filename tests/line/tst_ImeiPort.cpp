// Lines whose modem sections name their modems by IMEI, against virtual
// modems on real pseudo-terminals: two modems swapped between two ports (a
// re-plug) are each found again by their line, and a modem with another
// IMEI on the named port is never used. The lines run on their own
// threads and search there: run under ThreadSanitizer in CI.

#include "ImeiPort.h"
#include "ModemLine.h"
#include "ModemSim.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const QString kImeiA = QStringLiteral("490154203237511");
const QString kImeiB = QStringLiteral("490154203237522");
const QString kImeiC = QStringLiteral("490154203237533");

} // namespace

class tst_ImeiPort : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void swappedModemsFoundByImei();
    void wrongImeiOnNamedPortRefused();

private:
    QString port(int n) const { return m_dir->filePath(QStringLiteral("ttyUSB%1").arg(n)); }
    ModemSim *startSim(int n, const QString &imei);
    ModemLine *startLine(const QString &name, int n, const QString &imei);
    static bool readyOn(const ModemLine *line, const QString &port, const QString &imei);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::vector<std::unique_ptr<ModemSim>> m_sims;
    std::vector<std::unique_ptr<ModemLine>> m_lines;
    std::shared_ptr<HeldPorts> m_held;
};

void tst_ImeiPort::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_held = std::make_shared<HeldPorts>();
}

void tst_ImeiPort::cleanup()
{
    for (auto &line : m_lines)
        line->shutDown();
    m_lines.clear();
    m_sims.clear();
}

ModemSim *tst_ImeiPort::startSim(int n, const QString &imei)
{
    ModemSim::Options options;
    options.linkPath = port(n);
    options.model = QStringLiteral("Huawei E220");
    options.imei = imei;
    m_sims.push_back(std::make_unique<ModemSim>());
    return m_sims.back()->start(options) ? m_sims.back().get() : nullptr;
}

ModemLine *tst_ImeiPort::startLine(const QString &name, int n, const QString &imei)
{
    ModemSections::Modem config;
    config.index = int(m_lines.size()) + 2;
    config.section = ModemSections::sectionName(config.index);
    config.name = name;
    config.devicePath = port(n);
    config.autoOpenPort = true;
    config.autoDriver = true;
    config.reconnectSeconds = 1;
    config.imei = imei;
    m_lines.push_back(std::make_unique<ModemLine>(config, nullptr));
    ModemLine *line = m_lines.back().get();
    ModemControl *control = line->control();
    const QStringList candidates{port(0), port(1)};
    QMetaObject::invokeMethod(control, [control, held = m_held, name, candidates] {
        control->imeiPort().setHeld(held, name);
        control->imeiPort().setCandidates(candidates);
    }, Qt::QueuedConnection);
    line->open();
    return line;
}

bool tst_ImeiPort::readyOn(const ModemLine *line, const QString &port, const QString &imei)
{
    const ModemLine::Facts f = line->facts();
    return f.state == ModemControl::State::Ready && f.port == port && f.identity.imei == imei;
}

void tst_ImeiPort::swappedModemsFoundByImei()
{
    QVERIFY(startSim(0, kImeiA));
    QVERIFY(startSim(1, kImeiB));
    ModemLine *a = startLine(QStringLiteral("A"), 0, kImeiA);
    ModemLine *b = startLine(QStringLiteral("B"), 1, kImeiB);
    QVERIFY(QTest::qWaitFor([&] { return readyOn(a, port(0), kImeiA) && readyOn(b, port(1), kImeiB); }, 30000));

    // Re-plugged the other way round: each port names the other modem now.
    m_sims.clear();
    QVERIFY(startSim(1, kImeiA));
    QVERIFY(startSim(0, kImeiB));
    QVERIFY2(QTest::qWaitFor([&] { return readyOn(a, port(1), kImeiA) && readyOn(b, port(0), kImeiB); }, 60000),
             qPrintable(QStringLiteral("A on %1 (%2), B on %3 (%4)")
                            .arg(a->facts().port, a->facts().identity.imei, b->facts().port, b->facts().identity.imei)));
}

void tst_ImeiPort::wrongImeiOnNamedPortRefused()
{
    ModemSim *other = startSim(0, kImeiC);
    QVERIFY(other);
    ModemLine *a = startLine(QStringLiteral("A"), 0, kImeiA);
    // Asked its IMEI, more than once by now (a retry every second)...
    QVERIFY(QTest::qWaitFor([&] { return other->counters().connections >= 2; }, 20000));
    // ...and never initialised nor sent from.
    QVERIFY(a->facts().state != ModemControl::State::Ready);
    QCOMPARE(a->facts().state, ModemControl::State::Absent);
    QCOMPARE(other->counters().submitted, 0);
    QVERIFY(other->state().ussdRequests.isEmpty());

    // Its own modem on that port is taken.
    m_sims.clear();
    QVERIFY(startSim(0, kImeiA));
    QVERIFY(QTest::qWaitFor([&] { return readyOn(a, port(0), kImeiA); }, 30000));
}

QTEST_GUILESS_MAIN(tst_ImeiPort)
#include "tst_ImeiPort.moc"
