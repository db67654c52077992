#pragma once

#include "ModemControl.h"
#include "ModemSections.h"

#include <QDateTime>
#include <QMetaType>
#include <QMutex>
#include <QObject>
#include <QString>

class ActivityLog;
class QThread;
class QTimer;
class SendLine;

// One modem of the gateway: its ModemControl (port, session, driver, state,
// PIN, GSM log) and the SendLine the dispatch hands it messages through.
//
// The first modem is the one the window edits through the settings: its
// control lives on the thread that made it (the user-interface thread),
// as a single modem always has. Every further modem runs on a thread of its
// own, made here: its serial link delivers bytes there and a session's
// wait runs only that thread's events, so one modem's wait never holds
// another. Anything on the user-interface thread reaches such a line only
// by queued calls (setConfig, open, close) and learns of it by its signals
// and by its last Facts, published by the line's thread whenever its state
// changes and every ReadSeconds (signal and network, read while the session
// is idle).
class ModemLine : public QObject
{
    Q_OBJECT
public:
    static constexpr int ReadSeconds = 15;

    // What the line last said of itself.
    struct Facts
    {
        QString name;
        QString port;
        ModemControl::State state = ModemControl::State::Closed;
        bool reconnecting = false;
        int signal = -1;
        int signalMax = 0;
        QString operatorName;
        int registration = -1;
        ModemControl::Identity identity;
    };

    // The first modem: control belongs to the caller and stays on its thread.
    ModemLine(ModemControl *control, const QString &name, QObject *parent = nullptr);
    // A further modem, on a thread of its own.
    ModemLine(const ModemSections::Modem &config, ActivityLog *log, QObject *parent = nullptr);
    ~ModemLine() override;

    QString name() const { return m_name; }
    bool ownThread() const { return m_thread != nullptr; }
    SendLine *sendLine() const { return m_sendLine; }
    // Only for what runs on the control's own thread (the first modem's
    // window and status).
    ModemControl *control() const { return m_control; }

    Facts facts() const;

    // Queued to the line's thread.
    void setConfig(const ModemSections::Modem &config);
    void open();
    // The line ends: its port closes and its thread stops (the call returns
    // when it has).
    void shutDown();

signals:
    // facts() changed.
    void factsChanged();

private:
    void wire();
    void publish(bool read);

    QString m_name;
    ModemControl *m_control;
    SendLine *m_sendLine;
    QThread *m_thread = nullptr;
    QTimer *m_reading = nullptr;
    mutable QMutex m_mutex;
    Facts m_facts;
};

Q_DECLARE_METATYPE(ModemLine::Facts)
