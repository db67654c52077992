#include "ImapMailbox.h"

#include "Letter.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <mutex>

#include <poll.h>

namespace {

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink
{
    QByteArray *out;
    bool tooLarge = false;
};

size_t writeBody(char *data, size_t size, size_t count, void *userdata)
{
    auto *sink = static_cast<Sink *>(userdata);
    const size_t n = size * count;
    if (sink->out->size() + qsizetype(n) > Letter::MaxSize) {
        sink->tooLarge = true;
        return 0; // ends the transfer: CURLE_WRITE_ERROR
    }
    sink->out->append(data, qsizetype(n));
    return n;
}

int progress(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *abort = static_cast<const std::atomic<bool> *>(clientp);
    return abort && abort->load() ? 1 : 0;
}

// libcurl's own words for a failed call, else its text for the code.
QString curlMessage(CURLcode code, const char *errorBuffer)
{
    return QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)).trimmed();
}

bool isLoopback(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    return address.setAddress(host) && address.isLoopback();
}

// Untagged responses of one kind ("* SEARCH ...", "* LIST ..."), without
// the kind; libcurl hands a custom command's untagged lines to the body.
QList<QByteArray> untagged(const QByteArray &output, const QByteArray &kind)
{
    QList<QByteArray> lines;
    const QByteArray prefix = "* " + kind;
    for (QByteArray line : output.split('\n')) {
        line = line.trimmed();
        if (line.size() >= prefix.size() && qstrnicmp(line.constData(), prefix.constData(), prefix.size()) == 0
            && (line.size() == prefix.size() || line.at(prefix.size()) == ' '))
            lines << line.mid(prefix.size()).trimmed();
    }
    return lines;
}

} // namespace

ImapMailbox::ImapMailbox(const Account &account)
    : m_account(account)
{
    initCurl();
}

ImapMailbox::~ImapMailbox()
{
    if (m_curl)
        curl_easy_cleanup(static_cast<CURL *>(m_curl));
}

QString ImapMailbox::accountRefusal(const Account &account)
{
    if (account.server.trimmed().isEmpty())
        return QStringLiteral("не задан сервер");
    if (account.user.isEmpty())
        return QStringLiteral("не задан пользователь");
    const QString security = account.security.trimmed().toLower();
    if (security != QLatin1String("tls") && security != QLatin1String("starttls")
        && security != QLatin1String("none"))
        return QStringLiteral("неизвестная защита соединения \"%1\" (tls, starttls или none)").arg(account.security);
    if (security == QLatin1String("none") && !isLoopback(account.server.trimmed()))
        return QStringLiteral("без шифрования (none) можно подключаться только к локальному адресу");
    return {};
}

QString ImapMailbox::foldersRefusal(const QString &folder, const QString &doneFolder)
{
    // Names compared without case: INBOX has none, and a server may treat
    // other names so too.
    const auto inside = [](const QString &inner, const QString &outer) {
        return inner.size() > outer.size() + 1 && inner.startsWith(outer, Qt::CaseInsensitive)
            && (inner.at(outer.size()) == u'/' || inner.at(outer.size()) == u'.');
    };
    if (doneFolder.compare(folder, Qt::CaseInsensitive) == 0)
        return QStringLiteral("папка обработанных писем DoneFolder \"%1\" совпадает с папкой писем Folder: "
                              "перенесенное письмо отправлялось бы снова")
            .arg(doneFolder);
    if (inside(doneFolder, folder) || inside(folder, doneFolder))
        return QStringLiteral("папки DoneFolder \"%1\" и Folder \"%2\" вложены одна в другую: "
                              "перенесенное письмо могло бы отправиться снова")
            .arg(doneFolder, folder);
    return {};
}

QByteArray ImapMailbox::encodeName(const QString &name)
{
    // Printable US-ASCII stands for itself ("&" as "&-"); any other run is
    // "&" + base64 of its UTF-16BE with "," for "/" and no padding + "-".
    QByteArray out;
    QString run;
    const auto flush = [&] {
        if (run.isEmpty())
            return;
        QByteArray utf16;
        for (const QChar c : std::as_const(run)) {
            utf16.append(char(c.unicode() >> 8));
            utf16.append(char(c.unicode() & 0xFF));
        }
        QByteArray b64 = utf16.toBase64(QByteArray::OmitTrailingEquals);
        b64.replace('/', ',');
        out += '&' + b64 + '-';
        run.clear();
    };
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u >= 0x20 && u <= 0x7E) {
            flush();
            out += u == u'&' ? QByteArray("&-") : QByteArray(1, char(u));
        } else {
            run.append(c);
        }
    }
    flush();
    return out;
}

QByteArray ImapMailbox::quoted(const QByteArray &text)
{
    QByteArray out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

QByteArray ImapMailbox::url(const QString &folder, const QByteArray &suffix) const
{
    const QString security = m_account.security.trimmed().toLower();
    QString host = m_account.server.trimmed();
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QByteArray u = (security == QLatin1String("tls") ? "imaps://" : "imap://") + host.toUtf8() + ':'
        + QByteArray::number(m_account.port) + '/';
    if (!folder.isEmpty())
        u += QUrl::toPercentEncoding(QString::fromLatin1(encodeName(folder)), "/");
    return u + suffix;
}

void ImapMailbox::setOptions(void *handle, const QByteArray &address, char *errorBuffer) const
{
    CURL *curl = static_cast<CURL *>(handle);
    const QString security = m_account.security.trimmed().toLower();
    // libcurl keeps copies of the strings.
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_easy_setopt(curl, CURLOPT_USERNAME, m_account.user.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, m_account.password.toUtf8().constData());
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(security == QLatin1String("none") ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    // Worker threads: no signals from libcurl's name resolution.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 20L);
    // A server that stops answering ends the call after a minute without a byte.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool> *>(m_account.abort));
}

ImapMailbox::Failure ImapMailbox::failureOf(int code)
{
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return LoginRefused;
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
        return Refused;
    default:
        return Unreachable;
    }
}

bool ImapMailbox::beginCall()
{
    m_failure = NoFailure;
    m_error.clear();
    if (const QString refusal = accountRefusal(m_account); !refusal.isEmpty()) {
        m_failure = Setting;
        m_error = refusal;
        return false;
    }
    return true;
}

bool ImapMailbox::perform(const QString &folder, const QByteArray &command, QByteArray *output,
                          const QByteArray &urlSuffix)
{
    if (!beginCall())
        return false;
    if (!m_curl)
        m_curl = curl_easy_init();
    CURL *curl = static_cast<CURL *>(m_curl);
    if (!curl) {
        m_failure = Unreachable;
        m_error = QStringLiteral("libcurl не инициализирован");
        return false;
    }
    // Options set afresh for each call; the easy handle keeps the
    // connection (and the mailbox selected on it) between calls.
    const QByteArray address = url(folder, urlSuffix);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray body;
    Sink sink{&body};
    setOptions(curl, address, errorBuffer);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    if (code == CURLE_OK) {
        if (output)
            *output = body;
        return true;
    }
    const QString detail = curlMessage(code, errorBuffer);
    m_failure = failureOf(code);
    if (code == CURLE_WRITE_ERROR)
        m_failure = sink.tooLarge ? TooLarge : Unreachable;
    m_error = m_failure == TooLarge ? Letter::sizeRefusal(Letter::MaxSize + 1) : detail;
    // A broken connection is not kept for the next call.
    if (m_failure == Unreachable) {
        curl_easy_cleanup(curl);
        m_curl = nullptr;
    }
    return false;
}

bool ImapMailbox::uidValidity(const QString &folder, quint32 *value)
{
    QByteArray out;
    if (!perform(QString(), "STATUS " + quoted(encodeName(folder)) + " (UIDVALIDITY)", &out))
        return false;
    static const QRegularExpression re(QStringLiteral("UIDVALIDITY\\s+(\\d+)"),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const QByteArray &line : untagged(out, "STATUS")) {
        const QRegularExpressionMatch m = re.match(QString::fromLatin1(line));
        bool ok = false;
        const quint32 v = m.hasMatch() ? m.captured(1).toUInt(&ok) : 0;
        if (ok && v) {
            *value = v;
            return true;
        }
    }
    m_failure = Refused;
    m_error = QStringLiteral("сервер не назвал UIDVALIDITY папки %1").arg(folder);
    return false;
}

bool ImapMailbox::uids(const QString &folder, QList<quint32> *uids)
{
    // The connection keeps the folder selected, and the server brings a
    // selected folder's view up to date between commands: a NOOP first, so
    // that the search sees a letter that came since the last poll (RFC 3501
    // 6.1.2), the one IDLE just announced among them.
    QByteArray out;
    if (!perform(folder, "NOOP", nullptr) || !perform(folder, "UID SEARCH ALL", &out))
        return false;
    uids->clear();
    for (const QByteArray &line : untagged(out, "SEARCH")) {
        for (const QByteArray &word : line.split(' ')) {
            bool ok = false;
            const quint32 uid = word.toUInt(&ok);
            if (ok && uid)
                uids->append(uid);
        }
    }
    return true;
}

bool ImapMailbox::fetch(const QString &folder, quint32 uidValidity, quint32 uid, QByteArray *letter)
{
    // The size first (RFC 3501 6.4.5), so that a letter too large to read is
    // refused by its size without its bytes coming over at all.
    QByteArray out;
    if (!perform(folder, "UID FETCH " + QByteArray::number(uid) + " (RFC822.SIZE)", &out))
        return false;
    static const QRegularExpression sizeField(QStringLiteral("RFC822\\.SIZE\\s+(\\d+)"),
                                              QRegularExpression::CaseInsensitiveOption);
    // "* <n> FETCH (UID <uid> RFC822.SIZE <size>)"; nothing when the letter
    // is gone, which the fetch below then finds.
    const QRegularExpressionMatch m = sizeField.match(QString::fromLatin1(out));
    if (const qint64 size = m.hasMatch() ? m.captured(1).toLongLong() : 0; size > Letter::MaxSize) {
        m_failure = TooLarge;
        m_error = Letter::sizeRefusal(size);
        return false;
    }
    // libcurl fetches BODY[] by UID and checks UIDVALIDITY on SELECT.
    return perform(folder, QByteArray(), letter,
                   ";UIDVALIDITY=" + QByteArray::number(uidValidity) + "/;UID=" + QByteArray::number(uid));
}

bool ImapMailbox::ensureFolder(const QString &folder)
{
    const QByteArray name = quoted(encodeName(folder));
    QByteArray out;
    if (!perform(QString(), "LIST \"\" " + name, &out))
        return false;
    if (!untagged(out, "LIST").isEmpty())
        return true;
    return perform(QString(), "CREATE " + name, nullptr);
}

bool ImapMailbox::move(const QString &folder, quint32 uid, const QString &to)
{
    const QByteArray set = QByteArray::number(uid);
    const QByteArray target = quoted(encodeName(to));
    if (perform(folder, "UID MOVE " + set + ' ' + target, nullptr) || m_failure != Refused)
        return m_failure == NoFailure;
    // Without MOVE (RFC 6851): copy, flag and expunge; UID EXPUNGE (RFC 4315)
    // where offered, so that no other deleted letter goes with it.
    if (!perform(folder, "UID COPY " + set + ' ' + target, nullptr))
        return false;
    if (!perform(folder, "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", nullptr))
        return false;
    return perform(folder, "UID EXPUNGE " + set, nullptr) || (m_failure == Refused && perform(folder, "EXPUNGE", nullptr));
}

namespace {

// The commands of an IDLE session, written and read over the connection
// libcurl opened and logged in (CURLOPT_CONNECT_ONLY): libcurl has no IDLE.
class IdleSession
{
public:
    IdleSession(CURL *curl, const std::atomic<bool> *abort)
        : m_curl(curl)
        , m_abort(abort)
    {
        curl_easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &m_socket);
    }

    bool send(const QByteArray &line)
    {
        const QByteArray data = line + "\r\n";
        qsizetype done = 0;
        const QDeadlineTimer deadline(60000);
        while (done < data.size()) {
            size_t n = 0;
            const CURLcode rc = curl_easy_send(m_curl, data.constData() + done, size_t(data.size() - done), &n);
            if (rc == CURLE_AGAIN) {
                if (!wait(POLLOUT, deadline))
                    return false;
                continue;
            }
            if (rc != CURLE_OK)
                return false;
            done += qsizetype(n);
        }
        return true;
    }

    // The next line without its end; false when the connection broke, the
    // abort flag was set or the deadline passed (*timedOut).
    bool readLine(QByteArray *line, const QDeadlineTimer &deadline, bool *timedOut = nullptr)
    {
        for (;;) {
            const qsizetype end = m_buffer.indexOf("\r\n");
            if (end >= 0) {
                *line = m_buffer.left(end);
                m_buffer.remove(0, end + 2);
                return true;
            }
            // A line no server sends: the session is given up.
            if (m_buffer.size() > 1024 * 1024)
                return false;
            char chunk[4096];
            size_t n = 0;
            const CURLcode rc = curl_easy_recv(m_curl, chunk, sizeof chunk, &n);
            if (rc == CURLE_OK && n > 0) {
                m_buffer.append(chunk, qsizetype(n));
                continue;
            }
            if (rc != CURLE_AGAIN)
                return false;
            if (!wait(POLLIN, deadline)) {
                if (timedOut)
                    *timedOut = deadline.hasExpired();
                return false;
            }
        }
    }

    // A tagged command: true on its OK; its untagged lines in *untagged.
    bool command(const QByteArray &tag, const QByteArray &text, QList<QByteArray> *untagged = nullptr)
    {
        if (!send(tag + ' ' + text))
            return false;
        const QDeadlineTimer deadline(60000);
        QByteArray line;
        while (readLine(&line, deadline)) {
            if (line.startsWith(tag + ' '))
                return line.mid(tag.size() + 1).startsWith("OK");
            if (untagged && line.startsWith("* "))
                untagged->append(line.mid(2));
        }
        return false;
    }

private:
    // Waits in short steps, so that the abort flag ends the wait soon.
    bool wait(short events, const QDeadlineTimer &deadline)
    {
        while (!(m_abort && m_abort->load())) {
            if (deadline.hasExpired())
                return false;
            pollfd fd { int(m_socket), events, 0 };
            const int rc = ::poll(&fd, 1, int(qMin<qint64>(500, qMax<qint64>(0, deadline.remainingTime()))));
            if (rc > 0)
                return true;
            if (rc < 0 && errno != EINTR)
                return false;
        }
        return false;
    }

    CURL *m_curl;
    const std::atomic<bool> *m_abort;
    curl_socket_t m_socket = CURL_SOCKET_BAD;
    QByteArray m_buffer;
};

// "<n> EXISTS" of an untagged line; -1 for any other line.
qint64 existsOf(const QByteArray &line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    if (words.size() != 2 || words.at(1).toUpper() != "EXISTS")
        return -1;
    bool ok = false;
    const qint64 n = words.at(0).toLongLong(&ok);
    return ok ? n : -1;
}

} // namespace

bool ImapMailbox::idle(const QString &folder, int seconds, bool *changed)
{
    *changed = false;
    if (!beginCall())
        return false;
    const std::unique_ptr<CURL, void (*)(CURL *)> handle(curl_easy_init(), curl_easy_cleanup);
    CURL *curl = handle.get();
    if (!curl) {
        m_failure = Unreachable;
        m_error = QStringLiteral("libcurl не инициализирован");
        return false;
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    setOptions(curl, url(QString(), QByteArray()), errorBuffer);
    // Connected, secured and logged in, then the connection is ours.
    curl_easy_setopt(curl, CURLOPT_CONNECT_ONLY, 1L);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    if (code != CURLE_OK) {
        m_failure = failureOf(code);
        m_error = curlMessage(code, errorBuffer);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    IdleSession session(curl, m_account.abort);
    const auto broken = [this](const char *step) {
        m_failure = Unreachable;
        m_error = QStringLiteral("связь прервана (%1)").arg(QLatin1String(step));
        return false;
    };
    QList<QByteArray> lines;
    if (!session.command("i1", "CAPABILITY", &lines))
        return broken("CAPABILITY");
    const bool offered = std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray &line) {
        return line.toUpper().startsWith("CAPABILITY ") && line.toUpper().split(' ').contains("IDLE");
    });
    if (!offered) {
        m_failure = Refused;
        m_error = QStringLiteral("сервер не предлагает IDLE");
        return false;
    }
    lines.clear();
    // Read-only: the letters keep their \Recent flag for the poll.
    if (!session.command("i2", "EXAMINE " + quoted(encodeName(folder)), &lines)) {
        m_failure = Refused;
        m_error = QStringLiteral("папка %1 не открыта").arg(folder);
        return false;
    }
    qint64 exists = -1;
    for (const QByteArray &line : std::as_const(lines))
        exists = qMax(exists, existsOf(line));
    // A letter that came between the last wait and this one; at the first
    // wait, letters the poll running beside it may not have seen.
    if (exists >= 0 && exists != m_idleExists && (m_idleExists >= 0 || exists > 0))
        *changed = true;
    m_idleExists = exists;
    if (*changed)
        return true;
    if (!session.send("i3 IDLE"))
        return broken("IDLE");
    QByteArray line;
    if (!session.readLine(&line, QDeadlineTimer(60000)) || !line.startsWith('+'))
        return broken("IDLE");
    const QDeadlineTimer deadline(qint64(seconds) * 1000);
    for (;;) {
        bool timedOut = false;
        if (!session.readLine(&line, deadline, &timedOut)) {
            if (!timedOut)
                return m_account.abort && m_account.abort->load() ? true : broken("IDLE");
            break;
        }
        // The folder's size changed (RFC 3501 7.3.1); an EXPUNGE alone, a
        // letter moved away by the poll, is no news.
        const qint64 n = line.startsWith("* ") ? existsOf(line.mid(2)) : -1;
        if (n >= 0) {
            *changed = true;
            m_idleExists = n;
            break;
        }
    }
    if (!session.send("DONE"))
        return broken("DONE");
    // What the server says up to the end of IDLE matters no more.
    QDeadlineTimer done(10000);
    while (session.readLine(&line, done) && !line.startsWith("i3 ")) {
    }
    session.command("i4", "LOGOUT");
    return true;
}
