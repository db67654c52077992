/*
 * Carries one message at a time through an SmsSender on the line's own thread, while other threads
 * see the line only through atomics. start() marks the line busy and brings the job to run(),
 * which makes one or two blocking tries, judges how the message ended and tells the reporter.
 * refresh() keeps the sender's readings for other threads, and abort() reaches into a send that is
 * already waiting.
 */
#include "SendLine.h"

#include "CrossThread.h"

#include <QThread>
#include <QTimer>

SendLine::SendLine(const QString &name, SmsSender *sender, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_sender(sender)
    , m_poll(new QTimer(this))
{
    qRegisterMetaType<SendLine::Job>();
    qRegisterMetaType<SendLine::End>();
    m_poll->setInterval(200);
    connect(m_poll, &QTimer::timeout, this, &SendLine::refresh);
    // First readings, taken before refresh() has run. The timer stays stopped until a refresh()
    // finds the port open.
    m_open = m_sender && m_sender->isPortOpen();
    m_usable = m_sender && m_sender->isUsable();
    m_ready = m_sender && m_sender->readyToSend();
}

SendLine::~SendLine() = default;

bool SendLine::onLineThread() const
{
    return QThread::currentThread() == thread();
}

bool SendLine::isPortOpen() const
{
    if (onLineThread())
        return m_sender && m_sender->isPortOpen();
    return m_open.load();
}

bool SendLine::isUsable() const
{
    if (onLineThread())
        return m_sender && m_sender->isUsable();
    return m_usable.load();
}

bool SendLine::readyToSend() const
{
    // Checked first on any thread: a job handed over by start() makes the line busy before its
    // posted run() has begun.
    if (m_sending.load())
        return false;
    if (onLineThread())
        return !m_sender || m_sender->readyToSend();
    return m_ready.load();
}

void SendLine::refresh()
{
    if (!m_sender)
        return;
    const bool open = m_sender->isPortOpen();
    const bool usable = m_sender->isUsable();
    const bool ready = m_sender->readyToSend();
    const bool news = open != m_open.exchange(open) || usable != m_usable.exchange(usable)
        || ready != m_ready.exchange(ready);
    if (open && !m_poll->isActive())
        m_poll->start();
    else if (!open && m_poll->isActive())
        m_poll->stop();
    if (news)
        emit changed();
}

void SendLine::start(const Job &job)
{
    // Set before the post, so that a second job is not offered while the first is still in the
    // event queue. An abort() from before this call is forgotten; one that comes after it holds,
    // even if run() has not begun.
    m_sending = true;
    m_aborted = false;
    if (onLineThread()) {
        run(job);
        return;
    }
    CrossThread::post(this, [this, job] { run(job); });
}

void SendLine::setReporter(const Reporter &reporter)
{
    // run() reads m_reporter without a lock, so it is replaced only on the line's thread.
    CrossThread::call(this, [this, reporter] { m_reporter = reporter; });
}

void SendLine::abort()
{
    m_aborted = true;
    if (onLineThread()) {
        if (m_sender && m_sending.load())
            m_sender->abortSend();
        return;
    }
    // The sender's wait runs the event loop, so this arrives inside the blocked send. m_sending is
    // looked at again on arrival, as the send may have ended meanwhile.
    CrossThread::post(this, [this] {
        if (m_sender && m_sending.load())
            m_sender->abortSend();
    });
}

void SendLine::run(Job job)
{
    // The session may have taken up another job since the dispatch looked
    // (a status query, a read of stored messages): the message waits on the
    // line for it rather than fail a try that never reached the modem.
    if (m_sender && !m_aborted.load() && m_sender->isPortOpen() && !m_sender->readyToSend()) {
        // m_sending stays true between these looks. An abort or a closed port ends the waiting:
        // the next look then falls through to the code below.
        QTimer::singleShot(50, this, [this, job] { run(job); });  // made and run on this thread
        return;
    }
    // A reference into this function's own copy of the job: the message serial, reference and part
    // total that the first try fills in are what the second try continues from, and what
    // finished() receives.
    SendTry &t = job.tryState;
    const std::shared_ptr<SendProgress> progress = t.progress;
    bool told = false;
    // Asked by the session once it is free for the try, with the try's
    // serial already set: the dispatch learns it before the first
    // confirmation can come.
    t.wanted = [this, &job, &told, progress](int number) {
        if (!told) {
            told = true;
            if (m_reporter.numbered)
                m_reporter.numbered(job.serial, job.tryState.message, job.tryState.reference, job.tryState.total);
        }
        // With parts 1 and 2 of 3 confirmed, only part 3 is wanted. Without a progress every part
        // goes.
        return !progress || (!progress->complete() && !progress->has(number));
    };
    const auto complete = [&] { return progress && progress->complete(); };
    End end = End::Failed;
    if (m_sender && !m_aborted.load()) {
        m_sender->smsSendWaitRefID(t);
        bool unanswered = !complete() && m_sender->lastTryUnanswered();
        // With failover, a first try that was answered but not completed ends here as NotLeft; one
        // left unanswered is tried again on this line.
        if (!complete() && !m_aborted.load() && !(job.failover && !unanswered)) {
            told = false;
            m_sender->smsSendWaitRefID(t);
            // Once set, unanswered stays set: if the first try got no answer and the second was
            // refused, the message may still have left, so it ends Failed and not NotLeft.
            unanswered = unanswered || (!complete() && m_sender->lastTryUnanswered());
        }
        end = complete() ? End::Sent : unanswered || m_aborted.load() ? End::Failed : End::NotLeft;
    }
    // The function holds references to locals of this call, so it must be gone before the job is
    // handed to the reporter, which may keep a copy.
    t.wanted = {};
    // Cleared before refresh() and finished(), so that whoever reacts to either finds the line
    // free for the next job.
    m_sending = false;
    refresh();
    if (m_reporter.finished)
        m_reporter.finished(job, end);
}
