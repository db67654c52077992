#pragma once

#include "ImeiPort.h"
#include "ModemSections.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

class BalanceWiring;
class ModemLine;
class PartQuota;
class SmsGateway;
class StickyNumbers;

// The gateway's modems: the first (the window's, on the user-interface
// thread) and one line per further section of utils.ini, each on its own
// thread, handed to the dispatch with their prefixes, their quotas (kept in
// modemquota.json) and, with Sticky, the numbers they last served
// (stickynumbers.json). What a line receives reaches the inbox and the
// delivery reports under its name; with more than one modem every line of
// the activity log about a modem ends with its name.
class ModemLines : public QObject
{
    Q_OBJECT
public:
    explicit ModemLines(SmsGateway &gateway);
    ~ModemLines() override;

    // Reads the modem sections and sets up the lines (at start, once the
    // settings are loaded).
    void start();

    QList<ModemLine *> lines() const { return m_lines; }
    ModemLine *line(const QString &name) const;
    QStringList names() const;
    // How many lines there are and how many are ready.
    QPair<int, int> readyCount() const;
    PartQuota *quota() const { return m_quota.get(); }
    StickyNumbers *sticky() const { return m_sticky; }
    const ModemSections &sections() const { return m_sections; }
    // The lines' SIMs: balance, USSD.
    BalanceWiring *balance() const { return m_balance; }

    // Adds a modem section (the next free [GSMModemN]) with these keys and
    // starts its line; false with why when none is free or the name is
    // taken or no name.
    bool addModem(ModemSections::Modem modem, QString *why = nullptr);
    // Removes a further modem's section and ends its line; its waiting
    // messages go through the others. The first modem cannot be removed.
    bool removeModem(const QString &name, QString *why = nullptr);
    // New keys for a further modem (found by its section): written to its
    // section and handed to its line; its name stays. false with why when
    // there is no such modem or the file could not be written.
    bool changeModem(ModemSections::Modem modem, QString *why = nullptr);

    static QString quotaFileName();
    static QString stickyFileName();

signals:
    void linesChanged();
    // A line's facts changed.
    void lineChanged(const QString &name);

private:
    ModemLine *startLine(const ModemSections::Modem &modem);
    void wireLine(ModemLine *line, const ModemSections::Modem &modem);
    void setSuffixes();

    SmsGateway &m_gateway;
    ModemSections m_sections;
    QList<ModemLine *> m_lines;
    std::unique_ptr<PartQuota> m_quota;
    StickyNumbers *m_sticky = nullptr;
    BalanceWiring *m_balance = nullptr;
    // The ports the lines hold, for a line that looks for its modem by IMEI.
    std::shared_ptr<HeldPorts> m_held;
};
