// Cost of the scheduler's work for a recurring rule that started long ago:
// one reminder check (which also re-arms the timer) and one day of the
// calendar, for a minutely rule started five years ago and for other ages and
// frequencies, against a rule started today. The target is a check under
// 10 ms for the five-year-old minutely rule.
//
// Usage: bench_scheduler [checks]   (default 200)

#include "LocalTable.h"
#include "SchedulerCalendar.h"
#include "SchedulerEvent.h"
#include "SchedulerReminders.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kTargetMs = 10.0;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Case
{
    const char *name;
    const char *rule;
    int yearsAgo;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int checks = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;

    const Case cases[] = {
        {"minutely-today", "FREQ=MINUTELY", 0},
        {"minutely-5y", "FREQ=MINUTELY", 5},
        {"minutely-5y-interval-5", "FREQ=MINUTELY;INTERVAL=5", 5},
        {"secondly-11y", "FREQ=SECONDLY", 11},
        {"hourly-10y", "FREQ=HOURLY", 10},
        {"daily-10y", "FREQ=DAILY", 10},
        {"weekly-10y", "FREQ=WEEKLY;BYDAY=MO,WE,FR", 10},
    };

    std::printf("%-24s %-14s %-14s %-14s\n", "rule", "check_ms", "max_check_ms", "day_view_ms");
    bool met = true;
    for (const Case &c : cases) {
        QTemporaryDir dir;
        LocalTable table;
        table.setFileName(dir.filePath(QStringLiteral("scheduler.xml")));
        table.setFields(SchedulerEvent::tableFields());
        table.open();
        const QDateTime now = QDateTime::currentDateTime();
        SchedulerEvent e;
        e.id = 1;
        e.type = SchedulerEvent::Pattern;
        e.start = QDateTime(now.date().addYears(-c.yearsAgo), QTime(0, 0));
        e.finish = e.start.addSecs(1);
        e.caption = QStringLiteral("TrueConnectDB");
        e.setReminder(true);
        e.setRecurrence(QString::fromLatin1(c.rule), {});
        table.append();
        e.toTable(&table);
        table.post();

        QDateTime clock = now;
        SchedulerReminders reminders(&table);
        reminders.setClock([&clock] { return clock; });
        reminders.setStateFileName(dir.filePath(QStringLiteral("fired.json")));
        reminders.start();
        std::vector<double> times;
        for (int i = 0; i < checks; ++i) {
            clock = clock.addSecs(60);
            const auto t0 = Clock::now();
            reminders.check();
            times.push_back(msSince(t0));
        }
        SchedulerCalendar calendar(&table);
        const auto t0 = Clock::now();
        calendar.occurrencesOn(now.date());
        const double day = msSince(t0);
        const double m = median(times);
        std::printf("%-24s %-14.3f %-14.3f %-14.3f\n", c.name, m, *std::max_element(times.begin(), times.end()), day);
        if (QByteArray(c.name) == "minutely-5y" && m >= kTargetMs)
            met = false;
    }
    std::printf("target: minutely-5y check under %.0f ms: %s\n", kTargetMs, met ? "met" : "NOT met");
    return 0;
}
