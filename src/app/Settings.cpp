#include "Settings.h"

#include <algorithm>

namespace {

// A spin editor's text as its number.
int spinValue(const QString &text, int minimum, int maximum)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok)
        return minimum;
    return std::clamp(value, minimum, maximum);
}

} // namespace

Settings::Settings(QObject *parent)
    : QObject(parent)
{
}

int Settings::maxKolSimSms() const
{
    return spinValue(m_maxKolSimSmsText, MaxKolSimSmsMinimum, MaxKolSimSmsMaximum);
}

int Settings::maxKolStrokLog() const
{
    return spinValue(m_maxKolStrokLogText, MaxKolStrokLogMinimum, MaxKolStrokLogMaximum);
}

bool Settings::spamSmsStartAvto() const
{
    return m_spamSmsStartAvto;
}

void Settings::setSpamSmsStartAvto(bool value)
{
    if (m_spamSmsStartAvto == value)
        return;
    m_spamSmsStartAvto = value;
    emit spamSmsStartAvtoChanged(m_spamSmsStartAvto);
}

bool Settings::spamSmsTimer() const
{
    return m_spamSmsTimer;
}

void Settings::setSpamSmsTimer(bool value)
{
    if (m_spamSmsTimer == value)
        return;
    m_spamSmsTimer = value;
    emit spamSmsTimerChanged(m_spamSmsTimer);
}

int Settings::spamSmsTimerValue() const
{
    return m_spamSmsTimerValue;
}

void Settings::setSpamSmsTimerValue(int value)
{
    value = std::clamp(value, TimerValueMinimum, TimerValueMaximum);
    if (m_spamSmsTimerValue == value)
        return;
    m_spamSmsTimerValue = value;
    emit spamSmsTimerValueChanged(m_spamSmsTimerValue);
}

QString Settings::papkaMonitoringa() const
{
    return m_papkaMonitoringa;
}

void Settings::setPapkaMonitoringa(const QString &value)
{
    if (m_papkaMonitoringa == value)
        return;
    m_papkaMonitoringa = value;
    emit papkaMonitoringaChanged(m_papkaMonitoringa);
}

QString Settings::maxKolSimSmsText() const
{
    return m_maxKolSimSmsText;
}

void Settings::setMaxKolSimSmsText(const QString &value)
{
    if (m_maxKolSimSmsText == value)
        return;
    m_maxKolSimSmsText = value;
    emit maxKolSimSmsTextChanged(m_maxKolSimSmsText);
}

QString Settings::maxKolStrokLogText() const
{
    return m_maxKolStrokLogText;
}

void Settings::setMaxKolStrokLogText(const QString &value)
{
    if (m_maxKolStrokLogText == value)
        return;
    m_maxKolStrokLogText = value;
    emit maxKolStrokLogTextChanged(m_maxKolStrokLogText);
}

bool Settings::startUp() const
{
    return m_startUp;
}

void Settings::setStartUp(bool value)
{
    if (m_startUp == value)
        return;
    m_startUp = value;
    emit startUpChanged(m_startUp);
}

bool Settings::checkNewWer() const
{
    return m_checkNewWer;
}

void Settings::setCheckNewWer(bool value)
{
    if (m_checkNewWer == value)
        return;
    m_checkNewWer = value;
    emit checkNewWerChanged(m_checkNewWer);
}

QString Settings::ansiCodePage() const
{
    return m_ansiCodePage;
}

void Settings::setAnsiCodePage(const QString &value)
{
    if (m_ansiCodePage == value)
        return;
    m_ansiCodePage = value;
    emit ansiCodePageChanged(m_ansiCodePage);
}

bool Settings::autoOpenPortGsm() const
{
    return m_autoOpenPortGsm;
}

void Settings::setAutoOpenPortGsm(bool value)
{
    if (m_autoOpenPortGsm == value)
        return;
    m_autoOpenPortGsm = value;
    emit autoOpenPortGsmChanged(m_autoOpenPortGsm);
}

int Settings::gsmDevice() const
{
    return m_gsmDevice;
}

void Settings::setGsmDevice(int value)
{
    if (m_gsmDevice == value)
        return;
    m_gsmDevice = value;
    emit gsmDeviceChanged(m_gsmDevice);
}

int Settings::gsmDeviceComPort() const
{
    return m_gsmDeviceComPort;
}

void Settings::setGsmDeviceComPort(int value)
{
    if (m_gsmDeviceComPort == value)
        return;
    m_gsmDeviceComPort = value;
    emit gsmDeviceComPortChanged(m_gsmDeviceComPort);
}

QString Settings::gsmDevicePath() const
{
    return m_gsmDevicePath;
}

void Settings::setGsmDevicePath(const QString &value)
{
    if (m_gsmDevicePath == value)
        return;
    m_gsmDevicePath = value;
    emit gsmDevicePathChanged(m_gsmDevicePath);
}

bool Settings::autoGsmDriver() const
{
    return m_autoGsmDriver;
}

void Settings::setAutoGsmDriver(bool value)
{
    if (m_autoGsmDriver == value)
        return;
    m_autoGsmDriver = value;
    emit autoGsmDriverChanged(m_autoGsmDriver);
}

QString Settings::nomerTestSms() const
{
    return m_nomerTestSms;
}

void Settings::setNomerTestSms(const QString &value)
{
    if (m_nomerTestSms == value)
        return;
    m_nomerTestSms = value;
    emit nomerTestSmsChanged(m_nomerTestSms);
}

QString Settings::pin() const
{
    return m_pin;
}

void Settings::setPin(const QString &value)
{
    if (m_pin == value)
        return;
    m_pin = value;
    emit pinChanged(m_pin);
}

int Settings::reconnectSeconds() const
{
    return m_reconnectSeconds;
}

void Settings::setReconnectSeconds(int value)
{
    value = qMax(0, value);
    if (m_reconnectSeconds == value)
        return;
    m_reconnectSeconds = value;
    emit reconnectSecondsChanged(m_reconnectSeconds);
}

bool Settings::intenetBaseAutent() const
{
    return m_intenetBaseAutent;
}

void Settings::setIntenetBaseAutent(bool value)
{
    if (m_intenetBaseAutent == value)
        return;
    m_intenetBaseAutent = value;
    emit intenetBaseAutentChanged(m_intenetBaseAutent);
}

QString Settings::intenetProxyServer() const
{
    return m_intenetProxyServer;
}

void Settings::setIntenetProxyServer(const QString &value)
{
    if (m_intenetProxyServer == value)
        return;
    m_intenetProxyServer = value;
    emit intenetProxyServerChanged(m_intenetProxyServer);
}

QString Settings::intenetProxyUser() const
{
    return m_intenetProxyUser;
}

void Settings::setIntenetProxyUser(const QString &value)
{
    if (m_intenetProxyUser == value)
        return;
    m_intenetProxyUser = value;
    emit intenetProxyUserChanged(m_intenetProxyUser);
}

QString Settings::intenetProxyPort() const
{
    return m_intenetProxyPort;
}

void Settings::setIntenetProxyPort(const QString &value)
{
    if (m_intenetProxyPort == value)
        return;
    m_intenetProxyPort = value;
    emit intenetProxyPortChanged(m_intenetProxyPort);
}

QString Settings::intenetProxyParol() const
{
    return m_intenetProxyParol;
}

void Settings::setIntenetProxyParol(const QString &value)
{
    if (m_intenetProxyParol == value)
        return;
    m_intenetProxyParol = value;
    emit intenetProxyParolChanged(m_intenetProxyParol);
}

bool Settings::smsStatusToSql() const
{
    return m_smsStatusToSql;
}

void Settings::setSmsStatusToSql(bool value)
{
    if (m_smsStatusToSql == value)
        return;
    m_smsStatusToSql = value;
    emit smsStatusToSqlChanged(m_smsStatusToSql);
}

QString Settings::edtName() const
{
    return m_edtName;
}

void Settings::setEdtName(const QString &value)
{
    if (m_edtName == value)
        return;
    m_edtName = value;
    emit edtNameChanged(m_edtName);
}

QString Settings::edtDriverID() const
{
    return m_edtDriverID;
}

void Settings::setEdtDriverID(const QString &value)
{
    if (m_edtDriverID == value)
        return;
    m_edtDriverID = value;
    emit edtDriverIDChanged(m_edtDriverID);
}

QString Settings::edtServer() const
{
    return m_edtServer;
}

void Settings::setEdtServer(const QString &value)
{
    if (m_edtServer == value)
        return;
    m_edtServer = value;
    emit edtServerChanged(m_edtServer);
}

QString Settings::edtPort() const
{
    return m_edtPort;
}

void Settings::setEdtPort(const QString &value)
{
    if (m_edtPort == value)
        return;
    m_edtPort = value;
    emit edtPortChanged(m_edtPort);
}

QString Settings::edtDatabase() const
{
    return m_edtDatabase;
}

void Settings::setEdtDatabase(const QString &value)
{
    if (m_edtDatabase == value)
        return;
    m_edtDatabase = value;
    emit edtDatabaseChanged(m_edtDatabase);
}

QString Settings::edtTableName() const
{
    return m_edtTableName;
}

void Settings::setEdtTableName(const QString &value)
{
    if (m_edtTableName == value)
        return;
    m_edtTableName = value;
    emit edtTableNameChanged(m_edtTableName);
}

QString Settings::edtUserName() const
{
    return m_edtUserName;
}

void Settings::setEdtUserName(const QString &value)
{
    if (m_edtUserName == value)
        return;
    m_edtUserName = value;
    emit edtUserNameChanged(m_edtUserName);
}

QString Settings::edtPassword() const
{
    return m_edtPassword;
}

void Settings::setEdtPassword(const QString &value)
{
    if (m_edtPassword == value)
        return;
    m_edtPassword = value;
    emit edtPasswordChanged(m_edtPassword);
}

int Settings::newSmsMode() const
{
    return m_newSmsMode;
}

void Settings::setNewSmsMode(int value)
{
    value = std::clamp(value, 0, 2);
    if (m_newSmsMode == value)
        return;
    m_newSmsMode = value;
    emit newSmsModeChanged(m_newSmsMode);
}

QStringList Settings::memTypes() const
{
    return m_memTypes;
}

void Settings::setMemTypes(const QStringList &value)
{
    if (m_memTypes == value)
        return;
    m_memTypes = value;
    emit memTypesChanged(m_memTypes);
}

bool Settings::alert() const
{
    return m_alert;
}

void Settings::setAlert(bool value)
{
    if (m_alert == value)
        return;
    m_alert = value;
    emit alertChanged(m_alert);
}

bool Settings::confirm() const
{
    return m_confirm;
}

void Settings::setConfirm(bool value)
{
    if (m_confirm == value)
        return;
    m_confirm = value;
    emit confirmChanged(m_confirm);
}

bool Settings::comDebug() const
{
    return m_comDebug;
}

void Settings::setComDebug(bool value)
{
    if (m_comDebug == value)
        return;
    m_comDebug = value;
    emit comDebugChanged(m_comDebug);
}
