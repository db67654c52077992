// Finding a modem's port by its IMEI, against virtual modems on real
// pseudo-terminals.

#include "PortSearch.h"

#include "ModemSim.h"
#include "PtyPeer.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>

namespace {

// Position counts: entry i belongs to the modem named "sim(i+1)". The first two differ only in
// their last two digits and share 13 digits with kAbsentImei, so a search that compared less than
// the whole number would find the wrong modem. The third has 16 digits instead of 15.
const QStringList kImeis = { QStringLiteral("490154203237511"), QStringLiteral("490154203237522"),
                             QStringLiteral("3569380356438093") };
const QString kAbsentImei = QStringLiteral("490154203237599");

} // namespace

class tst_PortSearch : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void find_data();
    void find();
    void onAnotherThread();
    void systemCandidates();

private:
    // "sim1".."sim3": the modem's link; "pty1".."pty3": its terminal itself;
    // "silent": a terminal with nothing behind it; "missing": no such file.
    QString pathOf(const QString &name) const;
    // Keeps the order of the names, which matters because candidates and asked ports are compared
    // as ordered lists.
    QStringList pathsOf(const QStringList &names) const;

    // Declared before m_sims, so it is destroyed after them: the modems' links live in this
    // directory.
    QTemporaryDir m_dir;
    std::vector<std::unique_ptr<ModemSim>> m_sims;
    PtyPeer m_silent;
};

void tst_PortSearch::initTestCase()
{
    // A failed check here makes Qt Test skip every test function, so the tests below may take
    // three running modems and an open silent terminal for granted.
    QVERIFY(m_dir.isValid());
    for (int i = 0; i < kImeis.size(); ++i) {
        ModemSim::Options options;
        options.linkPath = m_dir.filePath(QStringLiteral("modem%1").arg(i + 1));
        options.imei = kImeis.at(i);
        m_sims.push_back(std::make_unique<ModemSim>());
        QVERIFY2(m_sims.back()->start(options), qPrintable(m_sims.back()->errorString()));
    }
    QVERIFY2(m_silent.open(), qPrintable(m_silent.errorString()));
}

void tst_PortSearch::cleanup()
{
    // The silent terminal is shared by all rows of find(). Without this, the ATE0 received in one
    // row would still be counted in the next. The modems' counters are not reset, which is why
    // find() works with differences.
    m_silent.clearReceived();
}

QString tst_PortSearch::pathOf(const QString &name) const
{
    if (name == QLatin1String("silent"))
        return m_silent.slavePath();
    // Nothing creates this file in m_dir, so the path leads nowhere.
    if (name == QLatin1String("missing"))
        return m_dir.filePath(QStringLiteral("ttyUSB9"));
    // The last character is the modem's number: "pty2" gives n = 2 and m_sims.at(1). Any other
    // name must therefore end in a digit from 1 to 3, or at() throws.
    const int n = name.right(1).toInt();
    const ModemSim &sim = *m_sims.at(size_t(n - 1));
    return name.startsWith(QLatin1String("sim")) ? sim.linkPath() : sim.slavePath();
}

QStringList tst_PortSearch::pathsOf(const QStringList &names) const
{
    QStringList paths;
    for (const QString &name : names)
        paths << pathOf(name);
    return paths;
}

// Qt Test calls this after initTestCase(), so pathOf() can already put real paths into the
// expected error texts. The other port columns hold short names, which find() turns into paths
// itself.
void tst_PortSearch::find_data()
{
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<int>("wanted"); // 1..3: the modem's IMEI; 0: an IMEI no modem has
    QTest::addColumn<QString>("found"); // empty: none
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QStringList>("said"); // parts of errorString()
    const QStringList all = { "sim1", "sim2", "sim3" };
    // The search stops at the first match: sim2 and sim3 must not be asked once sim1 has given the
    // wanted IMEI.
    QTest::newRow("on the first") << all << QStringList{} << 1 << "sim1" << QStringList{ "sim1" } << QStringList{};
    QTest::newRow("on the second") << all << QStringList{} << 2 << "sim2" << QStringList{ "sim1", "sim2" }
                                   << QStringList{};
    QTest::newRow("16 digits, on the last") << all << QStringList{} << 3 << "sim3" << all << QStringList{};
    // With every port asked in vain, the error names each port with the IMEI it gave. The first
    // and the last entry stand for the list.
    QTest::newRow("not found") << all << QStringList{} << 0 << "" << all
                               << QStringList{ "Модем с IMEI " + kAbsentImei + " не найден: ",
                                               pathOf("sim1") + " — IMEI " + kImeis.at(0),
                                               pathOf("sim3") + " — IMEI " + kImeis.at(2) };
    // The silent port uses up its time-out and the search goes on to sim2, so one dead port does
    // not end it.
    QTest::newRow("a silent port costs one question")
        << QStringList{ "silent", "sim2" } << QStringList{} << 2 << "sim2" << QStringList{ "silent", "sim2" }
        << QStringList{};
    QTest::newRow("a silent port, not found") << QStringList{ "silent" } << QStringList{} << 1 << ""
                                              << QStringList{ "silent" }
                                              << QStringList{ pathOf("silent") + " не отвечает" };
    // "pty1" and "sim1" are two paths to one terminal. The wanted IMEI is on sim1, yet the result
    // is empty, because a held port must not be touched. The other two are still asked, and the
    // error says why sim1 was left out.
    QTest::newRow("a held port is not asked, held by its terminal's name")
        << all << QStringList{ "pty1" } << 1 << "" << QStringList{ "sim2", "sim3" }
        << QStringList{ pathOf("sim1") + " занят другой линией" };
    // The opposite direction: the link is held and the terminal's own path is the candidate. Both
    // sides have to be resolved to the device before they are compared.
    QTest::newRow("a held port is not asked, held by its link")
        << QStringList{ "pty1", "pty2" } << QStringList{ "sim1" } << 2 << "pty2" << QStringList{ "pty2" }
        << QStringList{};
    // "pty1" is the device already asked as "sim1", so it is passed over and missing from the
    // asked list.
    QTest::newRow("two names of one device asked once")
        << QStringList{ "sim1", "pty1", "sim2" } << QStringList{} << 2 << "sim2" << QStringList{ "sim1", "sim2" }
        << QStringList{};
    // A path that cannot be opened still counts as asked, and the search carries on with the next
    // one.
    QTest::newRow("a port that is not there") << QStringList{ "missing", "sim2" } << QStringList{} << 2 << "sim2"
                                              << QStringList{ "missing", "sim2" } << QStringList{};
    QTest::newRow("no ports") << QStringList{} << QStringList{} << 1 << "" << QStringList{}
                              << QStringList{ "Модем с IMEI " + kImeis.at(0)
                                              + " не найден: последовательных портов нет." };
}

void tst_PortSearch::find()
{
    QFETCH(QStringList, candidates);
    QFETCH(QStringList, held);
    QFETCH(int, wanted);
    QFETCH(QString, found);
    QFETCH(QStringList, asked);
    QFETCH(QStringList, said);
    QList<int> linesBefore;
    // Taken before the search, because the counters run on from row to row.
    for (const auto &sim : m_sims)
        linesBefore << sim->counters().commandLines;

    PortSearch search;
    search.setCandidates(pathsOf(candidates));
    search.setHeld(pathsOf(held));
    search.setTimeout(std::chrono::milliseconds(1000));
    const QString imei = wanted > 0 ? kImeis.at(wanted - 1) : kAbsentImei;
    const QString path = search.find(imei);
    // The path comes back in the spelling of the candidate list: the row that offers "pty2"
    // expects the terminal's path and not its link.
    QCOMPARE(path, found.isEmpty() ? QString() : pathOf(found));
    QCOMPARE(search.asked(), pathsOf(asked));
    // The error text is empty exactly when a port was found.
    QCOMPARE(search.errorString().isEmpty(), !found.isEmpty());
    for (const QString &part : std::as_const(said))
        QVERIFY2(search.errorString().contains(part), qPrintable(search.errorString()));

    // A modem not asked got no command at all; the silent port got one line,
    // asked once and given up after its time-out.
    for (int i = 0; i < int(m_sims.size()); ++i) {
        const QString n = QString::number(i + 1);
        // A modem counts as asked under either of its names. In the row that holds "pty1" the
        // asked list has neither "sim1" nor "pty1", so that modem's counter must stand still.
        const bool wasAsked = asked.contains("sim" + n) || asked.contains("pty" + n);
        QVERIFY2((m_sims.at(size_t(i))->counters().commandLines > linesBefore.at(i)) == wasAsked, qPrintable(n));
    }
    QCOMPARE(m_silent.lines(), asked.contains("silent") ? QList<QByteArray>{ "ATE0" } : QList<QByteArray>{});
}

// The search runs on the thread that calls it, the modems on this one.
void tst_PortSearch::onAnotherThread()
{
    // Written by the worker thread and read here only after it has finished, so no lock is needed.
    QString path;
    QString error;
    // The paths are worked out before the thread starts, so the worker does not reach into the
    // test object.
    const QStringList candidates = pathsOf({ "silent", "sim1", "sim3" });
    std::unique_ptr<QThread> thread(QThread::create([&] {
        PortSearch search;
        search.setCandidates(candidates);
        search.setTimeout(std::chrono::milliseconds(500));
        // The third modem's IMEI makes the search pass a port that never answers and a modem with
        // another IMEI before it matches.
        path = search.find(kImeis.at(2));
        error = search.errorString();
    }));
    thread->start();
    // qWaitFor() keeps handling events while it waits. A plain QThread::wait() would block this
    // thread, and the modems living on it could not answer the search.
    QVERIFY(QTest::qWaitFor([&] { return thread->isFinished(); }, 60000));
    QCOMPARE(path, pathOf("sim3"));
    QCOMPARE(error, QString());
}

// The by-id names first, then ttyUSB and ttyACM by number; a device named
// twice once, under its by-id name; a by-id name of a device gone skipped.
void tst_PortSearch::systemCandidates()
{
    QTemporaryDir dev;
    QVERIFY(QDir(dev.path()).mkpath(QStringLiteral("serial/by-id")));
    // Plain files are enough, since candidates are picked by name. ttyS0 and tty1 are there to be
    // left out.
    for (const char *name : { "ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyUSB10", "ttyACM0", "ttyS0", "tty1" }) {
        QFile f(dev.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString byId = dev.filePath(QStringLiteral("serial/by-id/"));
    // A relative link is resolved from the directory that holds it: two levels up from
    // serial/by-id is the root of the temporary directory.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB2"), byId + "usb-Huawei_E171-if00-port0"));
    QVERIFY(QFile::link(QStringLiteral("../../ttyACM0"), byId + "usb-Quectel_EC25-if02"));
    // ttyUSB7 was not created above, so this link dangles and must not be listed.
    QVERIFY(QFile::link(QStringLiteral("../../ttyUSB7"), byId + "usb-ZTE_MF190-if00"));
    // ttyUSB2 and ttyACM0 appear only through their by-id names. The devices without such a name
    // follow: 0, 1 and 10.
    const QStringList expected = { byId + "usb-Huawei_E171-if00-port0", byId + "usb-Quectel_EC25-if02",
                                   dev.filePath("ttyUSB0"), dev.filePath("ttyUSB1"), dev.filePath("ttyUSB10") };
    QCOMPARE(PortSearch::systemCandidates(dev.path()), expected);
    QTemporaryDir empty;
    // A directory without serial/by-id and without devices gives an empty list.
    QCOMPARE(PortSearch::systemCandidates(empty.path()), QStringList());
}

QTEST_GUILESS_MAIN(tst_PortSearch)
#include "tst_PortSearch.moc"
