#include "UssdRequest.h"

#include "CrossThread.h"

#include "ModemControl.h"
#include "SessionGate.h"
#include "TmdGsm.h"

#include <QObject>
#include <QPointer>

#include <memory>

namespace {

// The one answer of a request. Held by the work queued for the line: when
// that work is dropped unrun (the line's session ends), the answer still
// goes, as a refusal.
class Answer
{
public:
    Answer(QObject *receiver, UssdRequest::Done done, const QString &code)
        : m_receiver(receiver)
        , m_done(std::move(done))
        , m_code(code)
    {
    }
    ~Answer()
    {
        if (m_said)
            return;
        UssdReply closed;
        closed.fail(UssdReply::Refused,
                    QStringLiteral("Запрос USSD %1 не отправлен: линия модема закрыта").arg(m_code));
        say(closed);
    }
    Answer(const Answer &) = delete;
    Answer &operator=(const Answer &) = delete;

    void say(const UssdReply &reply)
    {
        m_said = true;
        if (!m_receiver || !m_done)
            return;
        CrossThread::post(m_receiver, [done = m_done, reply] { done(reply); });
    }

private:
    QObject *m_receiver;
    UssdRequest::Done m_done;
    QString m_code;
    bool m_said = false;
};

} // namespace

void UssdRequest::run(ModemControl *control, const QString &code, std::chrono::seconds timeout, QObject *receiver,
                      Done done)
{
    auto answer = std::make_shared<Answer>(receiver, std::move(done), code);
    QString reason;
    if (!UssdReply::CheckCode(code, &reason)) {
        UssdReply refused;
        refused.fail(UssdReply::BadCode, reason);
        answer->say(refused);
        return;
    }
    if (!control)
        return; // answered as refused
    // Queued even on the control's own thread: out of whatever asked (a
    // notice handler, the session's reply handling).
    CrossThread::post(
        control,
        [gsm = QPointer<TmdGsm>(control->mdGsm1()), code, timeout, answer]() mutable {
            if (!gsm)
                return;
            SessionGate *gate = gsm->Gate();
            gate->whenIdle([gsm, code, timeout, answer] {
                if (gsm)
                    answer->say(gsm->Ussd(code, timeout));
            });
            // Queued behind a busy session: the gate looks again until it
            // is free.
            gate->kick();
        });
}
