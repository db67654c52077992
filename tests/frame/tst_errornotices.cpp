// Error lines of the activity log as tray notices while the window is
// hidden, at most one a minute.

#include "ActivityLog.h"
#include "ErrorNotices.h"
#include "LocalTable.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

class tst_ErrorNotices : public QObject
{
    Q_OBJECT
private slots:
    void atMostOneAMinute();
    void onlyWhileHiddenAndOnlyErrors();
};

// The rate limit is tested alone: the predicate always answers true, and the clock is a lambda
// over the local now, so the test moves time by hand and needs no waiting. The first error gives a
// notice even though the clock stands at its zero point.
void tst_ErrorNotices::atMostOneAMinute()
{
    QTemporaryDir dir;
    LocalTable table;
    table.setFileName(dir.filePath(QStringLiteral("log.xml")));
    ActivityLog log(&table);
    ErrorNotices notices(&log);
    notices.setActive([] { return true; });
    ErrorNotices::Clock::time_point now{};
    notices.setClock([&now] { return now; });
    QSignalSpy spy(&notices, &ErrorNotices::notice);

    log.AddTocxMemo_Log(QStringLiteral("GSM модем отключен: /dev/ttyUSB0"), true, QString(), QStringLiteral("Error"));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("GSM модем отключен: /dev/ttyUSB0"));
    // At 59 s the line is dropped, not kept for later: after the next error, at 60 s, the count is
    // 2 and not 3.
    now += 59s;
    log.AddTocxMemo_Log(QStringLiteral("Ошибка повторной отправки SMS. "), true, QString(), QStringLiteral("Error"));
    QCOMPARE(spy.size(), 1);
    // A minute after the last notice given, not after the last line.
    now += 1s;
    log.AddTocxMemo_Log(QStringLiteral("Ошибка повторной отправки SMS. "), true, QString(), QStringLiteral("Error"));
    QCOMPARE(spy.size(), 2);
    // The trailing space of the logged line is gone from the notice.
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("Ошибка повторной отправки SMS."));
}

void tst_ErrorNotices::onlyWhileHiddenAndOnlyErrors()
{
    QTemporaryDir dir;
    LocalTable table;
    table.setFileName(dir.filePath(QStringLiteral("log.xml")));
    ActivityLog log(&table);
    ErrorNotices notices(&log);
    // Captured by reference and read again for later lines, so flipping it takes effect without
    // another setActive().
    bool hidden = false;
    notices.setActive([&hidden] { return hidden; });
    QSignalSpy spy(&notices, &ErrorNotices::notice);

    log.AddTocxMemo_Log(QStringLiteral("GSM модем недоступен"), true, QString(), QStringLiteral("Error"));
    QCOMPARE(spy.size(), 0);
    hidden = true;
    log.AddTocxMemo_Log(QStringLiteral("Сообщение отправлено. a.sms"), true);
    log.AddTocxMemo_Log(QStringLiteral("Обнаружена новая версия ПО . "), true, QString(), QStringLiteral("Warning"));
    QCOMPARE(spy.size(), 0);
    // The same error now gives a notice on the real clock, moments after the first one, so an
    // error logged while the window shows does not start the minute.
    log.AddTocxMemo_Log(QStringLiteral("GSM модем недоступен"), false, QString(), QStringLiteral("Error"));
    QCOMPARE(spy.size(), 1);
}

QTEST_GUILESS_MAIN(tst_ErrorNotices)
#include "tst_errornotices.moc"
