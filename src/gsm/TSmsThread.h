#pragma once

#include <QString>

class TmdGsm;

// Carries one new-message notification to the session's handler
// (DoSmsNotify for a stored message, DoSmsDirectNotify for a directly
// delivered one). The handler itself runs on the session's thread once the
// session is idle (TmdGsm::RunInSession, through the session gate); this
// thread waits for it, then ends and frees itself. The gate waits for the
// live threads when the session is destroyed.
//
// A standard thread rather than a QThread: its start, hand-over and end are
// then all visible to ThreadSanitizer.
class TSmsThread
{
public:
    // Starts at once.
    TSmsThread(TmdGsm *aGsm, const QString &aSms, bool aDirect);
    virtual ~TSmsThread();

    TSmsThread(const TSmsThread &) = delete;
    TSmsThread &operator=(const TSmsThread &) = delete;

protected:
    virtual void Execute();

private:
    static void Run(TSmsThread *aThread);

    TmdGsm *const fGsm;
    const QString fSms;
    const bool flDirect;
};
