#include "BalanceWatch.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimeZone>

#include <memory>

namespace {

// One reply taken (or a restart between two), with what it must give.
struct Step
{
    QString reply;
    bool restart = false;
    BalanceWatch::Outcome::Result result = BalanceWatch::Outcome::Read;
    bool alert = false;
    bool below = false; // after the step
};

Step figure(const QString &reply, bool below = false, bool alert = false)
{
    return Step{ reply, false, BalanceWatch::Outcome::Read, alert, below };
}
Step alertOn(const QString &reply)
{
    return figure(reply, true, true);
}
Step noNumber(const QString &reply, bool below = false)
{
    return Step{ reply, false, BalanceWatch::Outcome::NoNumber, false, below };
}
Step noNumberAgain(const QString &reply, bool below = false)
{
    return Step{ reply, false, BalanceWatch::Outcome::NoNumberAgain, false, below };
}
Step restart(bool below = false)
{
    return Step{ QString(), true, BalanceWatch::Outcome::Read, false, below };
}

const QString gsm1 = QStringLiteral("GSM1");
const QString gsm2 = QStringLiteral("GSM2");

} // namespace

Q_DECLARE_METATYPE(Step)

class tst_BalanceWatch : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void logLines();
    void fileKeepsEachLine();
    void unreadableFileSetAside_data();
    void unreadableFileSetAside();
    void linesOnTheirOwnThreads();
};

void tst_BalanceWatch::replies_data()
{
    QTest::addColumn<QVariant>("threshold"); // invalid: none
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QList<Step>>("steps");
    const QVariant fifty(50.0);
    QTest::newRow("above, no alert") << fifty << "" << QList<Step>{ figure("Баланс 120,50 р"), figure("Баланс 80 р") };
    QTest::newRow("crossing once, staying below")
        << fifty << ""
        << QList<Step>{ figure("Баланс 60 р"), alertOn("Баланс 49,99 р"), figure("Баланс 30 р", true),
                        figure("Баланс -5 р", true) };
    QTest::newRow("back above, below again: a second alert")
        << fifty << ""
        << QList<Step>{ alertOn("Баланс 10 р"), figure("Баланс 20 р", true), figure("Баланс 150 р"),
                        alertOn("Баланс 40 р"), figure("Баланс 45 р", true) };
    QTest::newRow("at the threshold is not below, and rearms")
        << fifty << ""
        << QList<Step>{ alertOn("Баланс 49 р"), figure("Баланс 50 р"), alertOn("Баланс 49 р") };
    QTest::newRow("the first reading already below") << fifty << "" << QList<Step>{ alertOn("Баланс 0 р") };
    QTest::newRow("no threshold: never below")
        << QVariant() << "" << QList<Step>{ figure("Баланс -500 р"), figure("Баланс 0 р") };
    QTest::newRow("negative threshold") << QVariant(-100.0) << ""
                                        << QList<Step>{ figure("Баланс -50 р"), alertOn("Баланс -100,01 р") };
    QTest::newRow("a reply without a number said once per text")
        << fifty << ""
        << QList<Step>{ figure("Баланс 70 р"), noNumber("Сервис недоступен"), noNumberAgain("Сервис недоступен"),
                        noNumber("Повторите позже"), noNumberAgain("Повторите позже"),
                        noNumber("Сервис недоступен"), figure("Баланс 71 р"), noNumber("Сервис недоступен") };
    QTest::newRow("a reply without a number keeps below, no alert after it")
        << fifty << ""
        << QList<Step>{ alertOn("Баланс 10 р"), noNumber("Ошибка", true), figure("Баланс 9 р", true) };
    QTest::newRow("no number before any figure") << fifty << "" << QList<Step>{ noNumber(""), noNumberAgain("") };
    QTest::newRow("restart keeps the figure, its time and below")
        << fifty << ""
        << QList<Step>{ alertOn("Баланс 10 р"), restart(true), figure("Баланс 5 р", true), restart(true),
                        figure("Баланс 100 р"), restart(), alertOn("Баланс 1 р") };
    QTest::newRow("restart keeps the reply without a number said")
        << fifty << ""
        << QList<Step>{ figure("Баланс 60 р"), noNumber("Сервис недоступен"), restart(),
                        noNumberAgain("Сервис недоступен") };
    QTest::newRow("the pattern reads the figure")
        << fifty << "баланс (\\S+)"
        << QList<Step>{ figure("Бонусы 10, баланс 70 р"), alertOn("Бонусы 99, баланс 30 р"),
                        noNumber("Бонусы 99", true) };
}

void tst_BalanceWatch::replies()
{
    QFETCH(QVariant, threshold);
    QFETCH(QString, pattern);
    QFETCH(QList<Step>, steps);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("balance.json"));
    const std::optional<double> low = threshold.isValid() ? std::optional<double>(threshold.toDouble())
                                                          : std::nullopt;
    auto start = [&] {
        auto watch = std::make_unique<BalanceWatch>(file);
        if (!watch->load())
            qWarning() << watch->errorString();
        watch->setCheck(gsm1, low, pattern);
        return watch;
    };
    std::unique_ptr<BalanceWatch> watch = start();
    QVERIFY(!watch->balance(gsm1));
    QVERIFY(!watch->checked(gsm1).isValid());

    // Each reply a minute after the one before, in a zone of its own: the
    // time read back must be the same instant.
    const QDateTime base(QDate(2026, 3, 1), QTime(9, 0), QTimeZone(QByteArrayLiteral("Europe/Moscow")));
    std::optional<double> lastFigure;
    QDateTime lastRead;
    for (int i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        const QByteArray where = "step " + QByteArray::number(i + 1);
        if (step.restart) {
            watch = start();
        } else {
            const QDateTime now = base.addSecs(60 * i);
            const BalanceWatch::Outcome out = watch->take(gsm1, step.reply, now);
            QVERIFY2(out.saved, qPrintable(watch->errorString()));
            QVERIFY2(out.result == step.result, where.constData());
            QVERIFY2(out.alert == step.alert, where.constData());
            QVERIFY2(out.logLine.isEmpty() == (!step.alert && step.result != BalanceWatch::Outcome::NoNumber),
                     where.constData());
            if (out.result == BalanceWatch::Outcome::Read) {
                lastFigure = out.balance;
                lastRead = now;
            }
        }
        QVERIFY2(watch->balance(gsm1) == lastFigure, where.constData());
        QVERIFY2(watch->checked(gsm1) == lastRead, where.constData());
        QVERIFY2(watch->below(gsm1) == step.below, where.constData());
        // Another line is untouched.
        QVERIFY(!watch->balance(gsm2));
    }
}

void tst_BalanceWatch::logLines()
{
    QTemporaryDir dir;
    BalanceWatch watch(dir.filePath(QStringLiteral("balance.json")));
    QVERIFY(watch.load());
    watch.setCheck(gsm1, 50.5);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(watch.take(gsm1, QStringLiteral("Баланс:12,3р"), now).logLine,
             QStringLiteral("Баланс SIM-карты модема GSM1 ниже порога: 12,3 (порог 50,5)."));
    QCOMPARE(watch.take(gsm1, QStringLiteral("Сервис\r\nнедоступен"), now).logLine,
             QStringLiteral("В ответе на запрос баланса модема GSM1 нет числа, баланс не обновлен: «Сервис "
                            "недоступен»."));
    const QString longReply = QString(5000, u'ж');
    QCOMPARE(watch.take(gsm1, longReply, now).logLine,
             QStringLiteral("В ответе на запрос баланса модема GSM1 нет числа, баланс не обновлен: «")
                 + QString(BalanceWatch::MaxShownReply, u'ж') + QStringLiteral("…»."));
    QCOMPARE(BalanceWatch::figureText(-5.1), QStringLiteral("-5,1"));
    QCOMPARE(BalanceWatch::figureText(1234567.25), QStringLiteral("1234567,25"));
    QCOMPARE(BalanceWatch::figureText(250), QStringLiteral("250"));
}

void tst_BalanceWatch::fileKeepsEachLine()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("balance.json"));
    const QDateTime t1 = QDateTime(QDate(2026, 3, 1), QTime(9, 0, 0, 250), Qt::UTC);
    const QDateTime t2 = t1.addSecs(3600);
    {
        BalanceWatch watch(file);
        QVERIFY(watch.load());
        watch.setCheck(gsm1, 100.0);
        watch.setCheck(gsm2, 100.0);
        QVERIFY(watch.take(gsm1, QStringLiteral("Баланс 99,5"), t1).alert);
        QVERIFY(!watch.take(gsm2, QStringLiteral("Баланс 250"), t2).alert);
    }
    QCOMPARE(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    BalanceWatch again(file);
    QVERIFY(again.load());
    QCOMPARE(again.balance(gsm1), std::optional<double>(99.5));
    QCOMPARE(again.checked(gsm1), t1);
    QVERIFY(again.below(gsm1));
    QCOMPARE(again.balance(gsm2), std::optional<double>(250.0));
    QCOMPARE(again.checked(gsm2), t2);
    QVERIFY(!again.below(gsm2));
    // The thresholds are the settings', not the file's.
    QCOMPARE(again.threshold(gsm1), std::nullopt);
}

void tst_BalanceWatch::unreadableFileSetAside_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("cut short") << QByteArray("{\"lines\": {\"GSM1\": ");
    QTest::newRow("not JSON") << QByteArray("\x00\x01garbage", 9);
    QTest::newRow("an array") << QByteArray("[1, 2]");
}

void tst_BalanceWatch::unreadableFileSetAside()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("balance.json"));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    BalanceWatch watch(file);
    watch.setCheck(gsm1, 50.0);
    QVERIFY(!watch.load());
    QVERIFY2(watch.errorString().contains(file + QStringLiteral(".bad1")), qPrintable(watch.errorString()));
    QFile aside(file + QStringLiteral(".bad1"));
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), content);
    QVERIFY(!watch.balance(gsm1));
    QVERIFY(watch.take(gsm1, QStringLiteral("Баланс 10"), QDateTime::currentDateTimeUtc()).alert);
    BalanceWatch again(file);
    QVERIFY(again.load());
    QCOMPARE(again.balance(gsm1), std::optional<double>(10.0));
}

// Several lines take their replies at once, each on its own thread, into the
// one file: every line's last figure is in it.
void tst_BalanceWatch::linesOnTheirOwnThreads()
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("balance.json"));
    BalanceWatch watch(file);
    QVERIFY(watch.load());
    constexpr int lines = 4;
    constexpr int replies = 50;
    QList<QThread *> threads;
    for (int n = 0; n < lines; ++n) {
        const QString line = QStringLiteral("GSM%1").arg(n + 1);
        watch.setCheck(line, 10.0);
        threads << QThread::create([&watch, line] {
            for (int i = 0; i < replies; ++i)
                watch.take(line, QStringLiteral("Баланс %1").arg(i % 20), QDateTime::currentDateTimeUtc());
        });
        threads.last()->start();
    }
    for (QThread *t : std::as_const(threads)) {
        QVERIFY(t->wait());
        delete t;
    }
    BalanceWatch again(file);
    QVERIFY(again.load());
    for (int n = 0; n < lines; ++n)
        QCOMPARE(again.balance(QStringLiteral("GSM%1").arg(n + 1)), std::optional<double>((replies - 1) % 20));
}

QTEST_GUILESS_MAIN(tst_BalanceWatch)
#include "tst_BalanceWatch.moc"
