/*
 * Turns the modem's state, its cached signal and network readings and the unsent count into one
 * line of text. The modem's stateChanged, the queue's changed and two timers lead to update(),
 * which takes a new facts() snapshot, formats it with the static text() and emits textChanged only
 * when the wording differs. refreshSignal() fills the cached readings, and onModemState() drops
 * them whenever the modem becomes ready or stops being so. No reading is made until
 * startReadings() has been called.
 */
#include "ModemStatus.h"

#include "UnsentQueue.h"

#include <QTimer>

ModemStatus::ModemStatus(ModemControl *modem, UnsentQueue *queue, QObject *parent)
    : QObject(parent)
    , m_modem(modem)
    , m_queue(queue)
    , m_signalTimer(new QTimer(this))
    , m_initTimer(new QTimer(this))
{
    // One tick a second, because the text of an opening modem counts whole seconds; onModemState()
    // runs this timer only in that state.
    m_initTimer->setInterval(1000);
    connect(m_initTimer, &QTimer::timeout, this, &ModemStatus::update);
    m_signalTimer->setInterval(SignalRefreshMs);
    connect(m_signalTimer, &QTimer::timeout, this, &ModemStatus::refreshSignal);
    connect(modem, &ModemControl::stateChanged, this, &ModemStatus::onModemState);
    if (queue)
        connect(queue, &UnsentQueue::changed, this, &ModemStatus::update);
    // The text is made first, so that the update() inside onModemState() has something to compare
    // with. The call by hand covers a modem that was already opening or ready before the
    // connection above.
    m_text = text(facts());
    onModemState();
}

int ModemStatus::dbm(int rssi)
{
    // Each step is 2 dBm: an rssi of 20 gives -113 + 40 = -73.
    return -113 + 2 * rssi;
}

QString ModemStatus::registrationText(int stat)
{
    switch (stat) {
    case 0:
        return QStringLiteral("не зарегистрирован, сеть не ищется");
    case 1:
        return QStringLiteral("зарегистрирован, домашняя сеть");
    case 2:
        return QStringLiteral("не зарегистрирован, поиск сети");
    case 3:
        return QStringLiteral("регистрация отклонена");
    case 4:
        return QStringLiteral("неизвестно");
    case 5:
        return QStringLiteral("зарегистрирован, роуминг");
    default:
        // The -1 of an unknown registration ends here too, and infoRows() then leaves the row out.
        return {};
    }
}

QList<QPair<QString, QString>> ModemStatus::infoRows(const Facts &facts)
{
    QList<QPair<QString, QString>> rows;
    if (facts.state != ModemControl::State::Ready)
        return rows;
    if (!facts.operatorName.isEmpty())
        rows.append({ QStringLiteral("Оператор"), facts.operatorName });
    if (const QString reg = registrationText(facts.registration); !reg.isEmpty())
        rows.append({ QStringLiteral("Регистрация в сети"), reg });
    if (facts.signal >= 0) {
        // A known signal has three cases: 0 is no signal, a value above signalMax is unknown (99
        // with a maximum of 31), and the rest are shown in dBm, so 20 of 31 reads as -73.
        rows.append({ QStringLiteral("Сигнал"),
                      facts.signal == 0 ? QStringLiteral("нет")
                      : facts.signal > facts.signalMax
                          ? QStringLiteral("неизвестен")
                          : QStringLiteral("%1 дБм (%2 из %3)").arg(dbm(facts.signal)).arg(facts.signal).arg(facts.signalMax) });
    }
    return rows;
}

QString ModemStatus::stateText(const Facts &facts)
{
    QString modem;
    // There is no default: a state without a case here would leave the text empty.
    switch (facts.state) {
    case ModemControl::State::Closed:
        modem = QStringLiteral("порт закрыт");
        break;
    case ModemControl::State::Opening:
        modem = facts.initSeconds >= 0 ? QStringLiteral("инициализация (%1 с)").arg(facts.initSeconds)
                                       : QStringLiteral("инициализация");
        break;
    case ModemControl::State::Ready:
        modem = facts.driver.isEmpty() ? QStringLiteral("готов")
                                       : QStringLiteral("готов (%1)").arg(facts.driver);
        break;
    case ModemControl::State::Absent:
        modem = facts.reconnecting ? QStringLiteral("недоступен, повторное подключение")
                                   : QStringLiteral("недоступен");
        break;
    case ModemControl::State::PinRejected:
        modem = QStringLiteral("SIM карта отклонила PIN код");
        break;
    case ModemControl::State::PinNeeded:
        modem = QStringLiteral("SIM карта требует PIN код");
        break;
    case ModemControl::State::PukNeeded:
        modem = QStringLiteral("SIM карта требует PUK код");
        break;
    }
    return modem;
}

QString ModemStatus::text(const Facts &facts)
{
    // With several modems the state and signal of the first are left out: 2 ready of 3 gives only
    // those two numbers and the unsent count.
    if (facts.modems > 1)
        return QStringLiteral("Модемы: готовы %1 из %2; неотправленных SMS: %3")
            .arg(facts.modemsReady)
            .arg(facts.modems)
            .arg(facts.unsent);
    const QString modem = QStringLiteral("Модем: ") + stateText(facts);
    QStringList parts{ modem };
    if (facts.state == ModemControl::State::Ready && facts.signal >= 0) {
        parts << (facts.signal == 0 ? QStringLiteral("сигнал: нет")
                                    : QStringLiteral("сигнал: %1 дБм").arg(dbm(facts.signal)));
    }
    parts << QStringLiteral("неотправленных SMS: %1").arg(facts.unsent);
    return parts.join(QStringLiteral("; "));
}

ModemStatus::Facts ModemStatus::facts() const
{
    Facts f;
    f.state = m_modem->state();
    f.reconnecting = m_modem->isReconnecting();
    // In other states the defaults of Facts stay, so signal and registration read as -1, not
    // known.
    if (f.state == ModemControl::State::Ready) {
        f.driver = m_modem->driverCaption();
        f.signal = m_signal;
        f.signalMax = m_signalMax;
        f.operatorName = m_operator;
        f.registration = m_registration;
    }
    if (f.state == ModemControl::State::Opening)
        f.initSeconds = m_modem->initSeconds();
    // m_queue is a QPointer: once the queue is destroyed it is null and the count falls back to 0.
    f.unsent = m_queue ? m_queue->rowCount() : 0;
    if (m_lines) {
        const auto [total, ready] = m_lines();
        f.modems = total;
        f.modemsReady = ready;
    }
    return f;
}

void ModemStatus::setLinesSource(std::function<QPair<int, int>()> source)
{
    // The source is kept and called again by every facts(), so whatever it captures has to live as
    // long as it is set.
    m_lines = std::move(source);
    update();
}

QString ModemStatus::text() const
{
    return m_text;
}

void ModemStatus::update()
{
    // Emitted even when the text stays the same, since the operator and the registration are not
    // part of it. A slot that calls text() here still gets the previous wording.
    emit factsChanged();
    const QString now = text(facts());
    if (now == m_text)
        return;
    // Stored before the signal, so that a slot calling text() sees the new wording.
    m_text = now;
    emit textChanged(m_text);
}

void ModemStatus::onModemState()
{
    if (m_modem->state() == ModemControl::State::Opening) {
        // Starting a running timer would begin its second again, so a repeated stateChanged leaves
        // it alone.
        if (!m_initTimer->isActive())
            m_initTimer->start();
    } else {
        m_initTimer->stop();
    }
    const bool ready = m_modem->state() == ModemControl::State::Ready;
    // Only a change to or from Ready matters here; going from Opening to Absent touches neither
    // the readings nor their timer.
    if (ready != m_wasReady) {
        m_wasReady = ready;
        m_signal = -1;
        m_operator.clear();
        m_registration = -1;
        // A reading asked for on an earlier opening may never run.
        m_signalPending = false;
        if (ready && m_reading) {
            m_signalTimer->start();
            refreshSignal();
        } else {
            m_signalTimer->stop();
        }
    }
    update();
}

void ModemStatus::startReadings()
{
    if (m_reading)
        return;
    m_reading = true;
    // A modem that is already ready brings no further change to Ready, so the timer is started
    // here; otherwise onModemState() starts it later.
    if (m_wasReady) {
        m_signalTimer->start();
        refreshSignal();
    }
}

void ModemStatus::refreshSignal()
{
    if (!m_reading || m_modem->state() != ModemControl::State::Ready || !m_modem->readsSignal())
        return;
    ModemControl::Readings r;
    if (!m_modem->readStatus(&r)) {
        // A little later.
        if (!m_signalPending) {
            // The flag keeps one retry under way: a minute tick that also fails meanwhile adds no
            // second one. The cached values stay as they were.
            m_signalPending = true;
            QTimer::singleShot(SignalRetryMs, this, [this] {
                m_signalPending = false;
                refreshSignal();
            });
        }
        return;
    }
    // Signal and network are taken over separately, so a reading that lacks one of them keeps its
    // last known value.
    if (r.signalMax > 0) {
        m_signal = r.signal;
        m_signalMax = r.signalMax;
    }
    if (r.networkRead) {
        m_operator = r.operatorName;
        m_registration = r.registration;
    }
    update();
}

QString ModemStatus::simStateName(ModemControl::State state)
{
    switch (state) {
    case ModemControl::State::Ready:
        return QStringLiteral("ready");
    case ModemControl::State::PinRejected:
        return QStringLiteral("pin_rejected");
    case ModemControl::State::PinNeeded:
        return QStringLiteral("pin_required");
    case ModemControl::State::PukNeeded:
        return QStringLiteral("puk_required");
    // Closed, Opening and Absent say nothing about the SIM.
    default:
        return QStringLiteral("unknown");
    }
}

QStringList ModemStatus::simStateNames()
{
    // Has to be kept in step with the names simStateName() returns.
    return {QStringLiteral("ready"), QStringLiteral("pin_rejected"), QStringLiteral("pin_required"),
            QStringLiteral("puk_required"), QStringLiteral("unknown")};
}
