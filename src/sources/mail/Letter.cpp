#include "Letter.h"

#include "AnsiCodePage.h"
#include "TmdPduSms.h"

#include <QRegularExpression>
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

QString partText(GMimeTextPart *part)
{
    char *text = g_mime_text_part_get_text(part);
    if (!text)
        return {};
    const QString result = decodeBody(QByteArray(text));
    g_free(text);
    return result;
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

QString htmlText(const QString &html)
{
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

bool isNumber(QStringView word)
{
    return word.size() > (word.startsWith(u'+') ? 1 : 0) && MdGsmPdu::IsPhoneNumber(word);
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
        letter.refusal = QStringLiteral("письмо больше %1 МБ").arg(MaxSize / (1024 * 1024));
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

    letter.number = numberIn(fromUtf8(g_mime_message_get_subject(message.get())));
    if (letter.number.isEmpty()) {
        QStringList to;
        addresses(g_mime_message_get_to(message.get()), &to);
        for (const QString &address : std::as_const(to)) {
            const qsizetype at = address.lastIndexOf(u'@');
            if (at > 0 && isNumber(QStringView(address).first(at))) {
                letter.number = address.first(at);
                break;
            }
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
        letter.refusal = QStringLiteral("нет номера ни в теме, ни в адресе получателя");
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
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    static const QRegularExpression punctuation(QStringLiteral("^[(\\[<\"']+|[)\\]>\"',;:.!?]+$"));
    for (QString word : text.split(blanks, Qt::SkipEmptyParts)) {
        word.remove(punctuation);
        if (isNumber(word))
            return word;
    }
    return {};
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
