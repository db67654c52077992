#pragma once

#include "ModemControl.h"

#include <QList>
#include <QObject>
#include <QPair>

#include <functional>
#include <QPair>
#include <QPointer>
#include <QString>

class QTimer;
class UnsentQueue;

// The second panel of the status bar and the tray icon's tooltip: the
// modem's state, its signal quality when the driver can read it, and the
// number of unsent messages. The signal quality (AT+CSQ, TS 27.007 8.5) is
// read when the modem becomes ready and then every minute, each time only
// from the event loop while the session gate finds the session idle, so
// never in the middle of a send.
class ModemStatus : public QObject
{
    Q_OBJECT
public:
    struct Facts
    {
        ModemControl::State state = ModemControl::State::Closed;
        bool reconnecting = false;
        QString driver;
        // <rssi> of +CSQ, 0 to signalMax; -1: not known.
        int signal = -1;
        int signalMax = 31;
        int unsent = 0;
        // The network operator (+COPS, TS 27.007 7.3); empty: not known.
        QString operatorName;
        // <stat> of +CREG (TS 27.007 7.2); -1: not known.
        int registration = -1;
        // Opening: how long the initialisation has taken, in seconds.
        int initSeconds = -1;
        // The gateway's modems, and how many of them are ready: with more
        // than one the text counts them instead of naming the first's state.
        int modems = 1;
        int modemsReady = 0;
    };
    // How many modems there are, and how many are ready (unset: one).
    void setLinesSource(std::function<QPair<int, int>()> source);
    // The lines changed: the text is made again.
    void linesChanged() { update(); }

    ModemStatus(ModemControl *modem, UnsentQueue *queue, QObject *parent = nullptr);

    static QString text(const Facts &facts);
    // The modem's state in the words of the one-modem text, after "Модем: "
    // ("готов (Huawei E220)", "порт закрыт", ...).
    static QString stateText(const Facts &facts);
    // <rssi> 0..31 as dBm (TS 27.007 8.5: 0 is -113 dBm or less, 31 is -51 dBm or more).
    static int dbm(int rssi);
    // The SIM's state as the API and the metrics name it: "ready",
    // "pin_rejected", "pin_required", "puk_required" or "unknown"; and every
    // such name, in that order.
    static QString simStateName(ModemControl::State state);
    static QStringList simStateNames();
    // The <stat> of +CREG in words; empty for an unknown value.
    static QString registrationText(int stat);
    // The rows the modem page adds to the modem's information: operator,
    // network registration and signal, those that are known.
    static QList<QPair<QString, QString>> infoRows(const Facts &facts);

    Facts facts() const;
    // The signal and the network are read (once a minute while the modem is
    // ready) only from this call on, by whoever shows them: a gateway that
    // shows nothing never asks the modem for them.
    void startReadings();
    QString text() const;

    static constexpr int SignalRefreshMs = 60000;
    static constexpr int SignalRetryMs = 2000;
    // Reads the signal quality, the operator and the network registration
    // now when the session is idle, else tries again a little later.
    void refreshSignal();

signals:
    void textChanged(const QString &text);
    // Any of facts() may have changed.
    void factsChanged();

private:
    std::function<QPair<int, int>()> m_lines;
    void update();
    void onModemState();

    ModemControl *m_modem;
    QPointer<UnsentQueue> m_queue;
    QTimer *m_signalTimer;
    // While the modem is being initialised the text counts the seconds.
    QTimer *m_initTimer;
    int m_signal = -1;
    int m_signalMax = 31;
    QString m_operator;
    int m_registration = -1;
    bool m_wasReady = false;
    bool m_reading = false;
    // A reading waits for the session to become idle (one retry at a time).
    bool m_signalPending = false;
    QString m_text;
};
