#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "MakerSite.h"

#include <climits>
#include <functional>
#include <span>
#include <string_view>

class IniFile;

// Every value of utils.ini and the modem page's hidden values, each described
// once by a row of settingsTable (end of this file): its place in utils.ini,
// its kind, its initial value, its bounds and whether it is a secret. The
// rows drive loading and saving the file, the widgets' binding and the
// masking of secrets.
//
// A numeric setting has its bounds in its row: a stored value outside them is
// refused when the file is read, with one line naming the key, and the
// initial value is used.
//
// A setting is named by its property name ("autoOpenPortGsm"). The keys
// below turn a name into its row when the program is compiled: an unknown
// name, or a name used as another kind (text("spamSmsTimer")), does not
// compile.
//
// Operations read a value at the moment they use it; widgets bind to it both
// ways. A value announces its change only when it really changes, so loading
// the settings runs exactly the handlers that a user's change would run.
class Settings : public QObject
{
    Q_OBJECT

public:
    enum class Kind {
        Flag,       // Boolean; utils.ini "-1"/"0", read as any non-zero number or True/False
        Number,     // integer within the row's bounds
        Text,       // text as typed; a missing key empties it
        NumberText, // a spin editor's text (empty allowed); reads as a number within the bounds
        List,       // list of texts, never stored
    };
    enum Option {
        Secret = 1,        // a password or PIN: masked wherever it is shown
        KeepIfMissing = 2, // a key added later: its absence keeps the value in force
    };

    // Where utils.ini keeps a setting: section, key, and the position in
    // LoadINI's reading order (section * 100 + position; the saving order is
    // the order of the rows). No section: not stored.
    struct Place
    {
        const char *section = nullptr;
        const char *key = nullptr;
        int load = 0;
    };

    struct Row
    {
        const char *name;
        Place place;
        Kind kind;
        bool initialFlag = false;
        int initialNumber = 0;
        const char *initialText = "";
        int minimum = INT_MIN;
        int maximum = INT_MAX;
        int options = 0;

        constexpr bool stored() const { return place.section != nullptr; }
        constexpr bool secret() const { return options & Secret; }

        static constexpr Row flag(const char *name, Place place, bool initial, int options = 0)
        {
            return { name, place, Kind::Flag, initial, 0, "", INT_MIN, INT_MAX, options };
        }
        // Every number has its bounds, as every spin editor has.
        static constexpr Row number(const char *name, Place place, int initial, int minimum, int maximum,
                                    int options = 0)
        {
            return { name, place, Kind::Number, false, initial, "", minimum, maximum, options };
        }
        static constexpr Row text(const char *name, Place place, const char *initial = "", int options = 0)
        {
            return { name, place, Kind::Text, false, 0, initial, INT_MIN, INT_MAX, options };
        }
        static constexpr Row numberText(const char *name, Place place, const char *initial, int minimum,
                                        int maximum, int options = 0)
        {
            return { name, place, Kind::NumberText, false, 0, initial, minimum, maximum, options };
        }
        static constexpr Row list(const char *name)
        {
            return { name, {}, Kind::List, false, 0, "", INT_MIN, INT_MAX, 0 };
        }
    };

    // A setting of any kind, and of one kind (NumberText serves as text and
    // as number).
    struct Key
    {
        consteval Key(const char *name);
        int row;

    protected:
        constexpr explicit Key(int r)
            : row(r)
        {
        }
    };
    struct FlagKey : Key
    {
        consteval FlagKey(const char *name);
    };
    struct NumberKey : Key
    {
        consteval NumberKey(const char *name);
    };
    struct TextKey : Key
    {
        consteval TextKey(const char *name);
    };
    struct ListKey : Key
    {
        consteval ListKey(const char *name);
    };

    static std::span<const Row> table();
    static const Row &row(Key key) { return table()[size_t(key.row)]; }
    // The row of a property name at run time; -1 when there is none.
    static int rowOf(QStringView name);
    // Rows in LoadINI's reading order.
    static QList<int> loadOrder();

    explicit Settings(QObject *parent = nullptr);

    bool flag(FlagKey key) const { return m_values.at(key.row).toBool(); }
    // A NumberText reads as its number: empty or unreadable as the lower
    // bound, a number outside the bounds as the nearer bound.
    int number(NumberKey key) const;
    QString text(TextKey key) const { return m_values.at(key.row).toString(); }
    QStringList list(ListKey key) const { return m_values.at(key.row).toStringList(); }

    void setFlag(FlagKey key, bool value) { setValue(key.row, value); }
    void setNumber(NumberKey key, int value) { setValue(key.row, value); }
    void setText(TextKey key, const QString &value) { setValue(key.row, value); }
    void setList(ListKey key, const QStringList &value) { setValue(key.row, value); }

    // By row, for what handles every setting alike. A value is first made
    // of the row's kind and kept within its bounds.
    QVariant value(int row) const { return m_values.at(row); }
    void setValue(int row, const QVariant &value);

    // Runs handler (in context's thread) after each change of the setting.
    template <typename Handler>
    QMetaObject::Connection onChange(Key key, const QObject *context, Handler handler)
    {
        return connect(this, &Settings::changed, context, [row = key.row, handler](int changedRow) {
            if (changedRow == row)
                handler();
        });
    }

    // Loading in two steps: read every stored key of the file into the
    // values without announcing anything, then announce each changed row,
    // so that every handler sees every stored value. read() returns the
    // changed rows in the reading order; a missing key or an unreadable
    // value keeps the value (a missing text key empties it, unless the row
    // keeps it). A number outside its row's bounds is refused: the row
    // takes its initial value, and refused gets a line for the activity log
    // naming the key.
    QList<int> read(const IniFile &ini, QStringList *refused = nullptr);
    void announce(int row);
    // Writes every stored key in the order of the rows (only those of
    // section, when one is named); stops at the first key that cannot be
    // written and returns false.
    bool write(IniFile &ini, const char *section = nullptr) const;
    // Writes the keys of one section into utils.ini, which is kept readable
    // by its owner only (the section may hold a secret). False with error
    // set to a text naming the file when a key could not be written.
    bool saveSection(const char *section, QString *error) const;

    // utils.ini in the program folder.
    static QString iniFileName();

signals:
    void changed(int row);

private:
    QVariantList m_values;
};

// clang-format off
inline constexpr Settings::Row settingsTable[] = {
    //                                   property               section              key                  load  initial ...
    Settings::Row::flag      ("spamSmsStartAvto",   { "SpamSMS",          "StartAvto",          302 }, false),
    Settings::Row::flag      ("spamSmsTimer",       { "SpamSMS",          "Timer",              301 }, false),
    Settings::Row::number    ("spamSmsTimerValue",  { "SpamSMS",          "TimerValue",         303 }, 1, 1, 10000),
    Settings::Row::text      ("papkaMonitoringa",   { "SpamSMS",          "PapkaMonitoringa",   304 }),
    Settings::Row::flag      ("spamSmsWatch",       { "SpamSMS",          "Watch",              305 }, true, Settings::KeepIfMissing),
    Settings::Row::numberText("maxKolSimSms",       { "AllSettings",      "MaxKolSimSMS",       101 }, "50", 1, 100),
    Settings::Row::numberText("maxKolStrokLog",     { "AllSettings",      "MaxKolStrokLog",     102 }, "1000", 1000, 60000),
    Settings::Row::flag      ("startUp",            { "AllSettings",      "StartUp",            103 }, false),
    Settings::Row::flag      ("checkNewWer",        { "AllSettings",      "CheckNewWer",        104 }, false),
    Settings::Row::text      ("ansiCodePage",       { "AllSettings",      "AnsiCodePage",       105 }, "windows-1251", Settings::KeepIfMissing),
    // Seconds a probe of the database list waits for its target.
    Settings::Row::number    ("connectDbTimeout",   { "AllSettings",      "ConnectDBTimeOut",   106 }, 10, 1, 600, Settings::KeepIfMissing),
    // "Отладочный режим COM" of the database probe.
    Settings::Row::flag      ("comDebug",           { "AllSettings",      "ComDebug",           107 }, false, Settings::KeepIfMissing),
    // Archives of the activity log kept; the oldest go beyond this.
    Settings::Row::number    ("maxLogArchives",     { "AllSettings",      "MaxLogArchives",     108 }, 50, 1, 100000, Settings::KeepIfMissing),
    Settings::Row::flag      ("autoOpenPortGsm",    { "GSMModem",         "AutoOpenPortGSM",    205 }, false),
    // Position in the device list.
    Settings::Row::number    ("gsmDevice",          { "GSMModem",         "GSMDevice",          201 }, 0, 0, INT_MAX),
    // COM1 to COM256.
    Settings::Row::number    ("gsmDeviceComPort",   { "GSMModem",         "GSMDeviceComPort",   202 }, 1, 1, 256),
    Settings::Row::text      ("gsmDevicePath",      { "GSMModem",         "GSMDevicePath",      203 }),
    Settings::Row::flag      ("autoGsmDriver",      { "GSMModem",         "AutoGSMDriver",      204 }, false),
    Settings::Row::text      ("nomerTestSms",       { "GSMModem",         "NomerTestSMS",       206 }),
    Settings::Row::text      ("pin",                { "GSMModem",         "PIN",                207 }, "0000", Settings::Secret | Settings::KeepIfMissing),
    // While "Открыть порт" is checked and the modem is absent or gone, the
    // port is opened again this often; 0: never. At most a day, whose
    // milliseconds the timer still counts.
    Settings::Row::number    ("reconnectSeconds",   { "GSMModem",         "ReconnectSeconds",   208 }, 10, 0, 86400, Settings::KeepIfMissing),
    // "Запрашивать отчет о доставке": status-report request of every send.
    Settings::Row::flag      ("confirm",            { "GSMModem",         "Confirm",            209 }, false, Settings::KeepIfMissing),
    Settings::Row::flag      ("intenetBaseAutent",  { "InternetSettings", "IntenetBaseAutent",  401 }, false),
    Settings::Row::text      ("intenetProxyServer", { "InternetSettings", "IntenetProxyServer", 402 }),
    Settings::Row::text      ("intenetProxyUser",   { "InternetSettings", "IntenetProxyUser",   403 }),
    Settings::Row::text      ("intenetProxyPort",   { "InternetSettings", "IntenetProxyPort",   404 }),
    Settings::Row::text      ("intenetProxyParol",  { "InternetSettings", "IntenetProxyParol",  405 }, "", Settings::Secret),
    Settings::Row::text      ("updateUrl",          { "InternetSettings", "UpdateUrl",          406 }, VersionDefaultUpdateUrl, Settings::KeepIfMissing),
    Settings::Row::number    ("updateTimeoutSeconds", { "InternetSettings", "UpdateTimeoutSeconds", 407 }, 30, 1, 3600, Settings::KeepIfMissing),
    Settings::Row::flag      ("smsStatusToSql",     { "SMSStatusToSQL",   "SMSStatusToSQL",     501 }, false),
    Settings::Row::text      ("edtName",            { "SMSStatusToSQL",   "edtName",            502 }),
    Settings::Row::text      ("edtDriverID",        { "SMSStatusToSQL",   "edtDriverID",        503 }),
    Settings::Row::text      ("edtServer",          { "SMSStatusToSQL",   "edtServer",          504 }),
    Settings::Row::text      ("edtPort",            { "SMSStatusToSQL",   "edtPort",            505 }),
    Settings::Row::text      ("edtDatabase",        { "SMSStatusToSQL",   "edtDatabase",        506 }),
    Settings::Row::text      ("edtTableName",       { "SMSStatusToSQL",   "edtTableName",       507 }),
    Settings::Row::text      ("edtUserName",        { "SMSStatusToSQL",   "edtUserName",        508 }),
    Settings::Row::text      ("edtPassword",        { "SMSStatusToSQL",   "edtPassword",        509 }, "", Settings::Secret),
    // Seconds to wait for the status database, and between attempts while it is down.
    Settings::Row::number    ("sqlConnectTimeout",  { "SMSStatusToSQL",   "ConnectTimeOut",     510 }, 5, 1, 600, Settings::KeepIfMissing),
    Settings::Row::number    ("sqlRetryInterval",   { "SMSStatusToSQL",   "RetryInterval",      511 }, 30, 1, 86400, Settings::KeepIfMissing),
    // Received messages are also written as files into this folder.
    Settings::Row::flag      ("receiveSaveToFolder", { "ReceiveSMS",      "SaveToFolder",       701 }, false, Settings::KeepIfMissing),
    Settings::Row::text      ("receiveFolder",      { "ReceiveSMS",       "Folder",             702 }, "", Settings::KeepIfMissing),
    // The files written there are the owner's only, or readable by the group too.
    Settings::Row::flag      ("receiveFolderGroupReadable", { "ReceiveSMS", "GroupReadable",    703 }, false, Settings::KeepIfMissing),
    // The shared outbox table in SQL that several gateways send from.
    Settings::Row::flag      ("sqlOutboxEnabled",   { "SQLOutbox",        "Enabled",            801 }, false, Settings::KeepIfMissing),
    // "как для статусов": the connection of the SQL status table.
    Settings::Row::flag      ("sqlOutboxSameConnection", { "SQLOutbox",   "SameConnection",     802 }, true, Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxDriverID",  { "SQLOutbox",        "DriverID",           803 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxServer",    { "SQLOutbox",        "Server",             804 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxPort",      { "SQLOutbox",        "Port",               805 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxDatabase",  { "SQLOutbox",        "Database",           806 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxUserName",  { "SQLOutbox",        "UserName",           807 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxPassword",  { "SQLOutbox",        "Password",           808 }, "", Settings::Secret | Settings::KeepIfMissing),
    Settings::Row::text      ("sqlOutboxTablePrefix", { "SQLOutbox",      "TablePrefix",        809 }, "pelicar_", Settings::KeepIfMissing),
    // Empty: the host name.
    Settings::Row::text      ("sqlOutboxGatewayName", { "SQLOutbox",      "GatewayName",        810 }, "", Settings::KeepIfMissing),
    Settings::Row::number    ("sqlOutboxBatchSize", { "SQLOutbox",        "BatchSize",          811 }, 5, 1, 100, Settings::KeepIfMissing),
    Settings::Row::number    ("sqlOutboxLeaseSeconds", { "SQLOutbox",     "LeaseSeconds",       812 }, 120, 1, 86400, Settings::KeepIfMissing),
    Settings::Row::number    ("sqlOutboxPollSeconds", { "SQLOutbox",      "PollSeconds",        813 }, 10, 1, 3600, Settings::KeepIfMissing),
    Settings::Row::number    ("sqlOutboxMaxAttempts", { "SQLOutbox",      "MaxAttempts",        814 }, 5, 1, 1000, Settings::KeepIfMissing),
    // The local HTTP API, off until switched on. The token is made on the
    // first switch-on; one written by hand counts from 32 characters on.
    Settings::Row::flag      ("httpApiEnabled",     { "HttpApi",          "Enabled",            901 }, false, Settings::KeepIfMissing),
    Settings::Row::text      ("httpApiAddress",     { "HttpApi",          "Address",            902 }, "127.0.0.1", Settings::KeepIfMissing),
    Settings::Row::number    ("httpApiPort",        { "HttpApi",          "Port",               903 }, 8089, 1, 65535, Settings::KeepIfMissing),
    Settings::Row::text      ("httpApiToken",       { "HttpApi",          "Token",              904 }, "", Settings::Secret | Settings::KeepIfMissing),
    Settings::Row::text      ("httpApiCertificateFile", { "HttpApi",      "CertificateFile",    905 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("httpApiKeyFile",     { "HttpApi",          "KeyFile",            906 }, "", Settings::KeepIfMissing),
    // Events told to other programs, off while both are empty: a URL called
    // (http:// to a loopback address only, else https://) and a program run
    // for each event. The secret signs every call; it is made on the first
    // switch-on, and one written by hand counts from 32 characters on.
    Settings::Row::text      ("eventsWebhookUrl",   { "Events",           "WebhookUrl",         1001 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("eventsWebhookSecret", { "Events",          "WebhookSecret",      1002 }, "", Settings::Secret | Settings::KeepIfMissing),
    Settings::Row::text      ("eventsCommand",      { "Events",           "Command",            1003 }, "", Settings::KeepIfMissing),
    // "EMail to SMS": letters of an IMAP folder sent as messages, off until
    // switched on. Security: tls (IMAPS), starttls, none (loopback only).
    Settings::Row::flag      ("emailToSmsEnabled",  { "EmailToSms",       "Enabled",            1101 }, false, Settings::KeepIfMissing),
    Settings::Row::text      ("emailToSmsServer",   { "EmailToSms",       "Server",             1102 }, "", Settings::KeepIfMissing),
    Settings::Row::number    ("emailToSmsPort",     { "EmailToSms",       "Port",               1103 }, 993, 1, 65535, Settings::KeepIfMissing),
    Settings::Row::text      ("emailToSmsSecurity", { "EmailToSms",       "Security",           1104 }, "tls", Settings::KeepIfMissing),
    Settings::Row::text      ("emailToSmsUser",     { "EmailToSms",       "User",               1105 }, "", Settings::KeepIfMissing),
    Settings::Row::text      ("emailToSmsPassword", { "EmailToSms",       "Password",           1106 }, "", Settings::Secret | Settings::KeepIfMissing),
    Settings::Row::text      ("emailToSmsFolder",   { "EmailToSms",       "Folder",             1107 }, "INBOX", Settings::KeepIfMissing),
    // Handled letters are moved here; created when missing.
    Settings::Row::text      ("emailToSmsDoneFolder", { "EmailToSms",     "DoneFolder",         1108 }, "Pelicar", Settings::KeepIfMissing),
    Settings::Row::number    ("emailToSmsPollSeconds", { "EmailToSms",    "PollSeconds",        1109 }, 60, 5, 86400, Settings::KeepIfMissing),
    // Addresses or @domain entries; empty: every letter is refused.
    Settings::Row::text      ("emailToSmsAllowedSenders", { "EmailToSms", "AllowedSenders",     1110 }, "", Settings::KeepIfMissing),
    Settings::Row::number    ("emailToSmsMaxParts", { "EmailToSms",       "MaxParts",           1111 }, 3, 1, 255, Settings::KeepIfMissing),
    // The modem page's hidden values: not stored.
    // New-message mode of the session: 0 notify only, 1 skip store and show, 2 read and show.
    Settings::Row::number    ("newSmsMode",         {}, 1, 0, 2),
    // The modem's readable message memories, filled after initialisation.
    Settings::Row::list      ("memTypes"),
    // "Alert", read by nothing.
    Settings::Row::flag      ("alert",              {}, false),
};
// clang-format on

namespace SettingsDetail {
void unknownSettingName(); // not constexpr: naming an unknown setting stops the compilation here
void settingOfAnotherKind(); // the same for a setting used as another kind

consteval int rowOf(const char *name)
{
    for (size_t i = 0; i < std::size(settingsTable); ++i) {
        if (std::string_view(settingsTable[i].name) == name)
            return int(i);
    }
    unknownSettingName();
    return -1;
}

consteval int rowOf(const char *name, Settings::Kind kind, Settings::Kind alsoKind)
{
    const int row = rowOf(name);
    if (settingsTable[row].kind != kind && settingsTable[row].kind != alsoKind)
        settingOfAnotherKind();
    return row;
}

// A number's initial value lies within its bounds (a NumberText's initial
// text is empty or such a number), so that a refused value falls back on one
// the row accepts.
consteval bool initialWithinBounds(const Settings::Row &row)
{
    if (row.kind == Settings::Kind::Number)
        return row.minimum <= row.initialNumber && row.initialNumber <= row.maximum;
    if (row.kind != Settings::Kind::NumberText || *row.initialText == '\0')
        return true;
    long long value = 0;
    for (const char *c = row.initialText; *c; ++c) {
        if (*c < '0' || *c > '9')
            return false;
        value = value * 10 + (*c - '0');
        if (value > INT_MAX)
            return false;
    }
    return row.minimum <= value && value <= row.maximum;
}

consteval bool everyInitialWithinBounds()
{
    for (const Settings::Row &row : settingsTable) {
        if (row.minimum > row.maximum || !initialWithinBounds(row))
            return false;
    }
    return true;
}
} // namespace SettingsDetail

static_assert(SettingsDetail::everyInitialWithinBounds(), "a numeric setting's initial value is outside its bounds");

consteval Settings::Key::Key(const char *name)
    : row(SettingsDetail::rowOf(name))
{
}

consteval Settings::FlagKey::FlagKey(const char *name)
    : Key(SettingsDetail::rowOf(name, Kind::Flag, Kind::Flag))
{
}

consteval Settings::NumberKey::NumberKey(const char *name)
    : Key(SettingsDetail::rowOf(name, Kind::Number, Kind::NumberText))
{
}

consteval Settings::TextKey::TextKey(const char *name)
    : Key(SettingsDetail::rowOf(name, Kind::Text, Kind::NumberText))
{
}

consteval Settings::ListKey::ListKey(const char *name)
    : Key(SettingsDetail::rowOf(name, Kind::List, Kind::List))
{
}
