#include "Letter.h"

#include "AnsiCodePage.h"
#include "RecipientNumber.h"
#include "TmdPduSms.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>

// GLib's headers name a struct member "signals", Qt's keyword macro.
#pragma push_macro("signals")
#undef signals
#include <gmime/gmime.h>
#pragma pop_macro("signals")
#include <libxml/HTMLparser.h>

#include <memory>
#include <mutex>

namespace {

void initLibraries()
{
    // GMime keeps process-wide tables (charsets, iconv cache); libxml2 the
    // same for its parser: both are set up once, before the first parse on
    // whichever thread comes first.
    static std::once_flag once;
    std::call_once(once, [] {
        g_mime_init();
        xmlInitParser();
    });
}

template <typename T>
struct GObjectDeleter
{
    void operator()(T *p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectDeleter<T>>;

QString fromUtf8(const char *s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// A body's bytes after GMime's charset conversion: UTF-8 when the part
// named a charset iconv knows; otherwise the bytes as they came, which are
// read by the rule of the outgoing files (valid UTF-8, else the code page).
QString decodeBody(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    AnsiCodePage::decode(bytes, &text);
    return text;
}

// The part's content decoded from its transfer encoding and, where iconv
// knows its charset, converted to UTF-8; read as bytes, so that a NUL in it
// does not end the text there (g_mime_text_part_get_text() returns a C
// string).
QString partText(GMimeTextPart *part)
{
    GMimeDataWrapper *content = g_mime_part_get_content(GMIME_PART(part));
    if (!content)
        return {};
    GObjectPtr<GMimeStream> memory(g_mime_stream_mem_new());
    const char *charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset");
    GObjectPtr<GMimeFilter> filter(charset ? g_mime_filter_charset_new(charset, "utf-8") : nullptr);
    if (filter) {
        GObjectPtr<GMimeStream> filtered(g_mime_stream_filter_new(memory.get()));
        g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter.get());
        g_mime_data_wrapper_write_to_stream(content, filtered.get());
        g_mime_stream_flush(filtered.get());
    } else {
        g_mime_data_wrapper_write_to_stream(content, memory.get());
    }
    const GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(memory.get()));
    if (!bytes)
        return {};
    return decodeBody(QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len)));
}

bool isBlockElement(const xmlChar *name)
{
    static const char *const blocks[] = {"p",  "br", "div", "li", "tr", "td", "th", "h1", "h2",         "h3",
                                         "h4", "h5", "h6",  "ul", "ol", "table", "pre", "blockquote", "hr"};
    for (const char *b : blocks) {
        if (xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>(b)) == 0)
            return true;
    }
    return false;
}

bool isHiddenElement(const xmlChar *name)
{
    return xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>("script")) == 0
        || xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>("style")) == 0
        || xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>("head")) == 0
        || xmlStrcasecmp(name, reinterpret_cast<const xmlChar *>("title")) == 0;
}

void collectText(xmlNode *node, QString *out, int depth)
{
    // libxml2 limits the tree's depth itself (256 by default); this guards
    // the recursion all the same.
    if (depth > 512)
        return;
    for (xmlNode *n = node; n; n = n->next) {
        if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
            if (n->content)
                out->append(QString::fromUtf8(reinterpret_cast<const char *>(n->content)));
        } else if (n->type == XML_ELEMENT_NODE) {
            if (isHiddenElement(n->name))
                continue;
            const bool block = isBlockElement(n->name);
            if (block)
                out->append(u'\n');
            collectText(n->children, out, depth + 1);
            if (block)
                out->append(u'\n');
        }
    }
}

QString htmlText(QString html)
{
    // libxml2 reads a NUL as the end of the document.
    html.remove(QChar(u'\0'));
    const QByteArray bytes = html.toUtf8();
    htmlDocPtr doc = htmlReadMemory(bytes.constData(), int(bytes.size()), nullptr, "UTF-8",
                                    HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING
                                        | HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
    if (!doc)
        return {};
    QString text;
    collectText(xmlDocGetRootElement(doc), &text, 0);
    xmlFreeDoc(doc);
    return text;
}

struct BodySearch
{
    GMimeTextPart *plain = nullptr;
    GMimeTextPart *html = nullptr;
};

void findBody(GMimeObject *, GMimeObject *part, gpointer data)
{
    auto *search = static_cast<BodySearch *>(data);
    if (!GMIME_IS_TEXT_PART(part))
        return;
    const char *disposition = g_mime_object_get_disposition(part);
    if (disposition && g_ascii_strcasecmp(disposition, GMIME_DISPOSITION_ATTACHMENT) == 0)
        return;
    GMimeContentType *type = g_mime_object_get_content_type(part);
    if (!search->plain && g_mime_content_type_is_type(type, "text", "plain"))
        search->plain = GMIME_TEXT_PART(part);
    else if (!search->html && g_mime_content_type_is_type(type, "text", "html"))
        search->html = GMIME_TEXT_PART(part);
}

void addresses(InternetAddressList *list, QStringList *out, int depth = 0)
{
    if (!list || depth > 4)
        return;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *a = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(a))
            *out << fromUtf8(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a)));
        else if (INTERNET_ADDRESS_IS_GROUP(a))
            addresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(a)), out, depth + 1);
    }
}

// A recipient's number as numberIn() defines it, cleaned; or empty.
QString recipient(const QString &written)
{
    const std::optional<QString> number = RecipientNumber::normalised(written);
    if (!number)
        return {};
    if (!number->startsWith(u'+') && number->size() < Letter::MinDigits)
        return {};
    return *number;
}

// The raw letter measured against Letter's bounds before GMime builds it:
// its header blocks (the letter's, each part's, each enclosed letter's) and
// its parts, counted by the boundary delimiter lines (RFC 2046 5.1.1) of the
// boundaries its Content-Type fields declare and by those fields
// themselves, whichever is more. A count from above: a line that only looks
// like a delimiter counts too. Nothing of the letter is copied but one
// header line at a time. Empty when within the bounds; *bodyStart is the
// offset of the letter's own body.
QString boundsRefusal(const QByteArray &raw, qsizetype *bodyStart)
{
    const auto tooManyParts = [] {
        return QStringLiteral("в письме больше %1 частей MIME").arg(Letter::MaxMimeParts);
    };
    QSet<QByteArray> boundaries;
    int delimiters = 0;
    int contentTypes = 0;
    bool inHeader = true;
    qsizetype headerBytes = 0;
    bool inContentType = false; // the header field of this line, folded or not
    bool encloses = false;      // message/rfc822 not encoded: a header follows the header
    bool encoded = false;
    *bodyStart = raw.size();
    bool topHeader = true;
    qsizetype pos = 0;
    while (pos < raw.size()) {
        qsizetype end = raw.indexOf('\n', pos);
        const qsizetype next = end < 0 ? raw.size() : end + 1;
        if (end < 0)
            end = raw.size();
        QByteArrayView line(raw.constData() + pos, end - pos);
        if (line.endsWith('\r'))
            line.chop(1);
        if (inHeader) {
            if (line.isEmpty()) {
                if (topHeader) {
                    *bodyStart = next;
                    topHeader = false;
                }
                inHeader = encloses && !encoded;
                headerBytes = 0;
                encloses = encoded = inContentType = false;
                pos = next;
                continue;
            }
            headerBytes += next - pos;
            if (headerBytes > Letter::MaxHeaderSize)
                return QStringLiteral("заголовок письма больше %1 КБ").arg(Letter::MaxHeaderSize / 1024);
            const bool folded = line.front() == ' ' || line.front() == '\t';
            const QByteArray lower = line.toByteArray().toLower();
            if (!folded) {
                inContentType = lower.startsWith("content-type:");
                if (inContentType)
                    ++contentTypes;
                if (lower.startsWith("content-transfer-encoding:"))
                    encoded = lower.contains("base64") || lower.contains("quoted-printable");
            }
            if (inContentType) {
                if (lower.contains("message/rfc822") || lower.contains("message/global"))
                    encloses = true;
                const qsizetype at = lower.indexOf("boundary=");
                if (at >= 0) {
                    // The original's case: a boundary is compared as written.
                    QByteArrayView value = line.sliced(at + 9);
                    if (value.startsWith('"')) {
                        value = value.sliced(1);
                        const qsizetype close = value.indexOf('"');
                        value = close < 0 ? value : value.first(close);
                    } else {
                        qsizetype stop = 0;
                        while (stop < value.size() && value.at(stop) != ';' && value.at(stop) != ' '
                               && value.at(stop) != '\t')
                            ++stop;
                        value = value.first(stop);
                    }
                    if (!value.isEmpty())
                        boundaries.insert(value.toByteArray());
                    if (boundaries.size() > Letter::MaxMimeParts)
                        return tooManyParts();
                }
            }
        } else if (line.startsWith("--") && !boundaries.isEmpty()) {
            QByteArrayView candidate = line.sliced(2);
            while (!candidate.isEmpty() && (candidate.back() == ' ' || candidate.back() == '\t'))
                candidate.chop(1);
            // A close delimiter ("--boundary--") opens no part.
            if (boundaries.contains(candidate.toByteArray())) {
                ++delimiters;
                inHeader = true;
            }
        }
        if (std::max(delimiters, contentTypes) > Letter::MaxMimeParts)
            return tooManyParts();
        pos = next;
    }
    return {};
}

QString headerText(GMimeObject *object, const char *name)
{
    return fromUtf8(g_mime_object_get_header(object, name));
}

// A digest short enough to keep a hundred thousand of: 128 bits of SHA-256.
QString digest(const QByteArray &data)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(data, QCryptographicHash::Sha256).first(16).toBase64(QByteArray::OmitTrailingEquals));
}

int partCount(const QString &text)
{
    TmdPduSms pdu;
    pdu.setAutoCutText(true);
    pdu.setText(text);
    return pdu.PartCount();
}

bool fitsGsmAlphabet(const QString &text)
{
    TmdPduSms pdu;
    pdu.setText(text);
    return pdu.Coding() == pc7bit;
}

} // namespace

Letter Letter::parse(const QByteArray &raw, int maxParts)
{
    initLibraries();
    Letter letter;
    if (raw.size() > MaxSize) {
        letter.refusal = sizeRefusal(raw.size());
        return letter;
    }
    qsizetype bodyStart = 0;
    if (const QString refusal = boundsRefusal(raw, &bodyStart); !refusal.isEmpty()) {
        letter.refusal = refusal;
        return letter;
    }
    GObjectPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.constData(), size_t(raw.size())));
    GObjectPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GObjectPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        letter.refusal = QStringLiteral("письмо не разобрано");
        return letter;
    }
    QStringList from;
    addresses(g_mime_message_get_from(message.get()), &from);
    letter.sender = from.value(0);
    letter.messageId = fromUtf8(g_mime_message_get_message_id(message.get()));
    if (!letter.messageId.isEmpty()) {
        letter.fingerprint = digest("Message-ID\n" + letter.messageId.toUtf8());
    } else {
        GMimeObject *object = GMIME_OBJECT(message.get());
        QByteArray whole = "Letter";
        for (const char *name : {"From", "Date", "Subject", "To"})
            whole += '\n' + headerText(object, name).toUtf8();
        whole += '\n';
        whole += QByteArrayView(raw).sliced(bodyStart);
        letter.fingerprint = digest(whole);
    }

    letter.number = numberIn(fromUtf8(g_mime_message_get_subject(message.get())));
    if (letter.number.isEmpty()) {
        QStringList to;
        addresses(g_mime_message_get_to(message.get()), &to);
        for (const QString &address : std::as_const(to)) {
            const qsizetype at = address.lastIndexOf(u'@');
            letter.number = at > 0 ? recipient(address.first(at)) : QString();
            if (!letter.number.isEmpty())
                break;
        }
    }

    BodySearch body;
    g_mime_message_foreach(message.get(), findBody, &body);
    QString text;
    if (body.plain)
        text = partText(body.plain);
    else if (body.html)
        text = htmlText(partText(body.html));
    letter.text = messageText(text, maxParts);

    if (letter.number.isEmpty())
        letter.refusal = QStringLiteral("нет номера ни в теме, ни в адресе получателя (номер: \"+\" и цифры или не "
                                        "меньше %1 цифр, не больше %2)")
                             .arg(MinDigits)
                             .arg(RecipientNumber::MaxDigits);
    else if (letter.text.isEmpty())
        letter.refusal = QStringLiteral("нет текста");
    return letter;
}

bool Letter::senderAllowed(const QString &sender, const QString &allowed)
{
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const qsizetype at = sender.lastIndexOf(u'@');
    if (at <= 0)
        return false;
    const QStringView domain = QStringView(sender).sliced(at);
    for (const QString &entry : allowed.split(separators, Qt::SkipEmptyParts)) {
        if (entry.startsWith(u'@') ? domain.compare(entry, Qt::CaseInsensitive) == 0
                                   : sender.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QString Letter::numberIn(const QString &text)
{
    // A run of digits with the separators RecipientNumber drops between them,
    // neither inside a word nor after a "+" of another run; a run that is no
    // number (too short, too long) is passed over as a whole.
    static const QRegularExpression run(QStringLiteral("(?<![\\w+])\\+?\\(?\\d(?:[ \\x{00A0}.()\\-]*\\d)*(?!\\w)"),
                                        QRegularExpression::UseUnicodePropertiesOption);
    for (QRegularExpressionMatchIterator it = run.globalMatch(text); it.hasNext();) {
        const QString number = recipient(it.next().captured());
        if (!number.isEmpty())
            return number;
    }
    return {};
}

QString Letter::sizeRefusal(qint64 size)
{
    return QStringLiteral("письмо размером %1 байт больше %2 МБ").arg(size).arg(MaxSize / (1024 * 1024));
}

QString Letter::messageText(const QString &body, int maxParts)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}\\f\\v]+"));
    QStringList lines;
    for (const QString &line : body.split(lineBreaks, Qt::SkipEmptyParts)) {
        QString simple = line.simplified();
        // Control characters have no place in one line of a message.
        simple.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
        if (!simple.isEmpty())
            lines << simple;
    }
    QString text = lines.join(u' ');
    if (maxParts < 1)
        maxParts = 1;
    // No coding puts more than 160 characters into a part.
    const qsizetype bound = qsizetype(maxParts) * 160;
    if (text.size() <= bound && partCount(text) <= maxParts)
        return text;
    const auto cut = [&text](qsizetype n) {
        QString prefix = text.first(n);
        if (!prefix.isEmpty() && prefix.back().isHighSurrogate())
            prefix.chop(1);
        prefix = prefix.trimmed();
        return prefix + (fitsGsmAlphabet(prefix) ? QStringLiteral("...") : QStringLiteral("…"));
    };
    qsizetype lo = 0;
    qsizetype hi = std::min(text.size(), bound);
    while (lo < hi) {
        const qsizetype mid = (lo + hi + 1) / 2;
        if (partCount(cut(mid)) <= maxParts)
            lo = mid;
        else
            hi = mid - 1;
    }
    return cut(lo);
}
