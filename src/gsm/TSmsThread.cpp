#include "TSmsThread.h"

#include "TmdGsm.h"

#include <thread>

TSmsThread::TSmsThread(TmdGsm *aGsm, const QString &aSms, bool aDirect)
    : fGsm(aGsm), fSms(aSms), flDirect(aDirect)
{
    std::thread(&TSmsThread::Run, this).detach();
}

TSmsThread::~TSmsThread() = default;

void TSmsThread::Execute()
{
    TmdGsm *gsm = fGsm;
    const QString sms = fSms;
    if (flDirect)
        gsm->RunInSession([gsm, sms] { gsm->DoSmsDirectNotify(sms); }, true);
    else
        gsm->RunInSession([gsm, sms] { gsm->DoSmsNotify(sms); }, true);
}

void TSmsThread::Run(TSmsThread *aThread)
{
    aThread->Execute();
    TmdGsm *gsm = aThread->fGsm;
    delete aThread;
    // Last touch of the session: it may be destroyed as soon as this returns.
    gsm->SmsThreadEnded();
}
