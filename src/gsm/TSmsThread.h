#pragma once

#include <QString>
#include <QThread>

class TmdGsm;

// Carries one new-message notification to the session's handler
// (DoSmsNotify for a stored message, DoSmsDirectNotify for a directly
// delivered one). The handler itself runs on the session's thread once the
// session is idle (TmdGsm::RunInSession); this thread waits for it, then ends
// and frees itself.
class TSmsThread : public QThread
{
    Q_OBJECT
public:
    // Starts at once; the session is the parent and waits for the thread
    // when it is destroyed.
    TSmsThread(TmdGsm *aGsm, const QString &aSms, bool aDirect);

protected:
    void run() override; // Execute

private:
    TmdGsm *fGsm;
    const QString fSms;
    const bool flDirect;
};
