#pragma once

#include "LineSummary.h"
#include "ModemStatus.h"
#include "UssdReply.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class HttpConnectionGuard;
class LogRateLimit;
class MessageStates;
class ModemStatus;
class QAbstractHttpServer;
class QHttpServerRequest;
class QTcpServer;
class ActivityLog;
class DeliveryReports;
class MessageDispatch;
class ModemControl;
class SendJournal;
class Settings;
class UnsentQueue;

// The local HTTP API over the gateway: other programs hand it messages, ask
// what became of them and of the modem, and run the manual checks. Off
// until switched on in the settings (section HttpApi); every change of its
// settings restarts it.
//
// Every request needs "Authorization: Bearer <token>". The token is made on
// the first switch-on and stored in utils.ini; one written there by hand is
// used when it is long enough. Without TLS the API listens on a loopback
// address only.
//
// Everything runs on the gateway's thread: a handler only journals the
// message (the same send journal a file from the folder goes through) and
// queues its send; a check is queued the same way. So a burst of requests
// never holds up a send, and a send waiting for the modem keeps answering
// requests.
class HttpApi : public QObject
{
    Q_OBJECT
public:
    static constexpr qsizetype MaxBodyBytes = 64 * 1024;
    // Ids travel in the send journal and the unsent queue's file name field.
    static constexpr int MaxIdLength = 100;
    static constexpr int MaxNumberLength = 32;

    struct Reply
    {
        Reply(int status = 200, QJsonObject body = {})
            : status(status)
            , body(std::move(body))
        {
        }
        int status;
        QJsonObject body;
        // When set, the answer is these bytes of this type instead of body.
        QByteArray raw;
        QByteArray contentType;
    };

    // What the API serves from: the send path and the modem below it, and
    // what lies beside or above it (the folder, the database check, the
    // metrics, the error display), which the gateway fills in.
    struct Face
    {
        Settings *settings = nullptr;
        ActivityLog *log = nullptr;
        MessageDispatch *dispatch = nullptr;
        DeliveryReports *reports = nullptr;
        UnsentQueue *unsent = nullptr;
        SendJournal *journal = nullptr;
        ModemControl *modem = nullptr;
        // Its readings start when the API first listens.
        ModemStatus *modemStatus = nullptr;
        // Every modem line, the first among them, in the order of their
        // sections: the status lists them, a message may ask for one.
        std::function<QList<LineSummary>()> lines;
        std::function<QString()> version;
        std::function<QString()> lastFolderScan;
        std::function<QString()> lastDatabaseCheck;
        // GET /metrics: the raw body and its type.
        std::function<Reply(const ModemStatus::Facts &facts)> metrics;
        // The manual checks, as their buttons run them.
        std::function<void()> startFolderCheck;
        std::function<void()> startDatabaseCheck;
        // The general error display (the text is a line of the log already).
        std::function<void(const QString &text)> showError;
        // The modem lines' SIMs: each line's fields of the status
        // ("balance", "balance_checked", "imei", "iccid"), and a USSD
        // request through a line (false: no such line; done answers on the
        // API's thread).
        std::function<QJsonObject(const QString &modem)> simFields;
        std::function<bool(const QString &modem, const QString &code, std::function<void(const UssdReply &)> done)>
            ussd;
    };

    explicit HttpApi(Face face, QObject *parent = nullptr);
    ~HttpApi() override;

    MessageStates *states() const;
    // The limits of every connection (head size, time-out, count).
    HttpConnectionGuard *connectionGuard() const;
    // Refused requests (no or a wrong token, a limit) are said at most once
    // a minute, with their count.
    LogRateLimit *refusalLog() const;
    // The longest request path written into the log; a longer one is cut.
    static constexpr int MaxLoggedPath = 200;

    bool isListening() const;
    // The port listened on (0 when not listening).
    quint16 serverPort() const;
    // Why the API is not running, when switched on.
    QString errorString() const;

    static QString stateFileName();

    using Respond = std::function<void(const Reply &reply)>;
    // Answers one request (also logged) through respond, which writes the
    // reply: at once, or for a new message once it is in the send journal.
    // Messages that arrive together share one durable write of the journal.
    void handle(const QHttpServerRequest &request, Respond respond);

public slots:
    // Starts, restarts or stops the server after the settings.
    void apply();

signals:
    void listeningChanged(bool listening);

private:
    void stop();
    void fail(const QString &text);
    void log(const QString &text, const QString &status);
    bool saveToken();

    struct PendingMessage
    {
        QString id;
        QString number;
        QString text;
        QString modem; // the line asked for; empty: any
        bool high = false;
        QString logLine; // the request's log line, without the answer
        Respond respond;
    };
    // Checks a new message; when it is sound it waits in m_pending for the
    // journal and nothing is returned.
    std::optional<Reply> postMessage(const QHttpServerRequest &request, const QString &logLine, Respond respond);
    // Journals the waiting messages with one write, queues their sends and
    // answers them.
    void commitPending();
    void finish(const QString &logLine, const Reply &reply, const Respond &respond);
    Reply getMessage(const QString &id) const;
    Reply status() const;
    Reply metrics() const;
    // The modem lines (HttpApiModems.cpp): POST modems/{name}/ussd, answered
    // when the network has (nothing returned).
    std::optional<Reply> modemRequest(const QHttpServerRequest &request, const QString &method, const QString &rest,
                                      const QString &logLine, Respond respond);
    static Reply ussdReply(const UssdReply &answer);
    // The names of the modem lines (Face::lines), in their order.
    QStringList lineNames() const;
    Reply startFolderCheck();
    Reply startDatabaseCheck();

    Face m_face;
    Settings *m_settings;
    MessageStates *m_states;
    HttpConnectionGuard *m_guard;
    LogRateLimit *m_refusals;
    ModemStatus *m_modemStatus = nullptr;
    std::unique_ptr<QAbstractHttpServer> m_server;
    QTcpServer *m_listener = nullptr;
    QByteArray m_token;
    QString m_errorString;
    QTimer m_applyTimer;
    QTimer m_commitTimer;
    QList<PendingMessage> m_pending;
    bool m_applying = false;
};
