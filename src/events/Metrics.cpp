/*
 * Builds one page of metrics in the Prometheus text format from counters and states that other
 * objects keep. It holds no state of its own: each call reads the sources afresh and appends to
 * one buffer, family by family. A family's header is written even when it has no samples, and a
 * value that is not known is mostly left out rather than written as 0, so that a reader can tell
 * the two apart. Text from outside the program's fixed names reaches the page as a label value and
 * is escaped on the way.
 */
#include "Metrics.h"

#include "BalanceWatch.h"
#include "DbWatch.h"
#include "Events.h"
#include "EventsQueue.h"
#include "LinePartCounts.h"
#include "LocalTable.h"
#include "OutboxMonitor.h"
#include "SqlOutbox.h"
#include "TimeText.h"
#include "UnsentQueue.h"

#include <QList>
#include <QPair>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// Collects the page. family must come before the samples of its name, and the samples of one
// family must stay together, which is why the code below loops over the lines again for each
// family instead of writing all the figures of one line at once.
struct Writer
{
    QByteArray out;

    void family(const char *name, const char *type, const char *help)
    {
        out += QByteArrayLiteral("# HELP ") + name + ' ' + help + QByteArrayLiteral("\n# TYPE ") + name + ' ' + type
            + '\n';
    }
    // Writes one line, such as pelicar_events_pending{receiver="webhook"} 3. Without labels the
    // braces are left out too. The name must be the one given to family. Label names are written
    // as they are; only the values are escaped.
    void sample(const QByteArray &name, const QList<QPair<const char *, QString>> &labels, double value)
    {
        out += name;
        if (!labels.isEmpty()) {
            out += '{';
            for (qsizetype i = 0; i < labels.size(); ++i) {
                if (i > 0)
                    out += ',';
                out += labels.at(i).first + QByteArrayLiteral("=\"") + Metrics::labelValue(labels.at(i).second)
                    + '"';
            }
            out += '}';
        }
        // 17 significant digits bring back the same double and keep large whole numbers out of
        // exponent form: a Unix time of 1700000000 is written in full, where the default 6 digits
        // would give 1.7e+09.
        out += ' ' + QByteArray::number(value, 'g', 17) + '\n';
    }
};

} // namespace

// Escapes in one pass, so a backslash added here is not escaped again: a"b becomes a\"b, and a
// single backslash becomes two. An unescaped quote or newline would end the value early and spoil
// the page. Going byte by byte is sound in UTF-8, where no byte of a longer character equals one
// of these three.
QByteArray Metrics::labelValue(const QString &value)
{
    QByteArray out;
    for (const char c : value.toUtf8()) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// events, unsent, sqlOutbox, monitor and dbWatch must be set, as they are used without a test.
// lines, lineParts, balance and connectDb may be empty; their samples are then missing or 0.
QByteArray Metrics::text(const Sources &from, const ModemStatus::Facts &facts)
{
    Writer w;
    const Events *events = from.events;

    w.family("pelicar_messages_total", "counter", "Outgoing messages that reached a state, by origin and state.");
    auto counts = events->messageCounts().asKeyValueRange();
    QList<std::pair<QPair<QString, QString>, qint64>> sorted(counts.begin(), counts.end());
    // Sorted by origin, then state, so the order of the samples does not hang on the container's.
    std::sort(sorted.begin(), sorted.end());
    for (const auto &[key, count] : std::as_const(sorted))
        w.sample("pelicar_messages_total", {{"origin", key.first}, {"state", key.second}}, double(count));

    w.family("pelicar_received_messages_total", "counter", "Received messages stored (joined when in parts).");
    w.sample("pelicar_received_messages_total", {}, double(events->receivedCount()));

    w.family("pelicar_unsent_queue_messages", "gauge", "Messages in the unsent queue.");
    w.sample("pelicar_unsent_queue_messages", {}, from.unsent->rowCount());

    // Taken once, so that every family below describes the same lines. Without a source the list
    // is empty and the samples labelled by modem are absent.
    const QList<LineSummary> lines = from.lines ? from.lines() : QList<LineSummary>{};
    // Anything outside 0 to 31, such as 99, is no measured strength and gives no sample.
    const auto known = [](int rssi) { return rssi >= 0 && rssi <= 31; };
    w.family("pelicar_modem_up", "gauge", "1 when the modem is initialised and ready.");
    // The sample without labels comes from facts, those with a modem label from lines. A sum over
    // the family would mix the two; the same holds for the signal and the SIM state.
    w.sample("pelicar_modem_up", {}, facts.state == ModemControl::State::Ready ? 1 : 0);
    for (const LineSummary &l : lines)
        w.sample("pelicar_modem_up", {{"modem", l.facts.name}}, l.facts.state == ModemControl::State::Ready ? 1 : 0);

    w.family("pelicar_modem_signal_dbm", "gauge", "Signal strength in dBm (TS 27.007 +CSQ); absent when not known.");
    if (known(facts.signal))
        w.sample("pelicar_modem_signal_dbm", {}, ModemStatus::dbm(facts.signal));
    for (const LineSummary &l : lines) {
        if (known(l.facts.signal))
            w.sample("pelicar_modem_signal_dbm", {{"modem", l.facts.name}}, ModemStatus::dbm(l.facts.signal));
    }

    w.family("pelicar_sim_state", "gauge", "1 for the SIM's present state.");
    const QString sim = ModemStatus::simStateName(facts.state);
    // One sample for each state name, with 1 at the present one. When the state changes, the old
    // series drops to 0 instead of vanishing with its last value at 1.
    for (const QString &state : ModemStatus::simStateNames())
        w.sample("pelicar_sim_state", {{"state", state}}, state == sim ? 1 : 0);
    for (const LineSummary &l : lines) {
        const QString lineSim = ModemStatus::simStateName(l.facts.state);
        for (const QString &state : ModemStatus::simStateNames())
            w.sample("pelicar_sim_state", {{"modem", l.facts.name}, {"state", state}}, state == lineSim ? 1 : 0);
    }

    const LinePartCounts *parts = from.lineParts;
    w.family("pelicar_modem_sent_parts_total", "counter", "SMS parts the modem confirmed since start-up.");
    // A line that has sent nothing still gets a sample of 0, so its counter is there before the
    // first part.
    for (const LineSummary &l : lines)
        w.sample("pelicar_modem_sent_parts_total", {{"modem", l.facts.name}},
                 parts ? double(parts->sent(l.facts.name)) : 0);
    w.family("pelicar_modem_failed_parts_total", "counter",
             "SMS parts of the messages given up on the modem since start-up, not confirmed by it.");
    for (const LineSummary &l : lines)
        w.sample("pelicar_modem_failed_parts_total", {{"modem", l.facts.name}},
                 parts ? double(parts->failed(l.facts.name)) : 0);
    w.family("pelicar_modem_parts_today", "gauge", "SMS parts the modem sent this calendar day (local time).");
    for (const LineSummary &l : lines)
        w.sample("pelicar_modem_parts_today", {{"modem", l.facts.name}}, l.partsToday);
    w.family("pelicar_modem_daily_limit_parts", "gauge", "The modem's DailyLimit of SMS parts; absent when none.");
    for (const LineSummary &l : lines) {
        // Left out when there is no limit: a 0 would read as a limit of no parts at all.
        if (l.dailyLimit > 0)
            w.sample("pelicar_modem_daily_limit_parts", {{"modem", l.facts.name}}, l.dailyLimit);
    }

    const QList<QPair<QString, const EventsQueue *>> receivers{{QStringLiteral("webhook"), events->webhookQueue()},
                                                                {QStringLiteral("command"), events->commandQueue()}};
    w.family("pelicar_events_pending", "gauge", "Events waiting for their receiver.");
    for (const auto &[name, queue] : receivers)
        w.sample("pelicar_events_pending", {{"receiver", name}}, queue->pending());
    w.family("pelicar_events_delivered_total", "counter", "Events their receiver took.");
    for (const auto &[name, queue] : receivers)
        w.sample("pelicar_events_delivered_total", {{"receiver", name}}, double(queue->delivered()));
    w.family("pelicar_events_given_up_total", "counter",
             "Events given up: refused by their receiver, or dropped from a full queue.");
    // The two reasons do not overlap: refused counts the events a receiver turned down for good,
    // queue_full those pushed out by newer ones. Their sum is the events lost to that receiver.
    for (const auto &[name, queue] : receivers) {
        w.sample("pelicar_events_given_up_total", {{"receiver", name}, {"reason", QStringLiteral("refused")}},
                 double(queue->givenUp()));
        w.sample("pelicar_events_given_up_total", {{"receiver", name}, {"reason", QStringLiteral("queue_full")}},
                 double(queue->dropped()));
    }

    w.family("pelicar_sql_outbox_rows_taken_total", "counter", "Rows this gateway took from the SQL outbox.");
    w.sample("pelicar_sql_outbox_rows_taken_total", {}, double(from.sqlOutbox->rowsTaken()));

    w.family("pelicar_last_folder_scan_timestamp_seconds", "gauge", "Start of the last scan of the outgoing folder.");
    // The time is kept as text; when it does not parse, no sample is written, since a 0 would read
    // as a scan in 1970.
    if (const QDateTime t = TimeText::parse(from.monitor->lastCheck()); t.isValid())
        w.sample("pelicar_last_folder_scan_timestamp_seconds", {}, double(t.toSecsSinceEpoch()));
    w.family("pelicar_last_database_check_timestamp_seconds", "gauge", "Start of the last check of the databases.");
    if (const QDateTime t = TimeText::parse(from.dbWatch->lastCheck()); t.isValid())
        w.sample("pelicar_last_database_check_timestamp_seconds", {}, double(t.toSecsSinceEpoch()));

    w.family("pelicar_database_up", "gauge", "Last result of each database's check, by its description: 1 success.");
    if (LocalTable *table = from.connectDb; table && table->isOpen()) {
        const int description = table->fieldIndex(QStringLiteral("Description"));
        const int status = table->fieldIndex(QStringLiteral("Status"));
        // A negative index means that the table has no such column; the family then stays without
        // samples.
        if (description >= 0 && status >= 0) {
            for (int row = 0; row < table->rowCount(); ++row) {
                const QString result = table->valueAt(row, status).toString();
                // An empty status is no result yet, so the row is skipped rather than shown as
                // down. Any other text but the exact success word counts as 0.
                if (result.isEmpty())
                    continue;
                w.sample("pelicar_database_up", {{"description", table->valueAt(row, description).toString()}},
                         result == QStringLiteral("Успешно") ? 1 : 0);
            }
        }
    }

    w.family("pelicar_sim_info", "gauge", "1 for each modem line, labelled with its modem's IMEI and its SIM's ICCID.");
    for (const LineSummary &line : lines) {
        const ModemControl::Identity &id = line.facts.identity;
        // The value is a constant 1; the labels carry the information, to be joined to other
        // families by modem.
        w.sample("pelicar_sim_info", {{"modem", line.facts.name}, {"imei", id.imei}, {"iccid", id.iccid}}, 1);
    }
    // Gives a balance only together with the time it was read, so both families below cover the
    // same modems. The test is for a missing figure, not for zero: a balance of 0 is still
    // written.
    const auto balanceOf = [&from](const QString &modem) -> std::optional<std::pair<double, QDateTime>> {
        if (!from.balance)
            return std::nullopt;
        const std::optional<double> figure = from.balance->balance(modem);
        const QDateTime time = from.balance->checked(modem);
        if (!figure || !time.isValid())
            return std::nullopt;
        return std::pair{*figure, time};
    };
    w.family("pelicar_sim_balance", "gauge", "The SIM's balance as the network last gave it (USSD); absent until read.");
    for (const LineSummary &line : lines) {
        if (const auto read = balanceOf(line.facts.name))
            w.sample("pelicar_sim_balance", {{"modem", line.facts.name}}, read->first);
    }
    w.family("pelicar_sim_balance_checked_seconds", "gauge", "When the SIM's balance was last read (Unix time).");
    for (const LineSummary &line : lines) {
        if (const auto read = balanceOf(line.facts.name))
            w.sample("pelicar_sim_balance_checked_seconds", {{"modem", line.facts.name}},
                     double(read->second.toSecsSinceEpoch()));
    }
    return w.out;
}
