/*
 * Runs IMAP commands over libcurl for one account. Folder and letter operations build a command or
 * a URL and go through perform(), which checks the account, sets up the one easy handle and turns
 * the outcome into m_failure and m_error. The next operation overwrites both, so they must be read
 * before it. The handle is created on first use, reused between calls and dropped when the server
 * is unreachable. Replies come back as raw text, from which untagged() picks the lines of one
 * kind.
 */
#include "ImapMailbox.h"

#include "Letter.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <curl/curl.h>

#include <mutex>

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

// Called once per chunk. The limit is checked before appending, so the buffer never grows past
// Letter::MaxSize, and the flag lets perform() tell this stop from other write errors.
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

// A non-zero return makes libcurl stop the transfer, which perform() reports as Unreachable. The
// flag is atomic, so another thread can set it; with a null pointer the call cannot be aborted.
int progress(void *clientp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto *abort = static_cast<const std::atomic<bool> *>(clientp);
    return abort && abort->load() ? 1 : 0;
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
        // The kind must be followed by a space or the end of the line, so that LIST does not match
        // a longer word. A bare "* SEARCH" yields an empty entry, which still counts as a
        // response.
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
    // Without encryption the login would cross the network in clear text, so only loopback hosts
    // qualify.
    if (security == QLatin1String("none") && !isLoopback(account.server.trimmed()))
        return QStringLiteral("без шифрования (none) можно подключаться только к локальному адресу");
    return {};
}

QByteArray ImapMailbox::encodeName(const QString &name)
{
    // Printable US-ASCII stands for itself ("&" as "&-"); any other run is
    // "&" + base64 of its UTF-16BE with "," for "/" and no padding + "-".
    QByteArray out;
    QString run;
    // Writes out the pending run. It is needed before each directly written character and once
    // after the loop, or encoded text would be misplaced or lost. "é" (U+00E9) gives the bytes 00
    // E9, base64 "AOk", and so "&AOk-".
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

// Only the quote and the backslash are escaped, because encodeName() has already turned line
// breaks and other control characters into base64.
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
    // A bare IPv6 address needs brackets, or its colons would run into the port: ::1 becomes
    // [::1].
    if (host.contains(u':') && !host.startsWith(u'['))
        host = u'[' + host + u']';
    QByteArray u = (security == QLatin1String("tls") ? "imaps://" : "imap://") + host.toUtf8() + ':'
        + QByteArray::number(m_account.port) + '/';
    if (!folder.isEmpty())
        u += QUrl::toPercentEncoding(QString::fromLatin1(encodeName(folder)), "/");
    return u + suffix;
}

bool ImapMailbox::perform(const QString &folder, const QByteArray &command, QByteArray *output,
                          const QByteArray &urlSuffix)
{
    m_failure = NoFailure;
    m_error.clear();
    if (const QString refusal = accountRefusal(m_account); !refusal.isEmpty()) {
        m_failure = Setting;
        m_error = refusal;
        return false;
    }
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
    const QByteArray user = m_account.user.toUtf8();
    const QByteArray password = m_account.password.toUtf8();
    const QString security = m_account.security.trimmed().toLower();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray body;
    Sink sink{&body};
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "imap,imaps");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     long(security == QLatin1String("none") ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    // Null restores libcurl's own fetch, which fetch() relies on; otherwise the previous call's
    // command would still be set on the handle.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, command.isEmpty() ? nullptr : command.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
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
    const CURLcode code = curl_easy_perform(curl);
    // The buffer lives on this stack frame while the handle outlives it, so libcurl must not keep
    // its address.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(curl, CURLOPT_PASSWORD, "");
    if (code == CURLE_OK) {
        if (output)
            *output = body;
        return true;
    }
    const QString detail = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(code)).trimmed();
    switch (code) {
    case CURLE_LOGIN_DENIED:
        m_failure = LoginRefused;
        break;
    // The server answered but said no: a custom command was rejected, or the letter is missing or
    // UIDVALIDITY differs. The handle is kept, and move() takes this result as the cue to try
    // other commands.
    case CURLE_QUOTE_ERROR:
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_REMOTE_ACCESS_DENIED:
        m_failure = Refused;
        break;
    case CURLE_WRITE_ERROR:
        m_failure = sink.tooLarge ? TooLarge : Unreachable;
        break;
    default:
        m_failure = Unreachable;
        break;
    }
    m_error = m_failure == TooLarge ? QStringLiteral("письмо больше %1 МБ").arg(Letter::MaxSize / (1024 * 1024))
                                    : detail;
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
    // perform() succeeded and left NoFailure, so the failure has to be set here for the caller.
    m_failure = Refused;
    m_error = QStringLiteral("сервер не назвал UIDVALIDITY папки %1").arg(folder);
    return false;
}

bool ImapMailbox::uids(const QString &folder, QList<quint32> *uids)
{
    QByteArray out;
    if (!perform(folder, "UID SEARCH ALL", &out))
        return false;
    uids->clear();
    for (const QByteArray &line : untagged(out, "SEARCH")) {
        for (const QByteArray &word : line.split(' ')) {
            bool ok = false;
            // An empty SEARCH result gives an empty word, which does not parse, so an empty folder
            // ends as true with an empty list.
            const quint32 uid = word.toUInt(&ok);
            if (ok && uid)
                uids->append(uid);
        }
    }
    return true;
}

// For UIDVALIDITY 7 and UID 42 in INBOX the URL ends in INBOX;UIDVALIDITY=7/;UID=42. A mismatch
// fails the call, so a UID from a recreated folder cannot bring a different letter.
bool ImapMailbox::fetch(const QString &folder, quint32 uidValidity, quint32 uid, QByteArray *letter)
{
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
    // Success ends here as true, and a failure other than a refusal as false: after a lost
    // connection it is unknown whether the move took place. Only a refusal goes on to the
    // fallback.
    if (perform(folder, "UID MOVE " + set + ' ' + target, nullptr) || m_failure != Refused)
        return m_failure == NoFailure;
    // Without MOVE (RFC 6851): copy, flag and expunge; UID EXPUNGE (RFC 4315)
    // where offered, so that no other deleted letter goes with it.
    if (!perform(folder, "UID COPY " + set + ' ' + target, nullptr))
        return false;
    if (!perform(folder, "UID STORE " + set + " +FLAGS.SILENT (\\Deleted)", nullptr))
        return false;
    // Plain EXPUNGE removes every letter flagged as deleted in the folder, so it runs only when
    // UID EXPUNGE is refused.
    return perform(folder, "UID EXPUNGE " + set, nullptr) || (m_failure == Refused && perform(folder, "EXPUNGE", nullptr));
}
