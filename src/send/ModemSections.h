#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class IniFile;

// The modems of utils.ini: [GSMModem] is the first, each further one a
// section [GSMModem2] ... [GSMModem32] with the same keys (their initial
// values and bounds are those of the [GSMModem] rows of Settings), and in
// every modem section:
//   Name          shown wherever the modem is named; GSM1 for [GSMModem],
//                 GSMn for [GSMModemn]; letters, digits, "-" and "_", at most
//                 MaxNameLength, unique without regard to letter case;
//   Numbers       comma-separated number prefixes the modem may send to
//                 ("+7903,+7905"), each cleaned as RecipientNumber cleans a
//                 number; empty: any number;
//   DailyLimit,
//   MonthlyLimit  SMS parts a calendar day / month of local time; 0: none;
//   BalanceUssd   the USSD code that asks the SIM's balance ("*100#"; "*",
//                 "#" and digits, 1 to 32 characters); empty: not asked;
//   BalanceMinutes how often it is asked once the line is up (360);
//   BalanceLow    the threshold below which the balance is low, a decimal
//                 number with a comma or a point; empty: none;
//   BalancePattern a regular expression with exactly one capture group that
//                 picks the figure out of the reply; empty: the first signed
//                 number of the reply;
//   UssdTimeoutSeconds how long the network's answer to a USSD request is
//                 waited for (30);
//   Imei          the IMEI of the modem the section is for (14 to 16 digits):
//                 the line uses a port only when its modem answers with it,
//                 and looks for it on the other ports; empty: any modem.
// [Modems] holds what is common to them: Sticky (a number goes through the
// modem it last went through) and RestSeconds (how long a modem whose sends
// failed three times in a row rests; 0: never).
//
// A bad value is refused with one line for the activity log naming the
// section and the key, and the key's initial value is used (a refused Name
// gives the modem its default name; a refused Numbers lets it send to any
// number; a refused BalanceUssd asks no balance, a refused BalanceLow sets
// no threshold, a refused BalancePattern reads the first number, a refused
// Imei takes any modem). The keys [GSMModem] had before several modems are read here too,
// but their refusals are left to Settings, which reads and reports them as
// it always did; a one-modem utils.ini reads as one modem GSM1 with those
// values.
class ModemSections
{
public:
    static constexpr int MaxModems = 32;
    static constexpr int MaxNameLength = 32;
    static constexpr int MaxLimit = 10000000;
    static constexpr int MaxRestSeconds = 86400;
    static constexpr int MaxBalanceMinutes = 100000;
    static constexpr int MaxUssdTimeoutSeconds = 600;

    struct Modem
    {
        int index = 1;   // 1: [GSMModem]; n: [GSMModemn]
        QString section; // "GSMModem", "GSMModem2", ...
        QString name;
        bool autoOpenPort = false;
        int device = 0;
        int comPort = 1;
        QString devicePath;
        bool autoDriver = false;
        QString testNumber;
        QString pin;
        int reconnectSeconds = 10;
        bool confirm = false;
        int newSmsMode = -1; // the new-message mode (-1: the session's default); the first modem's for every modem
        QStringList numbers; // cleaned prefixes; empty: any number
        int dailyLimit = 0;
        int monthlyLimit = 0;
        QString balanceUssd;               // empty: the balance is not asked
        int balanceMinutes = 360;
        std::optional<double> balanceLow;  // none: no threshold
        QString balancePattern;            // compiles, one capture group; empty: the first number
        int ussdTimeoutSeconds = 30;
        QString imei;                      // 14 to 16 digits; empty: any modem
    };

    // [GSMModem] first, then the further sections by their number.
    QList<Modem> modems;
    bool sticky = false;
    int restSeconds = 300;

    // Reads every modem section and [Modems]; refused gets a line for each
    // value refused.
    static ModemSections read(const IniFile &ini, QStringList *refused = nullptr);

    // Writes a further modem's section (its keys as read here); false with
    // ini's error when the file could not be written.
    static bool write(IniFile &ini, const Modem &modem);
    // The lowest section number no modem has (0: all 32 are taken).
    int freeIndex() const;

    static QString sectionName(int index);
    static QString defaultName(int index);
    // Whether text may be a modem's name.
    static bool validName(const QString &text);
    // Whether pattern may be a BalancePattern: it compiles and has exactly one
    // capture group; false with the reason in why.
    static bool validBalancePattern(const QString &pattern, QString *why = nullptr);
};
