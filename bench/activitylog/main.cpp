// Cost of one stored activity-log entry as the log table grows.
//
// For each table size a log.xml with that many rows is prepared, opened as
// the program opens it, and entries are stored through AddTocxMemo_Log (each
// one reaches the file before the call returns). Rotation is kept out of the
// measured entries; its one-off cost and the cost of opening the table are
// printed as well.
//
// Usage: bench_activitylog [entries per size]   (default 500)

#include "ActivityLog.h"
#include "LocalTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void prepare(const QString &path, int rows)
{
    LocalTable t;
    t.setFileName(path);
    t.setFields(ActivityLog::logFields());
    t.create();
    for (int i = 0; i < rows; ++i) {
        t.appendRow({QStringLiteral("12:00:00 13:12:2026"), i % 3 ? QString() : QStringLiteral("+79001234567"),
                     QStringLiteral("Сообщение отправлено. Файл %1.sms, текст: проверка связи & <ok>").arg(i),
                     QStringLiteral("Info")});
    }
    if (!t.close()) {
        std::fprintf(stderr, "cannot prepare %s: %s\n", qPrintable(path), qPrintable(t.errorString()));
        std::exit(1);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int entries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;

    std::printf("%-8s %-10s %-12s %-12s %-12s %-12s %-12s\n", "rows", "open_ms", "mean_ms", "median_ms", "p99_ms",
                "max_ms", "rotate_ms");
    for (const int rows : {1000, 10000, 60000}) {
        QTemporaryDir dir;
        const QString path = QDir(dir.path()).filePath(QStringLiteral("log.xml"));
        prepare(path, rows);

        LocalTable table;
        table.setFileName(path);
        table.setFields(ActivityLog::logFields());
        auto start = Clock::now();
        table.open();
        const double openMs = msSince(start);

        ActivityLog log(&table);
        log.setProgramFolder(dir.path());
        int limit = rows + entries + 10; // no rotation among the measured entries
        log.setMaxRowsSource([&limit] { return limit; });

        std::vector<double> times;
        times.reserve(size_t(entries));
        for (int i = 0; i < entries; ++i) {
            start = Clock::now();
            log.AddTocxMemo_Log(QStringLiteral("Сообщение отправлено. Запись %1").arg(i), true,
                                QStringLiteral("+79001234567"), QStringLiteral("Info"));
            times.push_back(msSince(start));
        }
        if (table.rowCount() != rows + entries) {
            std::fprintf(stderr, "expected %d rows, table has %d\n", rows + entries, table.rowCount());
            return 1;
        }

        // One entry that archives the whole table first.
        limit = 1;
        start = Clock::now();
        log.AddTocxMemo_Log(QStringLiteral("after the limit"), true);
        const double rotateMs = msSince(start);

        double sum = 0;
        for (double t : times)
            sum += t;
        std::sort(times.begin(), times.end());
        const auto at = [&times](double q) { return times[std::min(times.size() - 1, size_t(q * double(times.size())))]; };
        std::printf("%-8d %-10.2f %-12.4f %-12.4f %-12.4f %-12.4f %-12.2f\n", rows, openMs, sum / double(entries),
                    at(0.5), at(0.99), times.back(), rotateMs);
        std::fflush(stdout);
    }
    return 0;
}
