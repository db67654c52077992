#pragma once

#include "LineSummary.h"
#include "ModemStatus.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class BalanceWatch;
class DbWatch;
class Events;
class LinePartCounts;
class LocalTable;
class OutboxMonitor;
class SqlOutbox;
class UnsentQueue;

// The gateway's numbers in the Prometheus text format 0.0.4, for
// GET /metrics: messages by origin and state and received messages since
// start-up (counters), the unsent queue, each modem under the label modem
// (up, signal in dBm, SIM state, SMS parts sent and failed since start-up,
// parts today, the daily limit), the events pending, delivered and given up
// for each receiver, the SQL outbox rows taken, the times of the last
// folder scan and database check, each database's last result by its
// description, and each modem line's SIM: its identity, its balance and
// when that was read. The first modem's up, signal and SIM state are also
// there without the label, as a single modem always had them.
class Metrics
{
public:
    static constexpr char ContentType[] = "text/plain; version=0.0.4; charset=utf-8";

    // What the numbers are read from.
    struct Sources
    {
        const Events *events = nullptr;
        const UnsentQueue *unsent = nullptr;
        const SqlOutbox *sqlOutbox = nullptr;
        const OutboxMonitor *monitor = nullptr;
        const DbWatch *dbWatch = nullptr;
        LocalTable *connectDb = nullptr; // connectDB.xml
        // The modem lines, in the order of their sections.
        std::function<QList<LineSummary>()> lines;
        const LinePartCounts *lineParts = nullptr;
        // The lines' balances.
        const BalanceWatch *balance = nullptr;
    };

    // facts: the first modem's status the API answers /api/v1/status with.
    static QByteArray text(const Sources &from, const ModemStatus::Facts &facts);
    // A label value with backslash, double quote and line feed escaped.
    static QByteArray labelValue(const QString &value);
};
