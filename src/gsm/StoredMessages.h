#pragma once

#include "TmdPduSms.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class TmdGsm;

// Reads the messages and status reports the modem holds in its storages
// (AT+CMGL in PDU mode, every <stat>, TS 27.005 3.4.2), hands each to the
// application and deletes it there (AT+CMGD) only once the application has
// kept it. Whatever put them there is covered: messages that arrived while
// the gateway was off, a +CMTI notice that was lost, a phone that stores
// every message.
//
// A read runs as one job of the session gate: once the session is idle, never
// inside another operation's wait, so it does not interleave with a send or a
// notice handler, and they do not interleave with it. Asked for while one is
// waiting or running, it runs once more afterwards, never twice at once.
//
// Each read also checks the routing of new messages (AT+CNMI?): a modem that
// turned it off (a +CNMA that came too late, TS 27.005 3.4.4) has it set
// again by the session's notify command.
class StoredMessages : public QObject
{
    Q_OBJECT
public:
    // A message read from the storage; true when the application keeps it on
    // disk, so that the modem's copy may go.
    using Store = std::function<bool(const TmdPduSms &aSms)>;

    explicit StoredMessages(TmdGsm *aGsm, QObject *parent = nullptr);

    void setStore(Store aStore);

    // Asks for a read. aFull: the modem said its storage is full.
    void request(bool aFull = false);
    bool isRunning() const { return fRunning; }
    bool isPending() const { return fPending; }

    // "+CNMI: 2,0,0,0,0" -> 0: the <mt> of a +CNMI? answer, -1 when absent.
    static int RoutingMt(const QString &aReply);

signals:
    // A read starts and ends (synchronously, on the session's thread).
    void started();
    void finished();
    // The storage was found full; it is emptied now.
    void storageFull(const QString &aMem, int aUsed, int aTotal);
    // Routing was found off and set again.
    void routingRestored(const QString &aReply);
    // A location whose PDU cannot be decoded; it stays in the modem.
    void unreadable(const QString &aMem, int aIndex);
    void deleteFailed(const QString &aMem, int aIndex);

private:
    void run();
    void checkRouting();
    void readMemory(const QString &aMem, bool aFull);
    QStringList memories() const;

    QPointer<TmdGsm> fGsm;
    Store fStore;
    bool fPending = false;
    bool fRunning = false;
    bool fAgain = false;
    bool fFull = false;
    bool fCollecting = false;
    QList<QPair<int, TmdPduSms>> fItems;
};
