#pragma once

#include <QObject>

#include <chrono>
#include <functional>

// A call handed to the thread of another object: the way every modem line
// and the user-interface thread speak to each other.
//
// The call and what it carries go through a mutex of the standard library
// (a mailbox per thread), and the receiving thread is only woken by Qt: so
// the hand-over is plain to ThreadSanitizer, which sees nothing of Qt's own
// event queue (Debian's Qt is not built for it), and a queued lambda or a
// queued signal with arguments would be reported as a race it is not.
//
// The call runs on context's thread from its event loop, unless context is
// gone by then (it is then dropped). On context's own thread call() runs f
// at once.
namespace CrossThread {

void call(QObject *context, std::function<void()> f);
// Posts f to context's thread even when that is this thread (it runs from
// the event loop, never inside the caller).
void post(QObject *context, std::function<void()> f);
// Runs f on context's thread and waits for it, running nothing of this
// thread meanwhile. False when context went away or stopped first (f did
// not run, or its end was not waited for). Never from context's own thread
// a second time around: on it, f runs at once.
bool callAndWait(QObject *context, std::function<void()> f);

} // namespace CrossThread
