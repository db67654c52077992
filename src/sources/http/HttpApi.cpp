/*
 * Lets other programs send messages and query the gateway over HTTP. Server::handleRequest passes
 * each request to handle(), which checks the token, chooses a handler by path and, except for
 * metrics, answers through finish(). A posted message waits in m_pending until commitPending()
 * enters it in m_states, submits the batch to the dispatch and answers. Signals from the dispatch
 * then update m_states, which getMessage() reads. apply() builds the listening server from the
 * settings and calls stop() first, so a change of a watched setting is a full restart.
 */
#include "HttpApi.h"

#include "ActivityLog.h"
#include "ApiToken.h"
#include "DeliveryReports.h"
#include "DiskWriteState.h"
#include "HttpConnectionGuard.h"
#include "LogRateLimit.h"
#include "MessageDispatch.h"
#include "MessageStates.h"
#include "MessageText.h"
#include "PartLimit.h"
#include "ProgramFolder.h"
#include "ModemControl.h"
#include "RecipientNumber.h"
#include "SendJournal.h"
#include "Settings.h"
#include "UnsentQueue.h"

#include <QAbstractHttpServer>
#include <QCoreApplication>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QPointer>
#include <QScopeGuard>
#include <QSslCertificate>
#include <QSslKey>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace {

const QString kPrefix = QStringLiteral("/api/v1/");

// Writes what HttpApi::answer says, for every request (no request is left to
// the server's own "not found").
class Server : public QAbstractHttpServer
{
public:
    explicit Server(HttpApi *api)
        : m_api(api)
    {
    }

protected:
    // Tells the guard twice about a request: requestDone() when it has arrived, and answered()
    // once the reply has been handed to the responder. Returning true claims the request even
    // though its answer may still be outstanding.
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override
    {
        m_api->connectionGuard()->requestDone(socket);
        // The answer may come after this returns (a message waits for the
        // journal): the responder goes with it, and is dropped unwritten if
        // the connection closed meanwhile.
        auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
        // The callback can outlive both objects, for example when a message is waiting and the
        // connection closes. Plain pointers would then dangle; these become null.
        QPointer<HttpConnectionGuard> guard = m_api->connectionGuard();
        m_api->handle(request, [responder, guard, socket = QPointer<QTcpSocket>(socket)](const HttpApi::Reply &reply) {
            if (!socket)
                return;
            // Runs after whichever of the three writes below is taken. The socket is checked again
            // because it may have gone during the write.
            const auto done = qScopeGuard([&] {
                if (guard && socket)
                    guard->answered(socket);
            });
            const QJsonDocument doc(reply.body);
            const auto status = QHttpServerResponder::StatusCode(reply.status);
            // A content type marks a reply made of raw bytes, as opposed to a JSON body. For 401
            // HTTP requires the WWW-Authenticate header, which names the scheme the caller has to
            // use.
            if (!reply.contentType.isEmpty()) {
                responder->write(reply.raw, reply.contentType.constData(), status);
            } else if (reply.status == 401) {
                responder->write(doc, {{"WWW-Authenticate", "Bearer"}}, status);
            } else {
                responder->write(doc, status);
            }
        });
        return true;
    }
    // Has nothing to do, because handleRequest() claims every request.
    void missingHandler(const QHttpServerRequest &, QTcpSocket *) override {}

private:
    HttpApi *m_api;
};

// finish() reads the "error" key back for the log line, so the key has to stay the same in both
// places.
HttpApi::Reply error(int status, const QString &text)
{
    return {status, QJsonObject{{QStringLiteral("error"), text}}};
}

// Covers tabs, line breaks and the other characters of Unicode category Cc. Ids are checked with
// it because finish() writes them into a log line.
bool hasControlCharacters(const QString &s)
{
    return std::any_of(s.cbegin(), s.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

// A method outside the list becomes "?", which equals neither GET nor POST and so gets 405 on the
// paths that handle() compares itself.
QString methodName(const QHttpServerRequest &request)
{
    switch (request.method()) {
    case QHttpServerRequest::Method::Get:
        return QStringLiteral("GET");
    case QHttpServerRequest::Method::Post:
        return QStringLiteral("POST");
    case QHttpServerRequest::Method::Put:
        return QStringLiteral("PUT");
    case QHttpServerRequest::Method::Delete:
        return QStringLiteral("DELETE");
    case QHttpServerRequest::Method::Head:
        return QStringLiteral("HEAD");
    case QHttpServerRequest::Method::Patch:
        return QStringLiteral("PATCH");
    case QHttpServerRequest::Method::Options:
        return QStringLiteral("OPTIONS");
    default:
        return QStringLiteral("?");
    }
}

// These words are part of the API's answers, so changing one changes what clients receive. Having
// no default lets the compiler warn about a State that is not listed.
QString modemStateName(ModemControl::State state)
{
    switch (state) {
    case ModemControl::State::Closed:
        return QStringLiteral("closed");
    case ModemControl::State::Opening:
        return QStringLiteral("opening");
    case ModemControl::State::Ready:
        return QStringLiteral("ready");
    case ModemControl::State::Absent:
        return QStringLiteral("absent");
    case ModemControl::State::PinRejected:
        return QStringLiteral("pin_rejected");
    case ModemControl::State::PinNeeded:
        return QStringLiteral("pin_needed");
    case ModemControl::State::PukNeeded:
        return QStringLiteral("puk_needed");
    }
    return {};
}

} // namespace

// Connects the parts but opens no port; that is left to apply(). Members are initialised in the
// order of their declaration, so m_face must stay declared before m_settings, which is read from
// it.
HttpApi::HttpApi(Face face, QObject *parent)
    : QObject(parent)
    , m_face(std::move(face))
    , m_settings(m_face.settings)
    , m_states(new MessageStates(this))
    , m_guard(new HttpConnectionGuard(this))
    , m_refusals(new LogRateLimit([this](const QString &line) { log(line, QStringLiteral("Warning")); },
                                  QStringLiteral("HTTP API: ещё %1 отказов за минуту, последний: %2"), this))
{
    // Connections the guard refuses share one rate limit with the 401 answers of finish(), so a
    // flood of either does not fill the activity log.
    connect(m_guard, &HttpConnectionGuard::refused, m_refusals, &LogRateLimit::add);
    m_states->setFileName(stateFileName());
    // A failed load is logged and does not keep the API from starting.
    if (!m_states->load())
        log(QStringLiteral("HTTP API: ошибка чтения состояний сообщений: ") + m_states->errorString(),
            QStringLiteral("Error"));
    connect(m_states, &MessageStates::writeFailed, this, [this](const QString &text) {
        // A full disk has its own line, said once.
        if (!DiskWriteState::instance()->isFull())
            log(QStringLiteral("HTTP API: ошибка записи состояний сообщений: ") + text, QStringLiteral("Error"));
    });

    // The API's ids name its own messages only: a file or an outbox row of
    // the same name is another message.
    MessageDispatch *dispatch = m_face.dispatch;
    const auto ours = [](const OutgoingMessage &m) { return m.origin == OutgoingMessage::Origin::Http; };
    connect(dispatch, &MessageDispatch::messageSending, m_states, [this, ours](const OutgoingMessage &m) {
        if (ours(m))
            m_states->setSending(m.id, m.line);
    });
    connect(dispatch, &MessageDispatch::messageSent, m_states, [this, ours](const OutgoingMessage &m, int reference) {
        if (ours(m))
            m_states->setSent(m.id, reference, m.line);
    });
    connect(dispatch, &MessageDispatch::messageFailed, m_states,
            [this, ours](const OutgoingMessage &m, MessageDispatch::Failure, const QString &) {
                if (ours(m))
                    m_states->setFailed(m.id, m.line);
            });
    // Status reports (when asked for) name the message by its id too.
    if (DeliveryReports *reports = m_face.reports) {
        connect(reports, &DeliveryReports::messageDelivered, m_states,
                [this, ours](const OutgoingMessage &m, bool delivered, int) {
                    if (ours(m))
                        m_states->setDelivered(m.id, delivered);
                });
    }

    // An interval of 0 fires on the next turn of the event loop. Requests handled before that turn
    // are appended to the same m_pending and go out as one batch.
    m_commitTimer.setSingleShot(true);
    m_commitTimer.setInterval(0);
    connect(&m_commitTimer, &QTimer::timeout, this, &HttpApi::commitPending);

    // One restart for the settings changed together (a load, an edit).
    m_applyTimer.setSingleShot(true);
    m_applyTimer.setInterval(0);
    connect(&m_applyTimer, &QTimer::timeout, this, &HttpApi::apply);
    Settings *settings = m_settings;
    for (const Settings::Key key : {Settings::Key("httpApiEnabled"), Settings::Key("httpApiAddress"),
                                    Settings::Key("httpApiPort"), Settings::Key("httpApiToken"),
                                    Settings::Key("httpApiCertificateFile"), Settings::Key("httpApiKeyFile")}) {
        // apply() itself writes a newly made token into the settings. Without the m_applying test
        // that write would start the timer and restart the API it has just brought up.
        settings->onChange(key, this, [this] {
            if (!m_applying)
                m_applyTimer.start();
        });
    }
}

// The order matters: stop() can still answer pending messages, which may add refusals and change
// states, and the two flushes then write what is left.
HttpApi::~HttpApi()
{
    stop();
    m_refusals->flush();
    m_states->flush();
}

QString HttpApi::stateFileName()
{
    return ProgramFolder::path() + QStringLiteral("apimessages.json");
}

MessageStates *HttpApi::states() const
{
    return m_states;
}

HttpConnectionGuard *HttpApi::connectionGuard() const
{
    return m_guard;
}

LogRateLimit *HttpApi::refusalLog() const
{
    return m_refusals;
}

bool HttpApi::isListening() const
{
    return m_listener && m_listener->isListening();
}

quint16 HttpApi::serverPort() const
{
    // The port really bound, which differs from the setting when that is 0 and the system picks
    // one.
    return isListening() ? m_listener->serverPort() : 0;
}

QString HttpApi::errorString() const
{
    return m_errorString;
}

void HttpApi::stop()
{
    // Without a server there is nothing to undo and no signal is sent, so apply() and the
    // destructor can call this in any state.
    if (!m_server)
        return;
    // Messages read are taken and answered before their connections go.
    commitPending();
    // The listener and every open connection go with the server.
    m_listener = nullptr;
    // m_listener is cleared before this, so isListening() already says false while the server and
    // its connections are being destroyed.
    m_server.reset();
    emit listeningChanged(false);
}

// Checks the token, the address and the TLS files in turn and opens the port last. Because stop()
// comes first, each early return leaves the API stopped; a refusal also leaves its reason in
// m_errorString. On a restart the receivers of listeningChanged see false and then true.
void HttpApi::apply()
{
    m_applyTimer.stop();
    const bool wasListening = isListening();
    stop();
    m_errorString.clear();
    Settings *settings = m_settings;
    if (!settings->flag("httpApiEnabled")) {
        // ApiToken::matches() accepts nothing against an empty token.
        m_token.clear();
        if (wasListening)
            log(QStringLiteral("HTTP API остановлен."), QStringLiteral("Info"));
        return;
    }

    QString token = settings->text("httpApiToken");
    if (token.isEmpty()) {
        token = ApiToken::generate();
        // The flag is held just around this write, so a change the user makes later still restarts
        // the API.
        m_applying = true;
        settings->setText("httpApiToken", token);
        m_applying = false;
        // The token is saved before the port opens. If it cannot be written the API stays down,
        // since a token held in memory alone would be a different one after the next start.
        // saveToken() has already reported the failure.
        if (!saveToken())
            return;
        log(QStringLiteral("HTTP API: создан токен доступа (его можно скопировать на вкладке «HTTP API»)."),
            QStringLiteral("Info"));
    } else if (!ApiToken::isAcceptable(token)) {
        fail(QStringLiteral("HTTP API не запущен: токен в utils.ini короче %1 символов.").arg(ApiToken::MinimumLength));
        return;
    }

    const QString addressText = settings->text("httpApiAddress").trimmed();
    QHostAddress address;
    if (!address.setAddress(addressText)) {
        fail(QStringLiteral("HTTP API не запущен: неверный адрес \"%1\".").arg(addressText));
        return;
    }
    const QString certificateFile = settings->text("httpApiCertificateFile").trimmed();
    const QString keyFile = settings->text("httpApiKeyFile").trimmed();
    // True when exactly one of the two files is named. Both empty means plain HTTP, both given
    // means TLS.
    if (certificateFile.isEmpty() != keyFile.isEmpty()) {
        fail(QStringLiteral("HTTP API не запущен: для TLS нужны и сертификат, и ключ."));
        return;
    }
    const bool tls = !certificateFile.isEmpty();
    if (!tls && !address.isLoopback()) {
        // The token would cross the network in clear.
        fail(QStringLiteral("HTTP API не запущен: адрес %1 доступен из сети, а сертификат и ключ TLS не заданы. "
                            "Без TLS API слушает только локальный адрес (127.0.0.1 или ::1).")
                 .arg(addressText));
        return;
    }

    // Held locally until the port is open. A return before then destroys the server together with
    // its listener and leaves m_server empty.
    auto server = std::make_unique<Server>(this);
    QTcpServer *listener = nullptr;
    if (tls) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(certificateFile, QSsl::Pem);
        QFile keyIn(keyFile);
        QSslKey key;
        if (keyIn.open(QIODevice::ReadOnly)) {
            const QByteArray pem = keyIn.readAll();
            // QSslKey has to be told the algorithm and gives a null key when the PEM holds another
            // kind. An EC key therefore fails with Rsa and is accepted on the second turn. If none
            // fits, or the file did not open, key stays null and is refused below.
            for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
                key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
                if (!key.isNull())
                    break;
            }
        }
        if (chain.isEmpty() || key.isNull()) {
            fail(QStringLiteral("HTTP API не запущен: не прочитан сертификат %1 или ключ %2.")
                     .arg(certificateFile, keyFile));
            return;
        }
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
        listener = m_guard->createListener(config, server.get());
    } else {
        listener = m_guard->createListener(std::nullopt, server.get());
    }
    const int port = settings->number("httpApiPort");
    if (!listener->listen(address, quint16(port))) {
        fail(QStringLiteral("HTTP API не запущен: адрес %1, порт %2: %3")
                 .arg(addressText)
                 .arg(port)
                 .arg(listener->errorString()));
        return;
    }
    server->bind(listener);
    // The members are set once listening has succeeded, so isListening(), serverPort() and stop()
    // never see a half-built server.
    m_server = std::move(server);
    m_listener = listener;
    // Kept as UTF-8 bytes because the header value it is compared with is bytes as well.
    m_token = token.toUtf8();
    m_modemStatus = m_face.modemStatus;
    if (m_modemStatus)
        m_modemStatus->startReadings();
    log(QStringLiteral("HTTP API запущен: %1://%2:%3/api/v1/")
            .arg(tls ? QStringLiteral("https") : QStringLiteral("http"),
                 address.protocol() == QAbstractSocket::IPv6Protocol ? QLatin1Char('[') + addressText + QLatin1Char(']')
                                                                     : addressText)
            .arg(m_listener->serverPort()),
        QStringLiteral("Info"));
    emit listeningChanged(true);
}

// Reports its own failure through fail(), so the caller needs only to return.
bool HttpApi::saveToken()
{
    QString error;
    if (m_settings->saveSection("HttpApi", &error))
        return true;
    fail(QStringLiteral("HTTP API не запущен: токен не записан в ") + error);
    return false;
}

// The text goes to errorString(), to the activity log and, where the face supplies showError, to
// the user. It stays in m_errorString until the next apply() clears it.
void HttpApi::fail(const QString &text)
{
    m_errorString = text;
    log(text, QStringLiteral("Error"));
    if (m_face.showError)
        m_face.showError(text);
}

void HttpApi::log(const QString &text, const QString &status)
{
    if (ActivityLog *activityLog = m_face.log)
        activityLog->AddTocxMemo_Log(text, true, QString(), status);
}

// The token is checked before the path, so a caller without it gets 401 for every address and does
// not learn which ones exist. Each branch either sets reply for finish() at the end or returns
// because respond has been called or handed on.
void HttpApi::handle(const QHttpServerRequest &request, Respond respond)
{
    const QString method = methodName(request);
    // Routing uses the decoded path, so an id sent with %20 is looked up with its space. The log
    // takes the encoded form, in which a line break stays %0A and cannot split the entry.
    const QString path = request.url().path(QUrl::FullyDecoded);
    // The caller and what it asked; never the token (it is only in a header).
    QString loggedPath = request.url().path(QUrl::FullyEncoded);
    // The size is read before the assignment takes effect, so the note gives the full length of
    // the path and not that of the shortened one.
    if (loggedPath.size() > MaxLoggedPath)
        loggedPath = loggedPath.left(MaxLoggedPath) + QStringLiteral("… (%1 символов)").arg(loggedPath.size());
    const QString logLine =
        QStringLiteral("HTTP API: %1 %2 от %3").arg(method, loggedPath, request.remoteAddress().toString());
    Reply reply;
    if (!ApiToken::matches(m_token, ApiToken::fromAuthorization(request.value("Authorization")))) {
        reply = error(401, QStringLiteral("нужен заголовок Authorization: Bearer с верным токеном"));
    } else if (path == kPrefix + QStringLiteral("messages")) {
        if (method != QLatin1String("POST")) {
            // postMessage() receives a copy of respond, so the original is still there for
            // finish() when the message is refused.
            reply = error(405, QStringLiteral("метод не разрешен"));
        } else if (const auto refused = postMessage(request, logLine, respond)) {
            reply = *refused;
        } else {
            return; // answered once journalled
        }
    } else if (path.startsWith(kPrefix + QStringLiteral("messages/"))) {
        // The prefix is 8 characters and "messages/" 9, so "/api/v1/messages/api-1" is cut at 17
        // and leaves "api-1". Whatever follows is the id, further slashes included.
        reply = method == QLatin1String("GET") ? getMessage(path.mid(kPrefix.size() + 9))
                                               : error(405, QStringLiteral("метод не разрешен"));
    } else if (path.startsWith(kPrefix + QStringLiteral("modems/"))) {
        // The contract is that of postMessage(): a reply is answered here at once, and no reply
        // means respond has been taken over for later.
        if (const auto answered = modemRequest(request, method, path.mid(kPrefix.size() + 7), logLine, respond))
            reply = *answered;
        else
            return; // answered when the modem has
    } else if (path == QLatin1String("/metrics")) {
        if (method == QLatin1String("GET")) {
            // Scraped every few seconds: not a line in the activity log each time.
            respond(metrics());
            return;
        }
        reply = error(405, QStringLiteral("метод не разрешен"));
    } else if (path == kPrefix + QStringLiteral("status")) {
        reply = method == QLatin1String("GET") ? status() : error(405, QStringLiteral("метод не разрешен"));
    } else if (path == kPrefix + QStringLiteral("checks/folder")) {
        reply = method == QLatin1String("POST") ? startFolderCheck() : error(405, QStringLiteral("метод не разрешен"));
    } else if (path == kPrefix + QStringLiteral("checks/databases")) {
        reply = method == QLatin1String("POST") ? startDatabaseCheck()
                                                : error(405, QStringLiteral("метод не разрешен"));
    } else {
        reply = error(404, QStringLiteral("нет такого адреса"));
    }
    finish(logLine, reply, respond);
}

// Writes the log line and then answers. The line gets the status, the id of an accepted message,
// or the error text from 400 upwards.
void HttpApi::finish(const QString &logLine, const Reply &reply, const Respond &respond)
{
    QString line = logLine + QStringLiteral(", ответ %1").arg(reply.status);
    if (reply.status == 202 && reply.body.contains(QStringLiteral("id")))
        line += QStringLiteral(", id ") + reply.body.value(QStringLiteral("id")).toString();
    else if (reply.status >= 400)
        line += QStringLiteral(": ") + reply.body.value(QStringLiteral("error")).toString();
    // Refused tokens go through the rate limit, so a client that keeps trying with a wrong one
    // cannot flood the activity log.
    if (reply.status == 401)
        m_refusals->add(line);
    else
        log(line, reply.status < 400 ? QStringLiteral("Info") : QStringLiteral("Warning"));
    respond(reply);
}

// Checks the fields one by one and returns the first refusal. When all are in order it puts the
// message into m_pending, keeps respond and returns nothing; the answer then comes from
// commitPending(). Until that last step nothing is stored, so a refused request leaves no trace in
// m_pending or m_states.
std::optional<HttpApi::Reply> HttpApi::postMessage(const QHttpServerRequest &request, const QString &logLine,
                                                   Respond respond)
{
    // A message enters m_states on commit. Until then its id is found in m_pending alone, so both
    // places have to be searched for duplicates.
    const auto waiting = [this](const QString &id) {
        return std::any_of(m_pending.cbegin(), m_pending.cend(), [&id](const PendingMessage &m) { return m.id == id; });
    };
    const QByteArray body = request.body();
    // Measured before parsing, so an oversized body costs no JSON work.
    if (body.size() > MaxBodyBytes)
        return error(400, QStringLiteral("тело запроса больше 64 КБ"));
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return error(400, QStringLiteral("тело запроса не объект JSON"));
    const QJsonObject o = doc.object();
    const QJsonValue numberValue = o.value(QStringLiteral("number"));
    const QJsonValue textValue = o.value(QStringLiteral("text"));
    const QJsonValue idValue = o.value(QStringLiteral("id"));
    const QJsonValue modemValue = o.value(QStringLiteral("modem"));
    const QJsonValue priorityValue = o.value(QStringLiteral("priority"));
    const QString written = numberValue.toString().trimmed();
    // toString() gives an empty string for any other JSON type, and isString() makes the rule
    // plain: {"number": 123} is refused, {"number": "+123"} goes on to the next check.
    if (!numberValue.isString() || written.isEmpty())
        return error(400, QStringLiteral("нет номера (number)"));
    // An overlong string is refused without being normalised. From here on the normalised form is
    // used, so the journal and the answers do not show the caller's spaces and brackets.
    const std::optional<QString> normalised =
        written.size() > MaxNumberLength ? std::nullopt : RecipientNumber::normalised(written);
    if (!normalised)
        return error(400, QStringLiteral("неверный номер (number): нужны \"+\" и до %1 цифр, между ними "
                                         "допустимы пробелы, дефисы, точки и скобки")
                              .arg(RecipientNumber::MaxDigits));
    const QString number = *normalised;
    const QString text = textValue.toString();
    // Unlike the number, the text is not trimmed: it is kept as it was sent.
    if (!textValue.isString() || text.isEmpty())
        return error(400, QStringLiteral("нет текста (text)"));
    if (const QString problem = MessageText::problem(text); !problem.isEmpty())
        return error(400, QStringLiteral("неверный текст (text): ") + problem);
    if (!PartLimit::fits(text))
        return error(400, QStringLiteral("текст длиннее %1 частей SMS").arg(PartLimit::MaxParts));
    QString modem;
    // A missing field and an explicit null mean the same: modem stays empty and the message names
    // no line. A value that is not a string matches no name and ends in the refusal below.
    if (!modemValue.isUndefined() && !modemValue.isNull()) {
        // Names are unique without regard to letter case; the dispatch
        // knows a line by its own spelling.
        const QStringList names = lineNames();
        for (const QString &name : names) {
            if (modemValue.isString() && name.compare(modemValue.toString(), Qt::CaseInsensitive) == 0)
                modem = name;
        }
        // The name asked for is not repeated: it may be anything.
        if (modem.isEmpty())
            return error(400, QStringLiteral("неизвестный модем (modem), модемы шлюза: %1")
                                  .arg(names.join(QStringLiteral(", "))));
    }
    // The comparison minds letter case, so "HIGH" is refused. Left out or null, the priority is
    // normal.
    bool high = false;
    if (!priorityValue.isUndefined() && !priorityValue.isNull()) {
        const QString priority = priorityValue.toString();
        if (!priorityValue.isString() || (priority != QLatin1String("high") && priority != QLatin1String("normal")))
            return error(400, QStringLiteral("неверный приоритет (priority): нужно \"high\" или \"normal\""));
        high = priority == QLatin1String("high");
    }
    QString id;
    if (!idValue.isUndefined() && !idValue.isNull()) {
        id = idValue.toString();
        // An id with spaces at its ends is refused and not trimmed, because the caller would later
        // ask for the message under the id it had sent.
        if (!idValue.isString() || id.isEmpty() || id.size() > MaxIdLength || hasControlCharacters(id)
            || id.trimmed() != id)
            return error(400, QStringLiteral("неверный id: строка от 1 до %1 символов без управляющих символов и "
                                             "пробелов по краям")
                                  .arg(MaxIdLength));
        if (m_states->contains(id) || waiting(id))
            return error(409, QStringLiteral("сообщение с таким id уже есть"));
    } else {
        // Tries again until the id is in neither list, since a caller may have chosen one of the
        // same form.
        do {
            id = QStringLiteral("api-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        } while (m_states->contains(id) || waiting(id));
    }

    // Answered from the event loop, after the other requests already read
    // have joined it: one durable write of the journal for all of them.
    m_pending.append({id, number, text, modem, high, logLine, std::move(respond)});
    m_commitTimer.start();
    return std::nullopt;
}

// Turns all waiting requests into one batch with one submit(). Three messages read in the same
// turn give one batch of three, and then three 202 answers or three 503. stop() calls it directly,
// so the timer is stopped first.
void HttpApi::commitPending()
{
    m_commitTimer.stop();
    // The list is emptied before anything is submitted or answered. A message posted meanwhile
    // starts a new batch, and none is submitted or answered twice.
    const QList<PendingMessage> pending = std::exchange(m_pending, {});
    if (pending.isEmpty())
        return;
    // In the journal before the answer: from here on each message survives a
    // crash as a file from the folder does.
    QList<OutgoingMessage> batch;
    batch.reserve(pending.size());
    for (const PendingMessage &p : pending) {
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Http;
        m.id = p.id;
        m.number = p.number;
        m.text = p.text;
        m.modem = p.modem;
        m.high = p.high;
        batch.append(m);
    }
    // Known before the dispatch can say anything of them.
    for (const PendingMessage &m : pending)
        m_states->add(m.id, m.number);
    // The batch stands or falls as a whole. On failure each id is withdrawn, so the caller can
    // send the message again under the same id without getting 409.
    if (!m_face.dispatch->submit(batch)) {
        for (const PendingMessage &m : pending) {
            m_states->withdraw(m.id);
            finish(m.logLine, error(503, QStringLiteral("сообщение не принято: журнал отправки не записан")),
                   m.respond);
        }
        return;
    }
    for (const PendingMessage &m : pending) {
        // 202 means taken into the journal, not sent. What becomes of the message is asked for
        // with its id through getMessage().
        finish(m.logLine,
               {202, QJsonObject{{QStringLiteral("id"), m.id}, {QStringLiteral("state"), QStringLiteral("queued")}}},
               m.respond);
    }
}

// Values not known yet are given as JSON null and not left out, so an answer has the same keys in
// every state: reference while none is recorded, modem while its name is empty.
HttpApi::Reply HttpApi::getMessage(const QString &id) const
{
    const auto m = m_states->message(id);
    if (!m)
        return error(404, QStringLiteral("нет сообщения с таким id"));
    return {200, QJsonObject{{QStringLiteral("id"), m->id},
                             {QStringLiteral("state"), MessageStates::stateName(m->state)},
                             {QStringLiteral("number"), m->number},
                             {QStringLiteral("reference"), m->reference ? QJsonValue(*m->reference) : QJsonValue()},
                             {QStringLiteral("modem"), m->modem.isEmpty() ? QJsonValue() : QJsonValue(m->modem)},
                             {QStringLiteral("updated"), m->updated.toString(Qt::ISODateWithMs)}}};
}

// Collects a snapshot from the modem, the lines, the queues and the face without changing
// anything. Without m_modemStatus the facts are default ones, so the answer keeps its shape.
HttpApi::Reply HttpApi::status() const
{
    ModemControl *modem = m_face.modem;
    const ModemStatus::Facts facts = m_modemStatus ? m_modemStatus->facts() : ModemStatus::Facts{};
    const QString sim = ModemStatus::simStateName(facts.state);
    // Negative values stand for unknown and become null. A signal of 20 gives both signal and
    // signal_dbm, 99 gives signal with a null signal_dbm, and -1 gives null for both. The status
    // text is cut at the first "; ", so "a; b" would give "a".
    QJsonObject modemObject{{QStringLiteral("open"), modem->isPortOpen()},
                            {QStringLiteral("state"), modemStateName(facts.state)},
                            {QStringLiteral("driver"), facts.driver},
                            {QStringLiteral("signal"), facts.signal >= 0 ? QJsonValue(facts.signal) : QJsonValue()},
                            {QStringLiteral("signal_dbm"),
                             facts.signal >= 0 && facts.signal <= 31 ? QJsonValue(ModemStatus::dbm(facts.signal))
                                                                     : QJsonValue()},
                            {QStringLiteral("sim"), sim},
                            // What the status bar says, the initialisation's
                            // seconds included.
                            {QStringLiteral("status"), m_modemStatus ? ModemStatus::text(facts).section(QStringLiteral("; "), 0, 0)
                                                                     : QString()},
                            {QStringLiteral("init_seconds"),
                             facts.initSeconds >= 0 ? QJsonValue(facts.initSeconds) : QJsonValue()}};
    // Every modem, the first among them, in the words of the first's object.
    QJsonArray modems;
    // A face without a lines function gives an empty array, not an error.
    for (const LineSummary &line : m_face.lines ? m_face.lines() : QList<LineSummary>{}) {
        const ModemLine::Facts &f = line.facts;
        // A daily limit of 0 or less means none and is given as null. The resting time is
        // converted to UTC, so clients need not know the gateway's time zone.
        QJsonObject modem{
            {QStringLiteral("name"), f.name},
            {QStringLiteral("port"), f.port},
            {QStringLiteral("state"), modemStateName(f.state)},
            {QStringLiteral("signal"), f.signal >= 0 ? QJsonValue(f.signal) : QJsonValue()},
            {QStringLiteral("operator"), f.operatorName.isEmpty() ? QJsonValue() : QJsonValue(f.operatorName)},
            {QStringLiteral("sim"), ModemStatus::simStateName(f.state)},
            {QStringLiteral("sent_today"), line.partsToday},
            {QStringLiteral("daily_limit"), line.dailyLimit > 0 ? QJsonValue(line.dailyLimit) : QJsonValue()},
            {QStringLiteral("resting_until"), line.restingUntil.isValid()
                                                  ? QJsonValue(line.restingUntil.toUTC().toString(Qt::ISODateWithMs))
                                                  : QJsonValue()}};
        // The SIM's balance and the identities.
        if (m_face.simFields) {
            const QJsonObject sim = m_face.simFields(f.name);
            // insert() replaces an existing key, so a field from simFields with the same name as
            // one above takes its place.
            for (auto it = sim.begin(); it != sim.end(); ++it)
                modem.insert(it.key(), it.value());
        }
        modems.append(modem);
    }
    QJsonObject queues{{QStringLiteral("unsent"), m_face.unsent->rowCount()},
                       {QStringLiteral("journal"), int(m_face.journal->entries().size())},
                       {QStringLiteral("api_queued"), m_states->count(MessageStates::State::Queued)}};
    // The face may supply the version; if it does not, or gives an empty one, the version compiled
    // into the program is used.
    QString version = m_face.version ? m_face.version() : QString();
    if (version.isEmpty())
        version = QStringLiteral(PELICAR_FILE_VERSION);
    return {200, QJsonObject{{QStringLiteral("modem"), modemObject},
                             {QStringLiteral("modems"), modems},
                             {QStringLiteral("queues"), queues},
                             {QStringLiteral("last_folder_scan"), m_face.lastFolderScan()},
                             {QStringLiteral("last_database_check"), m_face.lastDatabaseCheck()},
                             {QStringLiteral("version"), version}}};
}

// The face composes the whole reply, content type included; this method adds the current modem
// facts, or default ones when there is no m_modemStatus.
HttpApi::Reply HttpApi::metrics() const
{
    return m_face.metrics(m_modemStatus ? m_modemStatus->facts() : ModemStatus::Facts{});
}

// The zero timer puts the scan off until control is back in the event loop, so handle() logs and
// answers first and a long scan does not hold up the reply. "started" therefore means scheduled;
// the result is not part of this answer.
HttpApi::Reply HttpApi::startFolderCheck()
{
    // As the button: a scan, then the retry of the unsent queue.
    QTimer::singleShot(0, this, m_face.startFolderCheck);
    return {202, QJsonObject{{QStringLiteral("check"), QStringLiteral("folder")},
                             {QStringLiteral("started"), true}}};
}

// Put off in the same way as the folder check. With this object as context, a call still waiting
// is dropped if the API is destroyed first.
HttpApi::Reply HttpApi::startDatabaseCheck()
{
    QTimer::singleShot(0, this, m_face.startDatabaseCheck);
    return {202, QJsonObject{{QStringLiteral("check"), QStringLiteral("databases")},
                             {QStringLiteral("started"), true}}};
}
