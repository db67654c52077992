#ifndef MODEMSIMSTATE_H
#define MODEMSIMSTATE_H

#include "ModemSimModel.h"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QString>

// One stored short message (TS 27.005 3.1: <stat> and the PDU with its SMSC field).
struct ModemSimMessage
{
    int stat = 0;        // 0 REC UNREAD, 1 REC READ, 2 STO UNSENT, 3 STO SENT
    QByteArray pdu;      // hexadecimal, SMSC address field first
    int length = 0;      // TPDU octets (the <length> of +CMGR/+CMGL)
};

// One message storage ("SM", "ME") with its fixed number of locations.
struct ModemSimStorage
{
    int total = 0;
    QMap<int, ModemSimMessage> locations;   // location (from 1) -> message

    int used() const { return int(locations.size()); }
    int firstFree() const;              // 0 when full
};

// One phone-book entry (TS 27.007 +CPBR/+CPBW).
struct ModemSimPhoneEntry
{
    QString number;
    int type = 129;
    QString text;
};

struct ModemSimPhoneBook
{
    int total = 0;
    QMap<int, ModemSimPhoneEntry> entries;
};

enum class ModemSimSimState { Ready, Pin, Puk, Blocked };

// What the network answers to one USSD code (TS 22.090, TS 27.007 7.15):
// "+CUSD: <mode>[,<text>,<dcs>]", or nothing at all.
struct ModemSimUssdAnswer
{
    QString text;
    bool hasText = true;   // false: "+CUSD: <mode>" alone
    int dcs = 15;          // TS 23.038 clause 5: 15 default alphabet, 72 UCS2, 68 8-bit
    int mode = 0;          // <m>: 0 done, 1 further action required, 2 ended by the network, ...
    bool silent = false;   // no +CUSD at all: a network that never answers
};

// Departures from the standards that real modems are known for, switched on
// by name (--quirk NAME, control command "quirk NAME on|off").
enum class ModemSimQuirk {
    // AT+CPIN? answers its +CPIN: line and no final result code at all
    // (TS 27.007 8.3 asks for OK after it).
    CpinNoFinal,
    // AT+CMGD answers OK and deletes nothing, as when the delete never reached
    // the SIM: every later read finds the message again.
    CmgdKeeps,
    // A default-alphabet USSD string goes out as its packed septets in hex,
    // whatever +CSCS says (TS 27.007 7.15 asks for the TE character set), as
    // many Huawei modems do; a request may come packed the same way.
    CusdPacked,
    // The +CUSD result code comes before the OK of AT+CUSD=1, as the
    // command's information text, not after it.
    CusdBeforeOk,
    // AT+CCID is not known (ERROR): the ICCID is only read from EF_ICCID with
    // AT+CRSM.
    NoCcid
};

// Everything the modem remembers between commands. The AT command handlers
// are functions of this state, so they can be exercised without a terminal.
class ModemSimState
{
public:
    ModemSimState();

    // Settings that ATZ / AT&F put back to their power-up values.
    void resetVolatile();

    // Storage lookup: "SM" and "ME" are real storages; "MT" spans SM then ME
    // (SM locations first, ME locations numbered after them).
    bool isStorageName(const QByteArray &name) const;
    int storageUsed(const QByteArray &name) const;
    int storageTotal(const QByteArray &name) const;
    ModemSimMessage *message(const QByteArray &name, int index);
    bool validIndex(const QByteArray &name, int index) const;
    bool removeMessage(const QByteArray &name, int index);
    // Stores a message in the named storage; the location, or 0 when full.
    int storeMessage(const QByteArray &name, const ModemSimMessage &message);
    // All (index, message) pairs of a storage in index order.
    QList<QPair<int, ModemSimMessage *>> messages(const QByteArray &name);

    ModemSimModel model;

    // V.250 / TS 27.007 basic settings
    bool echo = true;
    bool echoDefault = true;          // what ATZ restores (a profile may say off)
    bool verbose = true;
    bool quiet = false;
    int cmee = 0;
    int cfun = 1;
    QByteArray cscs = "IRA";
    bool clip = false;
    bool crc = false;

    // TS 27.005 message service
    int cmgf = 0;
    int csms = 0;
    QByteArray csca = "+79168999100";
    int cscaType = 145;
    QByteArray mem1 = "SM", mem2 = "SM", mem3 = "SM";
    int cnmiMode = 0, cnmiMt = 0, cnmiBm = 0, cnmiDs = 0, cnmiBfr = 0;
    QMap<QByteArray, ModemSimStorage> storages;
    int nextReference = 1;               // TP-MR of the next submitted message
    bool ackExpected = false;            // a +CMT/+CDS awaits +CNMA (+CSMS=1)
    int submitLength = 0;                // <length> of the AT+CMGS awaiting its PDU

    // SIM
    ModemSimSimState sim = ModemSimSimState::Ready;
    QByteArray pin = "0000";
    QByteArray puk = "12345678";
    int pinAttempts = 3;
    int pukAttempts = 10;
    QList<QByteArray> pinsReceived;      // every code given with AT+CPIN=, in order

    // Quirks in force.
    QSet<ModemSimQuirk> quirks;
    bool hasQuirk(ModemSimQuirk q) const { return quirks.contains(q); }
    // "cpin-no-ok", "cmgd-keeps", "cusd-packed", "cusd-before-ok", "no-ccid";
    // false for an unknown name.
    static bool quirkByName(const QString &name, ModemSimQuirk *quirk);
    static QStringList quirkNames();

    // Phone book
    QMap<QByteArray, ModemSimPhoneBook> phoneBooks;
    QByteArray cpbs = "SM";

    // Calls
    enum class Call { Idle, Ringing, Active } call = Call::Idle;
    QByteArray callNumber;

    // The SIM's identity: EF_ICCID (TS 51.011 10.1.1, TS 102 221 13.2), read
    // with AT+CCID and AT+CRSM.
    QByteArray iccid = "89701991234567890127";

    // USSD (TS 27.007 7.15)
    int cusdPresentation = 0;                         // +CUSD <n>
    QMap<QByteArray, ModemSimUssdAnswer> ussdAnswers; // by code; another code gets "+CUSD: 4"
    QList<QByteArray> ussdRequests;                   // every code asked with AT+CUSD=1, read back
    bool ussdOpen = false;                            // the network waits for the user (<m> 1)
    int ussdCancels = 0;                              // AT+CUSD=2 received
    QList<QByteArray> ussdPending;                    // result codes due after the command's reply

    // Status
    int batteryCharging = 0;
    int batteryLevel = 80;
    int rssi = 20;
    int ber = 99;

private:
    // The real storage behind a name and the location in it: an "MT"
    // location past the SIM's is in the phone memory.
    QByteArray realStorage(const QByteArray &name, int *index) const;
};

#endif // MODEMSIMSTATE_H
