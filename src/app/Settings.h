#ifndef PELICAR_SETTINGS_H
#define PELICAR_SETTINGS_H

#include <QObject>
#include <QString>
#include <QStringList>

// Every value of utils.ini and the modem page's hidden values. Operations read
// a value at the moment they use it; widgets bind to it both ways. A setter
// emits its change signal only when the value really changes, so loading the
// settings runs exactly the handlers that a user's change would run.
class Settings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool spamSmsStartAvto READ spamSmsStartAvto WRITE setSpamSmsStartAvto NOTIFY spamSmsStartAvtoChanged)
    Q_PROPERTY(bool spamSmsTimer READ spamSmsTimer WRITE setSpamSmsTimer NOTIFY spamSmsTimerChanged)
    Q_PROPERTY(int spamSmsTimerValue READ spamSmsTimerValue WRITE setSpamSmsTimerValue NOTIFY spamSmsTimerValueChanged)
    Q_PROPERTY(QString papkaMonitoringa READ papkaMonitoringa WRITE setPapkaMonitoringa NOTIFY papkaMonitoringaChanged)
    Q_PROPERTY(QString maxKolSimSmsText READ maxKolSimSmsText WRITE setMaxKolSimSmsText NOTIFY maxKolSimSmsTextChanged)
    Q_PROPERTY(QString maxKolStrokLogText READ maxKolStrokLogText WRITE setMaxKolStrokLogText NOTIFY maxKolStrokLogTextChanged)
    Q_PROPERTY(bool startUp READ startUp WRITE setStartUp NOTIFY startUpChanged)
    Q_PROPERTY(bool checkNewWer READ checkNewWer WRITE setCheckNewWer NOTIFY checkNewWerChanged)
    Q_PROPERTY(QString ansiCodePage READ ansiCodePage WRITE setAnsiCodePage NOTIFY ansiCodePageChanged)
    Q_PROPERTY(bool autoOpenPortGsm READ autoOpenPortGsm WRITE setAutoOpenPortGsm NOTIFY autoOpenPortGsmChanged)
    Q_PROPERTY(int gsmDevice READ gsmDevice WRITE setGsmDevice NOTIFY gsmDeviceChanged)
    Q_PROPERTY(int gsmDeviceComPort READ gsmDeviceComPort WRITE setGsmDeviceComPort NOTIFY gsmDeviceComPortChanged)
    Q_PROPERTY(QString gsmDevicePath READ gsmDevicePath WRITE setGsmDevicePath NOTIFY gsmDevicePathChanged)
    Q_PROPERTY(bool autoGsmDriver READ autoGsmDriver WRITE setAutoGsmDriver NOTIFY autoGsmDriverChanged)
    Q_PROPERTY(QString nomerTestSms READ nomerTestSms WRITE setNomerTestSms NOTIFY nomerTestSmsChanged)
    Q_PROPERTY(QString pin READ pin WRITE setPin NOTIFY pinChanged)
    Q_PROPERTY(int reconnectSeconds READ reconnectSeconds WRITE setReconnectSeconds NOTIFY reconnectSecondsChanged)
    Q_PROPERTY(bool intenetBaseAutent READ intenetBaseAutent WRITE setIntenetBaseAutent NOTIFY intenetBaseAutentChanged)
    Q_PROPERTY(QString intenetProxyServer READ intenetProxyServer WRITE setIntenetProxyServer NOTIFY intenetProxyServerChanged)
    Q_PROPERTY(QString intenetProxyUser READ intenetProxyUser WRITE setIntenetProxyUser NOTIFY intenetProxyUserChanged)
    Q_PROPERTY(QString intenetProxyPort READ intenetProxyPort WRITE setIntenetProxyPort NOTIFY intenetProxyPortChanged)
    Q_PROPERTY(QString intenetProxyParol READ intenetProxyParol WRITE setIntenetProxyParol NOTIFY intenetProxyParolChanged)
    Q_PROPERTY(bool smsStatusToSql READ smsStatusToSql WRITE setSmsStatusToSql NOTIFY smsStatusToSqlChanged)
    Q_PROPERTY(QString edtName READ edtName WRITE setEdtName NOTIFY edtNameChanged)
    Q_PROPERTY(QString edtDriverID READ edtDriverID WRITE setEdtDriverID NOTIFY edtDriverIDChanged)
    Q_PROPERTY(QString edtServer READ edtServer WRITE setEdtServer NOTIFY edtServerChanged)
    Q_PROPERTY(QString edtPort READ edtPort WRITE setEdtPort NOTIFY edtPortChanged)
    Q_PROPERTY(QString edtDatabase READ edtDatabase WRITE setEdtDatabase NOTIFY edtDatabaseChanged)
    Q_PROPERTY(QString edtTableName READ edtTableName WRITE setEdtTableName NOTIFY edtTableNameChanged)
    Q_PROPERTY(QString edtUserName READ edtUserName WRITE setEdtUserName NOTIFY edtUserNameChanged)
    Q_PROPERTY(QString edtPassword READ edtPassword WRITE setEdtPassword NOTIFY edtPasswordChanged)
    Q_PROPERTY(int newSmsMode READ newSmsMode WRITE setNewSmsMode NOTIFY newSmsModeChanged)
    Q_PROPERTY(QStringList memTypes READ memTypes WRITE setMemTypes NOTIFY memTypesChanged)
    Q_PROPERTY(bool alert READ alert WRITE setAlert NOTIFY alertChanged)
    Q_PROPERTY(bool confirm READ confirm WRITE setConfirm NOTIFY confirmChanged)
    Q_PROPERTY(bool comDebug READ comDebug WRITE setComDebug NOTIFY comDebugChanged)

public:
    static constexpr int TimerValueMinimum = 1;
    static constexpr int TimerValueMaximum = 10000;
    static constexpr int MaxKolSimSmsMinimum = 1;
    static constexpr int MaxKolSimSmsMaximum = 100;
    static constexpr int MaxKolStrokLogMinimum = 1000;
    static constexpr int MaxKolStrokLogMaximum = 60000;

    explicit Settings(QObject *parent = nullptr);

    // SpamSMS/StartAvto: scan the outgoing folder once at start-up
    bool spamSmsStartAvto() const;
    // SpamSMS/Timer: scan the outgoing folder periodically
    bool spamSmsTimer() const;
    // SpamSMS/TimerValue: minutes between scans, 1 to 10000
    int spamSmsTimerValue() const;
    // SpamSMS/PapkaMonitoringa: the monitored outgoing folder, used as typed
    QString papkaMonitoringa() const;
    // AllSettings/MaxKolSimSMS: editor text of the character limit (stored, applied to nothing)
    QString maxKolSimSmsText() const;
    // AllSettings/MaxKolStrokLog: editor text of the log row limit
    QString maxKolStrokLogText() const;
    // AllSettings/StartUp: autostart entry
    bool startUp() const;
    // AllSettings/CheckNewWer: daily new-version check
    bool checkNewWer() const;
    // AllSettings/AnsiCodePage: the single-byte code page of modem traffic, driver texts and legacy files
    QString ansiCodePage() const;
    // GSMModem/AutoOpenPortGSM: the modem port is open (\"Открыть порт\")
    bool autoOpenPortGsm() const;
    // GSMModem/GSMDevice: selected position in the serial device list
    int gsmDevice() const;
    // GSMModem/GSMDeviceComPort: port number of the serial link (N means /dev/ttyS(N-1) without a path)
    int gsmDeviceComPort() const;
    // GSMModem/GSMDevicePath: device path of the modem port; when set it names the port
    QString gsmDevicePath() const;
    // GSMModem/AutoGSMDriver: detect the modem's driver
    bool autoGsmDriver() const;
    // GSMModem/NomerTestSMS: number of the test message
    QString nomerTestSms() const;
    // GSMModem/PIN: the SIM PIN given to the session at every port opening
    QString pin() const;
    // GSMModem/ReconnectSeconds: while "Открыть порт" is checked and the
    // modem is absent or gone, the port is opened again this often; 0: never
    int reconnectSeconds() const;
    // InternetSettings/IntenetBaseAutent: proxy fields hidden and not applied
    bool intenetBaseAutent() const;
    // InternetSettings/IntenetProxyServer
    QString intenetProxyServer() const;
    // InternetSettings/IntenetProxyUser
    QString intenetProxyUser() const;
    // InternetSettings/IntenetProxyPort
    QString intenetProxyPort() const;
    // InternetSettings/IntenetProxyParol: proxy password
    QString intenetProxyParol() const;
    // SMSStatusToSQL/SMSStatusToSQL: mirror message status into an SQL table
    bool smsStatusToSql() const;
    // SMSStatusToSQL/edtName: connection name
    QString edtName() const;
    // SMSStatusToSQL/edtDriverID: database driver identifier
    QString edtDriverID() const;
    // SMSStatusToSQL/edtServer
    QString edtServer() const;
    // SMSStatusToSQL/edtPort
    QString edtPort() const;
    // SMSStatusToSQL/edtDatabase
    QString edtDatabase() const;
    // SMSStatusToSQL/edtTableName: status table name
    QString edtTableName() const;
    // SMSStatusToSQL/edtUserName
    QString edtUserName() const;
    // SMSStatusToSQL/edtPassword: database password
    QString edtPassword() const;
    // hidden: new-message mode of the session (0 notify only, 1 skip store and show, 2 read and show)
    int newSmsMode() const;
    // hidden: the modem's readable message memories, filled after initialisation
    QStringList memTypes() const;
    // hidden: \"Alert\", read by nothing
    bool alert() const;
    // hidden: \"Confirm\", status-report request of every send
    bool confirm() const;
    // not stored: debug mode of the database probe (\"Отладочный режим COM\")
    bool comDebug() const;

    // The limits as their spin editors read them: an empty or unreadable text
    // reads as the lower bound, a number outside the bounds as the nearer one.
    int maxKolSimSms() const;
    int maxKolStrokLog() const;

public slots:
    void setSpamSmsStartAvto(bool value);
    void setSpamSmsTimer(bool value);
    void setSpamSmsTimerValue(int value); // kept within the editor's bounds
    void setPapkaMonitoringa(const QString &value);
    void setMaxKolSimSmsText(const QString &value);
    void setMaxKolStrokLogText(const QString &value);
    void setStartUp(bool value);
    void setCheckNewWer(bool value);
    void setAnsiCodePage(const QString &value);
    void setAutoOpenPortGsm(bool value);
    void setGsmDevice(int value);
    void setGsmDeviceComPort(int value);
    void setGsmDevicePath(const QString &value);
    void setAutoGsmDriver(bool value);
    void setNomerTestSms(const QString &value);
    void setPin(const QString &value);
    void setReconnectSeconds(int value); // negative values are 0
    void setIntenetBaseAutent(bool value);
    void setIntenetProxyServer(const QString &value);
    void setIntenetProxyUser(const QString &value);
    void setIntenetProxyPort(const QString &value);
    void setIntenetProxyParol(const QString &value);
    void setSmsStatusToSql(bool value);
    void setEdtName(const QString &value);
    void setEdtDriverID(const QString &value);
    void setEdtServer(const QString &value);
    void setEdtPort(const QString &value);
    void setEdtDatabase(const QString &value);
    void setEdtTableName(const QString &value);
    void setEdtUserName(const QString &value);
    void setEdtPassword(const QString &value);
    void setNewSmsMode(int value);
    void setMemTypes(const QStringList &value);
    void setAlert(bool value);
    void setConfirm(bool value);
    void setComDebug(bool value);

signals:
    void spamSmsStartAvtoChanged(bool value);
    void spamSmsTimerChanged(bool value);
    void spamSmsTimerValueChanged(int value);
    void papkaMonitoringaChanged(const QString &value);
    void maxKolSimSmsTextChanged(const QString &value);
    void maxKolStrokLogTextChanged(const QString &value);
    void startUpChanged(bool value);
    void checkNewWerChanged(bool value);
    void ansiCodePageChanged(const QString &value);
    void autoOpenPortGsmChanged(bool value);
    void gsmDeviceChanged(int value);
    void gsmDeviceComPortChanged(int value);
    void gsmDevicePathChanged(const QString &value);
    void autoGsmDriverChanged(bool value);
    void nomerTestSmsChanged(const QString &value);
    void pinChanged(const QString &value);
    void reconnectSecondsChanged(int value);
    void intenetBaseAutentChanged(bool value);
    void intenetProxyServerChanged(const QString &value);
    void intenetProxyUserChanged(const QString &value);
    void intenetProxyPortChanged(const QString &value);
    void intenetProxyParolChanged(const QString &value);
    void smsStatusToSqlChanged(bool value);
    void edtNameChanged(const QString &value);
    void edtDriverIDChanged(const QString &value);
    void edtServerChanged(const QString &value);
    void edtPortChanged(const QString &value);
    void edtDatabaseChanged(const QString &value);
    void edtTableNameChanged(const QString &value);
    void edtUserNameChanged(const QString &value);
    void edtPasswordChanged(const QString &value);
    void newSmsModeChanged(int value);
    void memTypesChanged(const QStringList &value);
    void alertChanged(bool value);
    void confirmChanged(bool value);
    void comDebugChanged(bool value);

private:
    bool m_spamSmsStartAvto = false;
    bool m_spamSmsTimer = false;
    int m_spamSmsTimerValue = 1;
    QString m_papkaMonitoringa;
    QString m_maxKolSimSmsText = QStringLiteral("50");
    QString m_maxKolStrokLogText = QStringLiteral("1000");
    bool m_startUp = false;
    bool m_checkNewWer = false;
    QString m_ansiCodePage = QStringLiteral("windows-1251");
    bool m_autoOpenPortGsm = false;
    int m_gsmDevice = 0;
    int m_gsmDeviceComPort = 1;
    QString m_gsmDevicePath;
    bool m_autoGsmDriver = false;
    QString m_nomerTestSms;
    QString m_pin = QStringLiteral("0000");
    int m_reconnectSeconds = 10;
    bool m_intenetBaseAutent = false;
    QString m_intenetProxyServer;
    QString m_intenetProxyUser;
    QString m_intenetProxyPort;
    QString m_intenetProxyParol;
    bool m_smsStatusToSql = false;
    QString m_edtName;
    QString m_edtDriverID;
    QString m_edtServer;
    QString m_edtPort;
    QString m_edtDatabase;
    QString m_edtTableName;
    QString m_edtUserName;
    QString m_edtPassword;
    int m_newSmsMode = 1;
    QStringList m_memTypes;
    bool m_alert = false;
    bool m_confirm = false;
    bool m_comDebug = false;

};

#endif // PELICAR_SETTINGS_H
