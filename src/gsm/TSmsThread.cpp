#include "TSmsThread.h"

#include "TmdGsm.h"

TSmsThread::TSmsThread(TmdGsm *aGsm, const QString &aSms, bool aDirect)
    : QThread(aGsm), fGsm(aGsm), fSms(aSms), flDirect(aDirect)
{
    connect(this, &QThread::finished, this, &QObject::deleteLater);
    start();
}

void TSmsThread::run()
{
    TmdGsm *gsm = fGsm;
    const QString sms = fSms;
    if (flDirect)
        gsm->RunInSession([gsm, sms] { gsm->DoSmsDirectNotify(sms); });
    else
        gsm->RunInSession([gsm, sms] { gsm->DoSmsNotify(sms); });
}
