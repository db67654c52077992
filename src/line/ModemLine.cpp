#include "ModemLine.h"

#include "CrossThread.h"
#include "SendLine.h"
#include "TmdComm.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

ModemLine::ModemLine(ModemControl *control, const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_control(control)
    , m_sendLine(new SendLine(name, control, this))
{
    wire();
}

ModemLine::ModemLine(const ModemSections::Modem &config, ActivityLog *log, QObject *parent)
    : QObject(parent)
    , m_name(config.name)
    , m_control(new ModemControl(config, log))
    , m_sendLine(new SendLine(config.name, m_control))
    , m_thread(new QThread(this))
{
    m_thread->setObjectName(QStringLiteral("line-%1").arg(config.name));
    m_control->moveToThread(m_thread);
    m_sendLine->moveToThread(m_thread);
    QObject::connect(m_thread, &QThread::finished, m_control, &QObject::deleteLater);
    QObject::connect(m_thread, &QThread::finished, m_sendLine, &QObject::deleteLater);
    wire();
    m_thread->start();
}

ModemLine::~ModemLine()
{
    shutDown();
}

void ModemLine::wire()
{
    qRegisterMetaType<ModemLine::Facts>();
    {
        QMutexLocker lock(&m_mutex);
        m_facts.name = m_name;
    }
    // On the control's thread: its state as it changes.
    QObject::connect(m_control, &ModemControl::stateChanged, m_sendLine, [this] {
        m_sendLine->refresh();
        publish(false);
    });
    QObject::connect(m_control, &ModemControl::initialised, m_sendLine, [this] { publish(m_thread != nullptr); });
    // The first modem's signal and network are read by the status the
    // window shows (ModemStatus), at its own pace: a single modem's traffic
    // stays what it was.
    if (!m_thread)
        return;
    m_reading = new QTimer;
    m_reading->setInterval(ReadSeconds * 1000);
    m_reading->moveToThread(m_thread);
    QObject::connect(m_reading, &QTimer::timeout, m_sendLine, [this] { publish(true); });
    CrossThread::post(m_reading, [timer = m_reading] { timer->start(); });
    QObject::connect(m_thread, &QThread::finished, m_reading, &QObject::deleteLater);
}

void ModemLine::publish(bool read)
{
    // On the control's thread.
    Facts f;
    {
        QMutexLocker lock(&m_mutex);
        f = m_facts;
    }
    f.port = m_control->mdComm1()->PortName();
    f.state = m_control->state();
    f.reconnecting = m_control->isReconnecting();
    f.identity = m_control->identity();
    m_control->imeiPort().markHeld(f.port, m_control->isPortOpen());
    if (read && f.state == ModemControl::State::Ready) {
        ModemControl::Readings r;
        if (m_control->readStatus(&r)) {
            f.signal = r.signal;
            f.signalMax = r.signalMax;
            if (r.networkRead) {
                f.operatorName = r.operatorName;
                f.registration = r.registration;
            }
        }
    }
    if (f.state != ModemControl::State::Ready) {
        f.signal = -1;
        f.signalMax = 0;
    }
    {
        QMutexLocker lock(&m_mutex);
        m_facts = f;
    }
    emit factsChanged();
}

ModemLine::Facts ModemLine::facts() const
{
    QMutexLocker lock(&m_mutex);
    return m_facts;
}

void ModemLine::setConfig(const ModemSections::Modem &config)
{
    CrossThread::call(m_control, [c = m_control, config] { c->setConfig(config); });
}

void ModemLine::open()
{
    CrossThread::post(m_control, [c = m_control] { c->OpenPortGSMModem(); });
}

void ModemLine::shutDown()
{
    if (!m_thread || !m_thread->isRunning())
        return;
    // The port closes on its own thread; a wait of it gives up.
    CrossThread::post(m_control, [c = m_control, s = m_sendLine] {
        s->abort();
        ModemSections::Modem closed = c->config();
        closed.autoOpenPort = false;
        c->setConfig(closed);
    });
    // After the close above, from the line's own event loop.
    CrossThread::post(m_control, [thread = m_thread] { thread->quit(); });
    // The line may be handing a received message over to this thread
    // meanwhile: it is taken while the line ends.
    while (!m_thread->wait(20))
        QCoreApplication::sendPostedEvents();
}
