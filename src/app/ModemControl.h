#pragma once

#include "SmsSender.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class ActivityLog;
class MessageDispatch;
class Settings;
class TmdComm;
class TmdDeviceBox;
class TmdGsm;
class TmdLogFile;

// The modem page's logic: the serial link, the GSM session and its log file
// as the main window sets them up, opening and closing the port, the driver
// list, the information list filled after initialisation, the command
// interpreter and the test message. It is also the session as message
// dispatch sees it.
class ModemControl : public QObject, public SmsSender
{
    Q_OBJECT
public:
    ModemControl(Settings *settings, ActivityLog *log, QObject *parent = nullptr);
    ~ModemControl() override;

    TmdComm *mdComm1() const;
    TmdGsm *mdGsm1() const;
    TmdLogFile *mdLogFile1() const;
    TmdDeviceBox *mdDeviceBox1() const;

    // Routes the session's notifications to the dispatch's handlers.
    void setDispatch(MessageDispatch *dispatch);
    // The application's general error display.
    void setErrorDisplay(std::function<void(const QString &)> display);
    // The GSM log file lies in this folder (named after the executable).
    void setProgramFolder(const QString &folder);

    // SmsSender
    bool isPortOpen() const override;
    QString smsSendWaitRefID(const QString &aPhone, const QString &aText, bool aConfirm) override;

    // Applies the page's choices to the session and opens or closes the
    // port as "Открыть порт" says.
    void OpenPortGSMModem();

    // The driver list (eDrivers): captions of the session's drivers, and the
    // selected position (-1: none, the session's default driver).
    void ReloadDriveList();
    QStringList driverCaptions() const;
    int selectedDriver() const;
    void setSelectedDriver(int index);
    // "Загрузить" after the file dialog; an empty path is a cancelled dialog.
    void cxButton_LoadDriversClick(const QString &filePath);
    // "Очистить ".
    void cxButton_ClearDriverClick();

    // The information list (lvInfo): name and value rows.
    void AddInfo(const QString &sCapt, const QString &sVal);
    QList<QPair<QString, QString>> info() const;
    void mdGsm1AfterInit();

    void InterprComand(const QString &Comanda);

    // "Отправить": count read before each message, the text built from the
    // memo lines.
    void cxButton_SendTestSMSClick(const QString &nomer, const std::function<int()> &count, const QStringList &memoLines);

    // The memo lines joined as comma text: a line holding a blank, a comma, a
    // double quote or a control character (or an empty line) is quoted, its
    // double quotes doubled.
    static QString commaText(const QStringList &lines);

signals:
    void driversChanged(const QStringList &captions);
    void selectedDriverChanged(int index);
    void infoChanged();
    void portStateChanged(bool open);

private:
    Settings *m_settings;
    ActivityLog *m_log;
    MessageDispatch *m_dispatch = nullptr;
    TmdComm *m_comm;
    TmdGsm *m_gsm;
    TmdLogFile *m_logFile;
    TmdDeviceBox *m_deviceBox;
    std::function<void(const QString &)> m_errorDisplay;
    QStringList m_driverCaptions;
    int m_selectedDriver = -1;
    QList<QPair<QString, QString>> m_info;
    bool m_opening = false;
};
