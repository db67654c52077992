#include "StoredMessages.h"

#include "TmdGsm.h"

#include <QRegularExpression>

#include <utility>

StoredMessages::StoredMessages(TmdGsm *aGsm, QObject *parent)
    : QObject(parent), fGsm(aGsm)
{
    fGsm->setOnSmsListItem([this](QObject *, const QString &, int idSms, TmdPduSms *aSms) {
        // The end mark of a list that was not waited for carries no message.
        if (fCollecting && aSms)
            fItems.append({ idSms, *aSms });
    });
}

void StoredMessages::setStore(Store aStore)
{
    fStore = std::move(aStore);
}

void StoredMessages::request(bool aFull)
{
    fFull = fFull || aFull;
    if (fRunning) {
        fAgain = true;
        return;
    }
    if (fPending)
        return;
    fPending = true;
    // Out of whatever asked for it (a reply being dispatched, a notice
    // handler): the gate then runs it at once when idle, else after the
    // operation in hand.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!fGsm) {
                fPending = false;
                return;
            }
            fGsm->Gate()->whenIdle([self = QPointer<StoredMessages>(this)] {
                if (self)
                    self->run();
            });
        },
        Qt::QueuedConnection);
}

int StoredMessages::RoutingMt(const QString &aReply)
{
    static const QRegularExpression cnmi(QStringLiteral("\\+CNMI:\\s*\\d+\\s*,\\s*(\\d+)"));
    const QRegularExpressionMatch m = cnmi.match(aReply);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QStringList StoredMessages::memories() const
{
    QStringList mems;
    // Where received messages are put (the third storage of +CPMS), then
    // where they are read from.
    for (const QString &m : { fGsm->MemorySpecial(), fGsm->MemoryRead() }) {
        const QString name = m.trimmed();
        if (!name.isEmpty() && !mems.contains(name))
            mems << name;
    }
    if (mems.isEmpty())
        mems << QStringLiteral("SM");
    return mems;
}

void StoredMessages::run()
{
    fPending = false;
    if (!fGsm || !fStore || !fGsm->IsLinkOpen())
        return;
    fRunning = true;
    emit started();
    const QString memoryRead = fGsm->MemoryRead();
    fAgain = false;
    const bool full = std::exchange(fFull, false);
    checkRouting();
    for (const QString &mem : memories()) {
        if (!fGsm || !fGsm->IsLinkOpen())
            break;
        readMemory(mem, full);
    }
    if (fGsm)
        fGsm->setMemoryRead(memoryRead);
    fRunning = false;
    emit finished();
    // Asked for during this one: once more, from the event loop, so that
    // requests coming faster than reads never keep the session to itself.
    if (std::exchange(fAgain, false))
        request();
}

void StoredMessages::checkRouting()
{
    const TmdCustomATDriver *driver = fGsm->Driver();
    const int notify = fGsm->NewSmsMode() == nsmSkipSave ? gsmSMSNotifyDirect : gsmSMSNotifyEnable;
    // A driver that sets no routing has none to restore.
    if (!driver || driver->IndexOfCommand(notify, 1) < 0)
        return;
    const QString reply = fGsm->CmdSendAndWaitResult("AT+CNMI?\r");
    if (RoutingMt(reply) != 0)
        return;
    fGsm->DriverCmdExecute(notify);
    emit routingRestored(reply.trimmed());
}

void StoredMessages::readMemory(const QString &aMem, bool aFull)
{
    fGsm->setMemoryRead(aMem);
    fGsm->UpdateMemoryState();
    const int used = fGsm->MemReadUsed();
    const int total = fGsm->MemReadTotal();
    if (aFull || (total > 0 && used >= total))
        emit storageFull(aMem, used, total);

    fItems.clear();
    fCollecting = true;
    fGsm->SmsList(true, ssAll);
    fCollecting = false;
    const QList<QPair<int, TmdPduSms>> items = std::exchange(fItems, {});
    for (const auto &[index, sms] : items) {
        if (sms.IsEmpty() || sms.Error()) {
            emit unreadable(aMem, index);
            continue;
        }
        if (!fStore(sms))
            continue; // not kept: it stays in the modem for the next read
        fGsm->setMemoryRead(aMem);
        if (!fGsm->SmsDelete(index))
            emit deleteFailed(aMem, index);
    }
}
