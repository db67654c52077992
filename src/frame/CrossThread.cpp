/*
 * Carries closures between threads through one mailbox per receiving thread. post finds or creates
 * the mailbox of the context's thread, put queues the closure there and requests a wake-up, and
 * deliver runs the queue in order on that thread. callAndWait builds on post and blocks on a flag
 * shared with the queued closure. Neither the registry's mutex nor a mailbox's is held while a
 * closure runs.
 */
#include "CrossThread.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QThread>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

namespace {

// One per thread that receives calls; lives on that thread.
class Mailbox : public QObject
{
    Q_OBJECT
public:
    struct Call
    {
        QPointer<QObject> context;
        std::function<void()> f;
    };

    void put(Call call)
    {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            // A wake-up is already pending and its deliver will take this call too: three puts
            // before it runs cost one event.
            if (m_woken)
                return;
            m_woken = true;
        }
        // Woken by name: Qt makes and posts the event itself.
        QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
    }

public slots:
    void deliver()
    {
        std::deque<Call> calls;
        {
            std::lock_guard lock(m_mutex);
            // Taking the whole queue first lets a closure post to this same mailbox without
            // deadlocking; with m_woken cleared, that post queues a new deliver.
            calls.swap(m_calls);
            m_woken = false;
        }
        for (Call &c : calls) {
            if (c.context)
                c.f();
        }
    }

private:
    std::mutex m_mutex;
    std::deque<Call> m_calls;
    bool m_woken = false;
};

std::mutex g_boxesMutex;
QHash<QThread *, Mailbox *> g_boxes;

Mailbox *boxOf(QThread *thread)
{
    std::lock_guard lock(g_boxesMutex);
    if (Mailbox *box = g_boxes.value(thread))
        return box;
    auto *box = new Mailbox;
    box->moveToThread(thread);
    g_boxes.insert(thread, box);
    // The box goes with its thread.
    QObject::connect(thread, &QThread::finished, box, [thread, box] {
        {
            std::lock_guard lock(g_boxesMutex);
            // Unregistered before the last delivery, so a later boxOf cannot return a box about to
            // be deleted.
            g_boxes.remove(thread);
        }
        box->deliver();
        delete box;
    }, Qt::DirectConnection);
    return box;
}

} // namespace

namespace CrossThread {

void post(QObject *context, std::function<void()> f)
{
    if (!context)
        return;
    boxOf(context->thread())->put({QPointer<QObject>(context), std::move(f)});
}

void call(QObject *context, std::function<void()> f)
{
    if (!context)
        return;
    if (context->thread() == QThread::currentThread()) {
        f();
        return;
    }
    post(context, std::move(f));
}

bool callAndWait(QObject *context, std::function<void()> f)
{
    if (!context)
        return false;
    if (context->thread() == QThread::currentThread()) {
        f();
        return true;
    }
    struct Wait
    {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    };
    // Shared, because the caller may give up and return while the queued closure still holds it.
    auto wait = std::make_shared<Wait>();
    post(context, [wait, f = std::move(f)] {
        f();
        std::lock_guard lock(wait->mutex);
        wait->ran = true;
        wait->done.notify_all();
    });
    QPointer<QObject> alive(context);
    std::unique_lock lock(wait->mutex);
    // Looked at again now and then: the other side may end without
    // running it (the program is ending).
    while (!wait->ran) {
        wait->done.wait_for(lock, std::chrono::milliseconds(100));
        // The closure may have finished before context went away, so the flag decides the answer.
        if (!alive)
            return wait->ran;
    }
    return true;
}

} // namespace CrossThread

#include "CrossThread.moc"
