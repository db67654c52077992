// The scheduler's reminders with an injected clock, and the command callback
// of a reminder against a real database check (TCP targets of the test).

#include "DbWatch.h"
#include "LocalTable.h"
#include "SchedulerCommands.h"
#include "SchedulerEvent.h"
#include "SchedulerReminders.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Drives SchedulerReminders with a clock and a busy flag that the tests set, then passes reminder
// commands to a DbWatch that makes real TCP connections on the local host. init() gives every test
// an empty event table and no memory of raised reminders. Reminder tests add events, move m_now
// and call check(), counting the signals. Command tests open the watch tables first, then build
// the watch, and read what its hooks collected in m_lines and m_sent.
Q_DECLARE_METATYPE(SchedulerOccurrence)

class tst_SchedulerReminders : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void firesAtStartOnce();
    void missedReminderAtStartUp_data();
    void missedReminderAtStartUp();
    void recurringEveryFiveMinutes();
    void leadTime();
    void noReminderOption();
    void waitsForARunningCheck();
    void tableChangeRearms();
    void commandTable_data();
    void commandTable();
    void flagClearedAfterAnErrorRun();

private:
    int addEvent(const QString &caption, const QDateTime &start, const QDateTime &finish, const QString &rrule = {},
                 int minutes = 0, bool reminder = true);
    std::unique_ptr<SchedulerReminders> makeReminders();
    std::unique_ptr<DbWatch> makeWatch();
    void openWatchTables();
    // Puts all test times on one day, 4 May 2026, in local time.
    QDateTime at(int hour, int minute, int second = 0) const
    {
        return QDateTime(QDate(2026, 5, 4), QTime(hour, minute, second));
    }

    QTemporaryDir m_dir;
    LocalTable m_table;
    // The time the reminders see. Changing it raises nothing by itself; a test calls start(),
    // check() or resume() afterwards.
    QDateTime m_now;
    bool m_busy = false;

    QTcpServer m_tcp;
    quint16 m_closedPort = 0;
    LocalTable m_connectDb;
    LocalTable m_adminDb;
    // Log lines in the form "status|text", filled by the log hook of the watch and by the callback
    // given to SchedulerCommands, so their order across both can be checked.
    QStringList m_lines;
    QStringList m_sent;
    // Read through a callback, so a test can change it between two runs of the same watch.
    DbWatch::Settings m_settings;
};

void tst_SchedulerReminders::initTestCase()
{
    // QSignalSpy stores signal arguments as QVariant, which needs the type known to the
    // meta-object system.
    qRegisterMetaType<SchedulerOccurrence>();
    QVERIFY(m_tcp.listen(QHostAddress::LocalHost, 0));
    // The probe is given a free port by the system and releases it when this function returns.
    // Connecting to that port is then refused, which serves as the database that is down.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    m_closedPort = probe.serverPort();
}

void tst_SchedulerReminders::init()
{
    // The table is closed before its file is deleted, so that open() starts from no rows instead
    // of those of the test before.
    m_table.close();
    QFile::remove(m_dir.filePath(QStringLiteral("scheduler.xml")));
    // Without this, occurrences remembered by an earlier test would hold back reminders here,
    // since the tests reuse the same times and ids.
    QFile::remove(m_dir.filePath(QStringLiteral("fired.json")));
    m_table.setFileName(m_dir.filePath(QStringLiteral("scheduler.xml")));
    m_table.setFields(SchedulerEvent::tableFields());
    QVERIFY(m_table.open());
    m_busy = false;
    m_lines.clear();
    m_sent.clear();
    m_settings = DbWatch::Settings{};
    // Keeps a connection attempt well below the ten seconds the tests wait for a run to finish.
    m_settings.connectTimeoutSeconds = 2;
}

// Adds one event and returns its id. A rule makes it a pattern, an empty rule a single event. The
// id is taken before the row is appended, and post() completes the row that append() began.
int tst_SchedulerReminders::addEvent(const QString &caption, const QDateTime &start, const QDateTime &finish,
                                     const QString &rrule, int minutes, bool reminder)
{
    SchedulerEvent e;
    e.id = SchedulerEvent::nextId(&m_table);
    e.type = rrule.isEmpty() ? SchedulerEvent::Single : SchedulerEvent::Pattern;
    e.start = start;
    e.finish = finish;
    e.caption = caption;
    e.setReminder(reminder);
    e.reminderMinutes = minutes;
    e.setRecurrence(rrule, {});
    m_table.append();
    e.toTable(&m_table);
    m_table.post();
    return e.id;
}

// The callbacks read the fixture's members at the time of the call, so later changes to m_now and
// m_busy take effect without building a new object. The shared state file lets a second object
// know what the first one raised.
std::unique_ptr<SchedulerReminders> tst_SchedulerReminders::makeReminders()
{
    auto r = std::make_unique<SchedulerReminders>(&m_table);
    r->setClock([this] { return m_now; });
    r->setBusySource([this] { return m_busy; });
    r->setStateFileName(m_dir.filePath(QStringLiteral("fired.json")));
    return r;
}

void tst_SchedulerReminders::firesAtStartOnce()
{
    const int id = addEvent(QStringLiteral("TrueConnectDB"), at(10, 0), at(10, 30));
    m_now = at(9, 59);
    auto r = makeReminders();
    // The spy is attached before start(), because start() itself can raise a reminder that is
    // already due.
    QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
    r->start();
    QCOMPARE(due.size(), 0);
    QCOMPARE(r->nextDue(), at(10, 0));

    m_now = at(10, 0);
    r->check();
    QCOMPARE(due.size(), 1);
    const auto o = due.at(0).at(0).value<SchedulerOccurrence>();
    QCOMPARE(o.eventId, id);
    QCOMPARE(o.start, at(10, 0));
    QCOMPARE(o.finish, at(10, 30));
    QCOMPARE(o.caption, QStringLiteral("TrueConnectDB"));
    // A single event has nothing after its one occurrence, so no next time is left.
    QVERIFY(!r->nextDue().isValid());

    m_now = at(10, 1);
    r->check();
    QCOMPARE(due.size(), 1);
}

// The finish still counts as in progress: a start at 10:30 raises the reminder, one at 10:31 does
// not.
void tst_SchedulerReminders::missedReminderAtStartUp_data()
{
    QTest::addColumn<QDateTime>("startUp");
    QTest::addColumn<int>("raised");
    QTest::newRow("in progress") << at(10, 10) << 1;
    QTest::newRow("at its finish") << at(10, 30) << 1;
    QTest::newRow("finished") << at(10, 31) << 0;
}

void tst_SchedulerReminders::missedReminderAtStartUp()
{
    QFETCH(QDateTime, startUp);
    QFETCH(int, raised);
    addEvent(QStringLiteral("FalseConnectDB"), at(10, 0), at(10, 30));
    m_now = startUp;
    {
        // The inner block destroys the first object before the second is built, so what it raised
        // can be known only through the state file.
        auto r = makeReminders();
        QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
        r->start();
        QCOMPARE(due.size(), raised);
    }
    // The next start remembers it: never twice for the same occurrence.
    m_now = startUp.addSecs(-5);
    // With the clock five seconds back, the row at the finish sees 10:29:55, when the event is
    // again in progress. The stored state is what keeps it from being raised twice.
    auto again = makeReminders();
    QSignalSpy due(again.get(), &SchedulerReminders::reminderDue);
    again->start();
    QCOMPARE(due.size(), 0);
}

void tst_SchedulerReminders::recurringEveryFiveMinutes()
{
    const int id = addEvent(QStringLiteral("FalseConnectDB"), at(10, 0), at(10, 1),
                            QStringLiteral("FREQ=MINUTELY;INTERVAL=5"));
    m_now = at(10, 0);
    auto r = makeReminders();
    QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
    r->start();
    QCOMPARE(due.size(), 1);
    QCOMPARE(r->nextDue(), at(10, 5));

    // Woken late, inside the next occurrence: it fires once.
    m_now = at(10, 5, 40);
    r->check();
    QCOMPARE(due.size(), 2);
    QCOMPARE(due.at(1).at(0).value<SchedulerOccurrence>().index, 1);
    // The value is the start of the occurrence, 10:05, not the time of the late wake-up at
    // 10:05:40.
    QCOMPARE(r->lastRaised(id), at(10, 5));
    r->check();
    QCOMPARE(due.size(), 2);

    // Slept through two occurrences: the ones that finished are passed over.
    m_now = at(10, 21, 30);
    r->check();
    QCOMPARE(due.size(), 2);
    // Each occurrence lasts one minute, so the one at 10:20 finished at 10:21 and was missed by
    // thirty seconds. The next is 10:25.
    QCOMPARE(r->nextDue(), at(10, 25));
    m_now = at(10, 25);
    r->check();
    QCOMPARE(due.size(), 3);
    QCOMPARE(due.at(2).at(0).value<SchedulerOccurrence>().start, at(10, 25));
}

void tst_SchedulerReminders::leadTime()
{
    addEvent(QStringLiteral("TrueConnectDB"), at(10, 0), at(10, 30), QString(), 15);
    m_now = at(9, 0);
    auto r = makeReminders();
    QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
    r->start();
    // Fifteen minutes before 10:00. The signal further down still carries the event's own start,
    // not the reminder time.
    QCOMPARE(r->nextDue(), at(9, 45));
    m_now = at(9, 45);
    r->check();
    QCOMPARE(due.size(), 1);
    QCOMPARE(due.at(0).at(0).value<SchedulerOccurrence>().start, at(10, 0));
}

void tst_SchedulerReminders::noReminderOption()
{
    addEvent(QStringLiteral("TrueConnectDB"), at(10, 0), at(10, 30), QString(), 0, false);
    // The event is in progress at 10:05 and would be raised at start-up if its reminder were on.
    m_now = at(10, 5);
    auto r = makeReminders();
    QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
    r->start();
    QCOMPARE(due.size(), 0);
    QVERIFY(!r->nextDue().isValid());
}

void tst_SchedulerReminders::waitsForARunningCheck()
{
    addEvent(QStringLiteral("FalseConnectDB"), at(10, 0), at(10, 30));
    m_now = at(9, 0);
    auto r = makeReminders();
    QSignalSpy due(r.get(), &SchedulerReminders::reminderDue);
    r->start();
    m_busy = true;
    m_now = at(10, 0);
    // A reminder that falls due during a check is held back, not dropped: resume() delivers it
    // once the check is over.
    r->check();
    QCOMPARE(due.size(), 0);
    m_busy = false;
    r->resume();
    QTRY_COMPARE(due.size(), 1);
}

// Nothing here calls check(), so the changes in nextDue() come from the table's own notifications.
// The QTRY macros run the event loop until they arrive.
void tst_SchedulerReminders::tableChangeRearms()
{
    m_now = at(9, 0);
    auto r = makeReminders();
    r->start();
    QVERIFY(!r->nextDue().isValid());
    addEvent(QStringLiteral("TrueConnectDB"), at(11, 0), at(11, 30));
    QTRY_COMPARE(r->nextDue(), at(11, 0));
    // The second event is earlier than the one already waited for, so the next time must move
    // forward to it.
    addEvent(QStringLiteral("FalseConnectDB"), at(10, 0), at(10, 30));
    QTRY_COMPARE(r->nextDue(), at(10, 0));
    QVERIFY(m_table.first());
    QVERIFY(m_table.remove());
    // After the first removal the cursor stands on the remaining row, so no further first() is
    // needed.
    QVERIFY(m_table.remove());
    QTRY_VERIFY(!r->nextDue().isValid());
}

// Prepares one target that accepts connections and one that refuses them, plus one recipient. With
// both present, a command that reports just the reachable or just the unreachable target can be
// told apart by its messages. It has to run before makeWatch(), which takes pointers to these
// tables.
void tst_SchedulerReminders::openWatchTables()
{
    m_connectDb.close();
    m_adminDb.close();
    QFile::remove(m_dir.filePath(QStringLiteral("connectDB.xml")));
    QFile::remove(m_dir.filePath(QStringLiteral("AdminDB.xml")));
    m_connectDb.setFileName(m_dir.filePath(QStringLiteral("connectDB.xml")));
    m_connectDb.setFields({{QStringLiteral("COM"), LocalField::String, 500},
                           {QStringLiteral("StringConnect"), LocalField::String, 500},
                           {QStringLiteral("Description"), LocalField::String, 1000},
                           {QStringLiteral("Status"), LocalField::String, 50}});
    QVERIFY(m_connectDb.open());
    m_adminDb.setFileName(m_dir.filePath(QStringLiteral("AdminDB.xml")));
    m_adminDb.setFields({{QStringLiteral("NomerSMS"), LocalField::String, 50}});
    QVERIFY(m_adminDb.open());
    QVERIFY(m_connectDb.appendRow({QStringLiteral("TCP"),
                                   QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_tcp.serverPort()),
                                   QStringLiteral("up")}));
    QVERIFY(m_connectDb.appendRow({QStringLiteral("TCP"), QStringLiteral("Host=127.0.0.1;Port=%1").arg(m_closedPort),
                                   QStringLiteral("down")}));
    QVERIFY(m_adminDb.appendRow({QStringLiteral("+79160000001")}));
}

std::unique_ptr<DbWatch> tst_SchedulerReminders::makeWatch()
{
    // The hooks are filled by position, so their order must match the fields of DbWatch::Hooks.
    // Log lines and messages are collected, two hooks do nothing, and the last returns a fixed
    // time.
    auto watch = std::make_unique<DbWatch>(
        &m_connectDb, &m_adminDb,
        DbWatch::Hooks{
            [this](const QString &text, const QString &status) { m_lines << status + QLatin1Char('|') + text; },
            [this](const QString &nomer, const QString &text) { m_sent << nomer + QLatin1Char('|') + text; },
            [] {},
            [](const QString &) {},
            [] { return QStringLiteral("12:00:00"); },
        });
    watch->setSettingsSource([this] { return m_settings; });
    return watch;
}

// An empty firstLine means that nothing may be logged. A line starting with "Info|" means that a
// check has to start, and the test derives that from the text. The blank at the end of those lines
// is part of the expected text.
void tst_SchedulerReminders::commandTable_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("firstLine");
    QTest::addColumn<QStringList>("sent");
    const QString admin = QStringLiteral("+79160000001|");
    QTest::newRow("success, at the start")
        << QStringLiteral("TrueConnectDB") << at(10, 0)
        << QStringLiteral("Info|Scheduler TrueConnectDB Проверка ДОСТУПНОСТИ DB ") << QStringList{admin + "True:up"};
    QTest::newRow("failure, in progress")
        << QStringLiteral("FalseConnectDB") << at(10, 15)
        << QStringLiteral("Info|Scheduler FalseConnectDB Проверка НЕДОСТУПНОСТИ DB ") << QStringList{admin + "False:down"};
    QTest::newRow("at the finish") << QStringLiteral("FalseConnectDB") << at(10, 30)
                                   << QStringLiteral("Info|Scheduler FalseConnectDB Проверка НЕДОСТУПНОСТИ DB ")
                                   << QStringList{admin + "False:down"};
    // Commands are case-sensitive: other spelling inside the event's time is reported as unknown
    // and starts no check.
    QTest::newRow("lower case") << QStringLiteral("trueconnectdb") << at(10, 0)
                                << QStringLiteral("Error|Scheduler. Неопознанная команда. trueconnectdb") << QStringList{};
    QTest::newRow("other text") << QStringLiteral("Обед") << at(10, 0)
                                << QStringLiteral("Error|Scheduler. Неопознанная команда. Обед") << QStringList{};
    QTest::newRow("finished") << QStringLiteral("TrueConnectDB") << at(10, 31) << QString() << QStringList{};
    QTest::newRow("not yet started") << QStringLiteral("FalseConnectDB") << at(9, 59) << QString() << QStringList{};
    // The time is looked at before the command, so outside the event even an unknown text stays
    // without an error line.
    QTest::newRow("unknown, not in progress") << QStringLiteral("x") << at(9, 59) << QString() << QStringList{};
}

void tst_SchedulerReminders::commandTable()
{
    QFETCH(QString, caption);
    QFETCH(QDateTime, now);
    QFETCH(QString, firstLine);
    QFETCH(QStringList, sent);
    openWatchTables();
    auto watch = makeWatch();
    QSignalSpy finished(watch.get(), &DbWatch::finished);
    const SchedulerCommands commands(watch.get(), [this](const QString &text, const QString &status) {
        m_lines << status + QLatin1Char('|') + text;
    });
    commands.alertReminder(at(10, 0), at(10, 30), caption, now);
    const bool runs = firstLine.startsWith(QLatin1String("Info|"));
    // Tested straight after the call, so the check must already be running when alertReminder()
    // returns.
    QCOMPARE(watch->isRunning(), runs);
    if (runs)
        QVERIFY(finished.wait(10000));
    // value(0) gives an empty string for an empty list, so rows that expect no output need no case
    // of their own.
    QCOMPARE(m_lines.value(0), firstLine);
    if (!runs)
        QCOMPARE(m_lines.size(), firstLine.isEmpty() ? 0 : 1);
    QCOMPARE(m_sent, sent);

    // The flag is down again: a manual check sends nothing.
    m_sent.clear();
    // The command asks for messages by a flag in the watch. If it stayed set, this run against the
    // same targets would send them again.
    watch->cxButton1Click();
    QVERIFY(finished.wait(10000));
    QVERIFY(m_sent.isEmpty());
}

// The flag must also be cleared when the run it was set for ends in an error. The second run
// succeeds, so a flag left over would show up there as a sent message.
void tst_SchedulerReminders::flagClearedAfterAnErrorRun()
{
    openWatchTables();
    m_settings.comDebug = true; // the closed port ends the run with an error
    auto watch = makeWatch();
    QSignalSpy finished(watch.get(), &DbWatch::finished);
    const SchedulerCommands commands(watch.get(), [this](const QString &text, const QString &status) {
        m_lines << status + QLatin1Char('|') + text;
    });
    commands.alertReminder(at(10, 0), at(10, 30), QStringLiteral("FalseConnectDB"), at(10, 0));
    QVERIFY(finished.wait(10000));
    // The signal's argument tells whether the run completed: false for the one stopped by the
    // closed port, true for the one after it.
    QCOMPARE(finished.at(0).at(0).toBool(), false);
    QVERIFY(m_sent.isEmpty());

    m_settings.comDebug = false;
    watch->cxButton1Click();
    QVERIFY(finished.wait(10000));
    QCOMPARE(finished.at(1).at(0).toBool(), true);
    QVERIFY(m_sent.isEmpty());
}

QTEST_GUILESS_MAIN(tst_SchedulerReminders)
#include "tst_schedulerreminders.moc"
