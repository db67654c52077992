#pragma once

#include "BalanceWatch.h"
#include "ModemSections.h"
#include "UssdRequest.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

class ModemLine;
class ModemLines;
class QTimer;
class SmsGateway;

// The SIM side of the gateway's modem lines: the balance each line's
// section asks for (BalanceUssd) once the line is initialised and then
// every BalanceMinutes, read and kept by one BalanceWatch for all lines
// (balance.json in the program folder, written on this thread), and the
// USSD requests of the API and the window.
//
// A balance that drops below the section's BalanceLow is said once: a line
// in the activity log, one SMS alert to the administrators of the database
// alerts (through the dispatch, as those alerts are sent) and an event
// {"event": "balance", ...}; a reply without a number is logged once. A
// failed request is logged each time it is asked.
//
// Lives on the user-interface thread; a line's requests run on the line's
// thread (UssdRequest) and are answered here.
class BalanceWiring : public QObject
{
    Q_OBJECT
public:
    BalanceWiring(SmsGateway &gateway, ModemLines &lines);
    ~BalanceWiring() override;

    static QString fileName();
    BalanceWatch &watch() { return m_watch; }
    const BalanceWatch &watch() const { return m_watch; }

    // A USSD request through the named line; false when there is no such
    // line. done runs on this object's thread.
    bool ussd(const QString &line, const QString &code, UssdRequest::Done done);
    // Asks the named line's balance now (its BalanceUssd); false when there
    // is no such line or it asks none.
    bool checkBalance(const QString &line);
    // The named line's section asks a balance (BalanceUssd is set).
    bool asksBalance(const QString &line) const;

    // The status fields of a line: "balance", "balance_checked" (null while
    // none was read), "imei", "iccid" (empty while unknown).
    QJsonObject simFields(const QString &line) const;

signals:
    // A balance request of the line was answered (read, or not).
    void balanceAnswered(const QString &line);

private:
    struct Watched
    {
        QPointer<ModemLine> line;
        ModemSections::Modem config;
        QTimer *timer = nullptr;
        bool asking = false;
    };

    void rewire();
    void onInitialised(const QString &name);
    void ask(const QString &name);
    void onBalance(const QString &name, const QString &code, const UssdReply &reply);
    void log(const QString &text, const QString &status) const;
    ModemSections::Modem configOf(const QString &name) const;

    SmsGateway &m_gateway;
    ModemLines &m_lines;
    BalanceWatch m_watch;
    QHash<QString, Watched> m_watched;
};
