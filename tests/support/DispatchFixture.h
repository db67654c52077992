#pragma once

// Shared by the dispatch and folder monitor tests: the application objects of
// the send path over a temporary program folder, with a scripted stand-in for
// the GSM session (the real session is exercised by the end-to-end tests).

#include "ActivityLog.h"
#include "LocalTable.h"
#include "MessageDispatch.h"
#include "SendJournal.h"
#include "TmdPduSms.h"
#include "UnsentQueue.h"

#include <QCoreApplication>
#include <QTest>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <memory>

// Stands for the GSM session: each try follows the script, running the event
// loop as the session's wait does, and confirms through the dispatch's own
// sent handler as the session's notification would: part by part, each
// confirmation naming the try's message serial, the part's number and the
// part count. As the session does, a new message gets the next serial and
// reference and a later try keeps them, and only the parts the try wants go.
class ScriptedSender : public SmsSender
{
public:
    enum Try { Confirm, Fail, ClosePort };

    bool isPortOpen() const override { return open; }
    QString smsSendWaitRefID(SendTry &aSubmit) override
    {
        const QString aPhone = aSubmit.phone;
        const QString aText = aSubmit.text;
        const bool aConfirm = aSubmit.confirm;
        calls << aPhone + QLatin1Char('|') + aText;
        confirmFlags << aConfirm;
        const Try t = script.isEmpty() ? fallback : script.takeFirst();
        if (aSubmit.message == 0)
            aSubmit.message = ++lastSerial;
        if (aSubmit.reference < 0)
            aSubmit.reference = int(aSubmit.message % 256);
        aSubmit.total = partsOf(aText);
        QList<int> parts;
        for (int n = 1; n <= aSubmit.total; ++n) {
            if (!aSubmit.wanted || aSubmit.wanted(n))
                parts << n;
        }
        aSubmit.queued = int(parts.size());
        if (duringWait) {
            auto work = std::move(duringWait);
            duringWait = nullptr;
            work();
        }
        QCoreApplication::processEvents();
        if (t == Confirm && (!confirmOnly || confirmOnly(aPhone, aText))) {
            for (int n : std::as_const(parts))
                dispatch->mdGsm1SmsSent(QStringLiteral(" 7"), 7, SmsContent{aPhone, aText},
                                        SentPart{aSubmit.message, n, aSubmit.total});
        }
        if (t == ClosePort)
            open = false;
        return QStringLiteral(" 7");
    }

    // The parts the session would send the text in (TS 23.040 9.2.3.24.1).
    static int partsOf(const QString &text)
    {
        TmdPduSms pdu;
        pdu.setAutoCutText(true);
        pdu.setText(text);
        return std::max(1, pdu.PartCount());
    }

    MessageDispatch *dispatch = nullptr;
    bool open = true;
    QList<Try> script;
    Try fallback = Fail;
    std::function<bool(const QString &, const QString &)> confirmOnly;
    std::function<void()> duringWait;
    QStringList calls;
    QList<bool> confirmFlags;
    quint32 lastSerial = 0;
};

inline QString stripTime(const QString &line)
{
    static const QRegularExpression prefix(QStringLiteral("^ - \\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4} - "));
    QString s = line;
    if (!s.contains(prefix))
        return QStringLiteral("<bad prefix>") + line;
    return s.remove(prefix);
}

struct Fixture
{
    Fixture()
    {
        logTable.setFileName(dir.filePath(QStringLiteral("log.xml")));
        logTable.setFields({{QStringLiteral("Data"), LocalField::String, 100},
                            {QStringLiteral("Nomer"), LocalField::String, 100},
                            {QStringLiteral("Description"), LocalField::String, 500},
                            {QStringLiteral("Status"), LocalField::String, 50}});
        logTable.open();
        log = std::make_unique<ActivityLog>(&logTable);
        QObject::connect(log.get(), &ActivityLog::memoLine, [this](const QString &l) { lines << stripTime(l); });
        queueTable.setFileName(dir.filePath(QStringLiteral("unsentsms.xml")));
        queue = std::make_unique<UnsentQueue>(&queueTable);
        journal.setFileName(dir.filePath(QStringLiteral("sendjournal.json")));
        journal.load();
        dispatch = std::make_unique<MessageDispatch>(log.get(), queue.get(), &journal);
        dispatch->setSender(&sender);
        sender.dispatch = dispatch.get();
    }

    // Hands messages in, as a producer does, and runs the event loop until
    // the dispatch has sent them all.
    bool submitAndWait(QList<OutgoingMessage> batch)
    {
        const bool ok = dispatch->submit(std::move(batch));
        return QTest::qWaitFor([this] { return !dispatch->isBusy(); }, 20000) && ok;
    }
    bool submitAndWait(OutgoingMessage::Origin origin, const QString &id, const QString &number, const QString &text)
    {
        return submitAndWait({message(origin, id, number, text)});
    }
    static OutgoingMessage message(OutgoingMessage::Origin origin, const QString &id, const QString &number,
                                   const QString &text)
    {
        OutgoingMessage m;
        m.origin = origin;
        m.id = id;
        m.number = number;
        m.text = text;
        return m;
    }
    bool retryAndWait()
    {
        dispatch->retryUnsent();
        return QTest::qWaitFor([this] { return !dispatch->isBusy(); }, 20000);
    }

    // What another reader finds in unsentsms.xml right now.
    QList<UnsentQueue::Row> queueOnDisk()
    {
        LocalTable t;
        t.setFileName(queueTable.fileName());
        t.setFields(UnsentQueue::fields());
        UnsentQueue q(&t);
        QList<UnsentQueue::Row> rows;
        for (int i = 0; i < q.rowCount(); ++i)
            rows << q.row(i);
        return rows;
    }

    QTemporaryDir dir;
    LocalTable logTable;
    std::unique_ptr<ActivityLog> log;
    LocalTable queueTable;
    std::unique_ptr<UnsentQueue> queue;
    SendJournal journal;
    std::unique_ptr<MessageDispatch> dispatch;
    ScriptedSender sender;
    QStringList lines;
};

