/*
 * Turns one AT command line into changes of a ModemSimState and a reply, and the reply into the
 * bytes a terminal reads. executeLine() parses the whole line first, then runs its commands in
 * order through execute(), which finds a handler by name and form. Handlers share nothing but the
 * state passed in, and format() frames their reply by the verbose, quiet and cmee settings found
 * there. Submitting a message takes two steps: cmgsSet() checks a length and asks for the PDU,
 * then submitPdu() takes that length with the PDU. A USSD answer may be left in ussdPending for
 * the caller to send after the OK.
 */
#include "ModemSimCommands.h"

#include "GsmAlphabet.h"
#include "SeptetPacking.h"
#include "TmdPduSms.h"

#include <QHash>

#include <cctype>

namespace ModemSimCommands {

namespace {

using Handler = ModemSimReply (*)(ModemSimState &, const ModemSimCommand &);

// The form is the last byte of the key, so one name can have a separate handler for each form and
// no two names can run into each other.
QByteArray key(const QByteArray &name, ModemSimCommand::Form form)
{
    return name + char('0' + int(form));
}

// These characters open a command with a name of several letters. '&' is not among them, because
// parseLine() reads it as a prefix of one letter.
bool isExtendedPrefix(char c)
{
    return c == '+' || c == '^' || c == '$' || c == '%' || c == '*' || c == '#' || c == '!';
}

// Digits belong to the name, so "+CMGF1" is one unknown name and not +CMGF with the argument 1.
// '=', '?', ';' and a space end the name.
bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'
        || c == '.' || c == '-';
}

// +CMS ERROR while the SIM is not usable (TS 27.005 3.2.5: 310, 311, 316).
bool simLockedCms(const ModemSimState &s, ModemSimReply *reply)
{
    // On true the caller returns *reply at once; on false *reply is left as it was. The blocked
    // SIM is told as "not inserted" here, while simLockedCme() calls it a SIM failure.
    switch (s.sim) {
    case ModemSimSimState::Ready: return false;
    case ModemSimSimState::Pin: *reply = ModemSimReply::cms(CmsSimPinRequired); return true;
    case ModemSimSimState::Puk: *reply = ModemSimReply::cms(CmsSimPukRequired); return true;
    case ModemSimSimState::Blocked: *reply = ModemSimReply::cms(CmsSimNotInserted); return true;
    }
    return false;
}

// +CME ERROR while the SIM is not usable (TS 27.007 9.2.1: 10, 11, 12, 13).
bool simLockedCme(const ModemSimState &s, ModemSimReply *reply)
{
    // Same contract as simLockedCms(), for the commands that answer with +CME ERROR. Use the one
    // that fits the command's error family, since clients read the two number ranges differently.
    switch (s.sim) {
    case ModemSimSimState::Ready: return false;
    case ModemSimSimState::Pin: *reply = ModemSimReply::cme(CmeSimPinRequired); return true;
    case ModemSimSimState::Puk: *reply = ModemSimReply::cme(CmeSimPukRequired); return true;
    case ModemSimSimState::Blocked: *reply = ModemSimReply::cme(CmeSimFailure); return true;
    }
    return false;
}

QByteArray quoted(const QByteArray &value)
{
    return '"' + value + '"';
}

// A setting of one decimal value in [low, high], like ATE1 or AT+CMGF=0.
bool flag(const QByteArray &args, int low, int high, int *value)
{
    // An empty argument counts as 0, because number() reports an omitted value as good: "ATE" does
    // the same as "ATE0".
    bool ok = true;
    const int n = number(args, 0, &ok);
    // *value is written after the range check has passed, so handlers may hand in a field of the
    // state directly and a refused argument leaves the setting unchanged.
    if (!ok || n < low || n > high)
        return false;
    *value = n;
    return true;
}

// The texts for AT+CMEE=2. A code that a handler starts to use needs its line here too, or the
// client reads "unknown".
const char *cmeText(int code)
{
    switch (code) {
    case 3: return "operation not allowed";
    case 4: return "operation not supported";
    case 10: return "SIM not inserted";
    case 11: return "SIM PIN required";
    case 12: return "SIM PUK required";
    case 13: return "SIM failure";
    case 16: return "incorrect password";
    case 20: return "memory full";
    case 21: return "invalid index";
    case 22: return "not found";
    case 24: return "text string too long";
    case 26: return "dial string too long";
    case 27: return "invalid characters in dial string";
    default: return "unknown";
    }
}

// True for a non-empty run of hex digits whose length is a multiple of unit: 2 for octets, 4 for
// UCS2 characters. "0055" passes with unit 4, "005" does not.
bool isHexText(const QByteArray &value, int unit)
{
    if (value.isEmpty() || value.size() % unit)
        return false;
    for (char c : value) {
        // The cast matters: isxdigit() is undefined for a negative char, which bytes from 0x80 up
        // can be.
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    }
    return true;
}

// Reads big-endian pairs of octets: "00550043" gives 0x0055 and 0x0043, the text "UC". Callers
// check with isHexText(…, 4) first; a leftover octet would be dropped.
QString ucs2FromHex(const QByteArray &hex)
{
    const QByteArray raw = QByteArray::fromHex(hex);
    QString text;
    for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
        text += QChar(char16_t((quint8(raw[i]) << 8) | quint8(raw[i + 1])));
    return text;
}

// Four digits for each UTF-16 unit, so "A" becomes "0041". The padding is needed because a reader
// splits the string at fixed widths; a character outside the basic plane takes eight digits.
QByteArray ucs2ToHex(const QString &text)
{
    QByteArray hex;
    for (QChar c : text)
        hex += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return hex;
}

// A phone number parameter; under UCS2 some phones send the digits as UCS2 hex too.
QString decodeNumber(const QByteArray &charset, const QByteArray &value)
{
    // A plain number can look like UCS2 hex, so the decoded text is accepted if it holds dialling
    // characters and nothing else. "00310032" decodes to "12" and is taken; "12345678" would
    // decode to two characters that are no digits, so it stays the number as typed.
    if (charset == "UCS2" && isHexText(value, 4)) {
        const QString text = ucs2FromHex(value);
        bool digits = !text.isEmpty();
        for (QChar c : text)
            digits = digits && QStringLiteral("+0123456789*#pwPW").contains(c);
        if (digits)
            return text;
    }
    return QString::fromLatin1(value);
}

// Quotes are optional and case is ignored, so "sm" and SM name the same storage.
QByteArray storageName(const QByteArray &param)
{
    return unquote(param).toUpper();
}

// Message list filter of PDU mode (TS 27.005 3.1 <stat>).
ModemSimReply listMessages(ModemSimState &s, int stat)
{
    // Lists the messages of the reading storage mem1 with this status, or all of them for 4.
    // Listing has a side effect: unread messages turn to read, so a second AT+CMGL=0 no longer
    // shows them.
    QList<QByteArray> lines;
    for (auto &[index, message] : s.messages(s.mem1)) {
        if (stat != 4 && message->stat != stat)
            continue;
        // The header is built before the status changes below, so a message listed for the first
        // time still shows 0. The empty field between the commas is the sender's name, which is
        // not given.
        lines << "+CMGL: " + QByteArray::number(index) + ',' + QByteArray::number(message->stat) + ",,"
                + QByteArray::number(message->length);
        lines << message->pdu;
        // message points into the storage, so this change lasts beyond the loop.
        if (message->stat == 0)
            message->stat = 1;
    }
    return ModemSimReply::ok(lines);
}

// The table is built once, at the first command. parseLine() delivers names in upper case, so an
// entry has to be written in upper case to be found. Adding the same name and form twice would let
// the later handler replace the earlier one.
const QHash<QByteArray, Handler> &handlers()
{
    using F = ModemSimCommand::Form;
    static const QHash<QByteArray, Handler> table = [] {
        QHash<QByteArray, Handler> t;
        auto add = [&t](const char *name, F form, Handler h) { t.insert(key(name, form), h); };
        // The empty name is what parseLine() gives for a bare "AT".
        add("", F::Exec, atExec);
        add("E", F::Exec, eExec);
        add("V", F::Exec, vExec);
        add("Q", F::Exec, qExec);
        add("Z", F::Exec, zExec);
        // AT&F and ATZ share one handler, so both lead to the same reset.
        add("&F", F::Exec, zExec);
        add("I", F::Exec, iExec);
        add("D", F::Exec, dExec);
        add("A", F::Exec, aExec);
        add("H", F::Exec, hExec);
        for (const char *name : {"+CGMI", "+GMI"})
            add(name, F::Exec, cgmiExec);
        for (const char *name : {"+CGMM", "+GMM"})
            add(name, F::Exec, cgmmExec);
        for (const char *name : {"+CGMR", "+GMR"})
            add(name, F::Exec, cgmrExec);
        for (const char *name : {"+CGSN", "+GSN"})
            add(name, F::Exec, cgsnExec);
        add("+CIMI", F::Exec, cimiExec);
        add("+CFUN", F::Set, cfunSet);
        add("+CFUN", F::Query, cfunQuery);
        add("+CMEE", F::Set, cmeeSet);
        add("+CMEE", F::Query, cmeeQuery);
        add("+CPIN", F::Query, cpinQuery);
        add("+CPIN", F::Set, cpinSet);
        add("+CSCS", F::Set, cscsSet);
        add("+CSCS", F::Query, cscsQuery);
        add("+CSCS", F::Test, cscsTest);
        add("+CMGF", F::Set, cmgfSet);
        add("+CMGF", F::Query, cmgfQuery);
        add("+CMGF", F::Test, cmgfTest);
        add("+CSMS", F::Set, csmsSet);
        add("+CSMS", F::Query, csmsQuery);
        add("+CSMS", F::Test, csmsTest);
        add("+CSCA", F::Set, cscaSet);
        add("+CSCA", F::Query, cscaQuery);
        add("+CPMS", F::Set, cpmsSet);
        add("+CPMS", F::Query, cpmsQuery);
        add("+CPMS", F::Test, cpmsTest);
        add("+CNMI", F::Set, cnmiSet);
        add("+CNMI", F::Query, cnmiQuery);
        add("+CNMI", F::Test, cnmiTest);
        // Both forms end in the same handler, which does not look at its arguments: AT+CNMA=0 and
        // AT+CNMA=1 acknowledge alike.
        add("+CNMA", F::Exec, cnmaExec);
        add("+CNMA", F::Set, cnmaExec);
        add("+CMGS", F::Set, cmgsSet);
        add("+CMGR", F::Set, cmgrSet);
        add("+CMGL", F::Exec, cmglExec);
        add("+CMGL", F::Set, cmglSet);
        add("+CMGL", F::Test, cmglTest);
        add("+CMGD", F::Set, cmgdSet);
        add("+CMGD", F::Test, cmgdTest);
        add("+CPBS", F::Set, cpbsSet);
        add("+CPBS", F::Query, cpbsQuery);
        add("+CPBS", F::Test, cpbsTest);
        add("+CPBR", F::Set, cpbrSet);
        add("+CPBR", F::Test, cpbrTest);
        add("+CPBW", F::Set, cpbwSet);
        add("+CPBW", F::Test, cpbwTest);
        add("+CLIP", F::Set, clipSet);
        add("+CLIP", F::Query, clipQuery);
        add("+CRC", F::Set, crcSet);
        add("+CRC", F::Query, crcQuery);
        add("+CHUP", F::Exec, chupExec);
        add("+CBC", F::Exec, cbcExec);
        add("+CSQ", F::Exec, csqExec);
        add("+CREG", F::Query, cregQuery);
        add("+CBC", F::Test, cbcTest);
        add("+CSQ", F::Test, csqTest);
        add("+CLIP", F::Test, clipTest);
        add("+CFUN", F::Test, cfunTest);
        add("+CIND", F::Query, cindQuery);
        add("+CIND", F::Test, cindTest);
        add("+COPS", F::Query, copsQuery);
        add("+CUSD", F::Set, cusdSet);
        add("+CUSD", F::Query, cusdQuery);
        add("+CUSD", F::Test, cusdTest);
        add("+CCID", F::Exec, ccidExec);
        add("+CCID", F::Query, ccidExec);
        add("+CRSM", F::Set, crsmSet);
        return t;
    }();
    return table;
}

// Commands that are accepted in every form without an effect on the simulation
// (settings of the built-in drivers' start-up lines and of common clients).
bool isAcceptedWithoutEffect(const ModemSimCommand &c)
{
    // These names are looked up after the handler table has no match, and they answer OK in any
    // form with their arguments ignored. Nothing is stored, so a query of one of them brings no
    // value line.
    static const QList<QByteArray> names = {"^CURC", "+CSMP", "+CMMS", "+CSDH", "+CSAS", "+CRES",
                                            "+CGREG", "+CSSN", "+CCWA", "&C", "&D", "&W", "X", "M",
                                            "L", "S"};
    if (names.contains(c.name))
        return true;
    // Registration and operator selection settings, and the test forms of the
    // identity and call commands, answer OK.
    if (c.form == ModemSimCommand::Set && (c.name == "+CREG" || c.name == "+COPS"))
        return true;
    // Names whose test form has no handler of its own. A command that gets a real test handler in
    // the table no longer needs its entry here.
    static const QList<QByteArray> testable = {"+CGMI", "+GMI", "+CGMM", "+GMM", "+CGMR", "+GMR",
                                               "+CGSN", "+GSN", "+CIMI", "+CPIN", "+CMEE", "+CSCA",
                                               "+CMGS", "+CMGR", "+CNMA", "+CHUP", "+CREG", "+COPS",
                                               "+CRC", "+CCID", "+CRSM"};
    return c.form == ModemSimCommand::Test && testable.contains(c.name);
}

} // namespace

// Splits at commas outside quotes and leaves the quotes in place for unquote(). An omitted
// parameter keeps its position as an empty entry: "1,,2" gives three entries, the middle one
// empty.
QList<QByteArray> splitParameters(const QByteArray &args)
{
    QList<QByteArray> list;
    // No arguments give an empty list and not one empty entry, which is why handlers can test
    // p.isEmpty() before they touch p[0].
    if (args.trimmed().isEmpty())
        return list;
    QByteArray current;
    bool inQuotes = false;
    for (char c : args) {
        // The quote switches the mode and is still added to the current entry below, since it is
        // no separator.
        if (c == '"')
            inQuotes = !inQuotes;
        if (c == ',' && !inQuotes) {
            list << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    // The last entry has no comma after it and is added here; "1," therefore gives two entries,
    // the second empty.
    list << current.trimmed();
    return list;
}

// Removes one outer pair of quotes and leaves quotes inside the value alone.
QByteArray unquote(const QByteArray &value)
{
    QByteArray v = value.trimmed();
    // A single quote character both starts and ends with a quote, so the size test keeps it from
    // being taken for a pair.
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        return v.mid(1, v.size() - 2);
    return v;
}

// Tells an omitted value from a bad one: empty gives fallback with *ok true, "x" gives fallback
// with *ok false, "12" gives 12. Where a value is mandatory, pass a fallback that the caller's own
// range check refuses, as cmglSet() does with -1.
int number(const QByteArray &value, int fallback, bool *ok)
{
    // A quoted number is accepted too, so "1" in quotes reads as 1.
    const QByteArray v = unquote(value);
    if (v.isEmpty()) {
        if (ok)
            *ok = true;
        return fallback;
    }
    bool good = false;
    const int n = v.toInt(&good, 10);
    if (ok)
        *ok = good;
    return good ? n : fallback;
}

// Writes a text in the character set chosen with +CSCS. UCS2, UTF-8 and HEX encode every text
// their own way and return first; the remaining sets pass plain ASCII through and differ only in
// what they do with other characters.
QByteArray encodeText(const QByteArray &charset, const QString &text)
{
    if (charset == "UCS2")
        return ucs2ToHex(text);
    if (charset == "UTF-8")
        return text.toUtf8();
    if (charset == "HEX")
        return text.toLatin1().toHex().toUpper();
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return text.toLatin1();
    // One character beyond ASCII switches the whole string to this form: U+0416 goes out as
    // "800416". decodeText() recognises it by the leading "80".
    if (charset == "GSM")
        return "80" + ucs2ToHex(text);   // SIM UCS2 form (TS 11.11 annex B)
    if (charset == "8859-1") {
        QByteArray out;
        for (QChar c : text)
            out += c.unicode() < 0x100 ? char(c.unicode()) : '?';
        return out;
    }
    // IRA and PCCP437 end here: each UTF-16 unit outside ASCII becomes one '?', so the length of
    // the text is kept.
    QByteArray out;
    for (QChar c : text)
        out += c.unicode() < 0x80 ? char(c.unicode()) : '?';
    return out;
}

// The counterpart of encodeText(). A value that is not well-formed hex for UCS2 or HEX is not
// refused but falls through to be read byte by byte as Latin-1.
QString decodeText(const QByteArray &charset, const QByteArray &value)
{
    if (charset == "UCS2" && isHexText(value, 4))
        return ucs2FromHex(value);
    if (charset == "UTF-8")
        return QString::fromUtf8(value);
    if (charset == "HEX" && isHexText(value, 2))
        return QString::fromLatin1(QByteArray::fromHex(value));
    // After the "80" there must be whole groups of four digits: "800416" is U+0416, while "8012"
    // stays plain text.
    if (value.startsWith("80") && isHexText(value.mid(2), 4))
        return ucs2FromHex(value.mid(2));
    return QString::fromLatin1(value);
}

// Splits a line into commands and checks the syntax alone; whether a command exists is decided in
// execute(). On false the list may already hold commands found before the error, so use it after
// true only.
bool parseLine(const QByteArray &rawLine, QList<ModemSimCommand> *commands)
{
    commands->clear();
    const QByteArray line = rawLine.trimmed();
    // The prefix is needed in front of the first command alone and its case is ignored; "At" works
    // as well.
    if (line.size() < 2 || line.left(2).toUpper() != "AT")
        return false;
    const QByteArray body = line.mid(2);
    // A bare "AT" is a command in its own right, with an empty name, and must be added here
    // because the loop below would find nothing to add.
    if (body.trimmed().isEmpty()) {
        commands->append(ModemSimCommand{QByteArray(), ModemSimCommand::Exec, QByteArray()});
        return true;
    }
    qsizetype i = 0;
    const qsizetype n = body.size();
    while (i < n) {
        const char c = body[i];
        // Spaces and semicolons between commands are skipped, in any number.
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        ModemSimCommand command;
        if (isExtendedPrefix(c)) {
            qsizetype j = i + 1;
            while (j < n && isNameChar(body[j]))
                ++j;
            command.name = body.mid(i, j - i).toUpper();
            // A prefix character with no name after it spoils the whole line.
            if (command.name.size() < 2)
                return false;
            // "=?" has to be tested before "=", or the test form would be read as a setting with
            // the argument "?".
            if (body.mid(j, 2) == "=?") {
                command.form = ModemSimCommand::Test;
                j += 2;
            } else if (j < n && body[j] == '?') {
                command.form = ModemSimCommand::Query;
                ++j;
            } else if (j < n && body[j] == '=') {
                command.form = ModemSimCommand::Set;
                ++j;
                bool inQuotes = false;
                qsizetype k = j;
                // The arguments run to the next ';' outside quotes, so AT+CPBW=1,"5;6" stays one
                // command.
                while (k < n && (inQuotes || body[k] != ';')) {
                    if (body[k] == '"')
                        inQuotes = !inQuotes;
                    ++k;
                }
                // An unclosed quote would have swallowed the commands after it, so the line is
                // refused and not guessed at.
                if (inQuotes)
                    return false;
                command.args = body.mid(j, k - j);
                j = k;
            }
            while (j < n && body[j] == ' ')
                ++j;
            // An extended command must be followed by ';' or the end of the line. In "AT+CSQ E1"
            // the space is skipped, 'E' is found, and the line fails.
            if (j < n && body[j] != ';')
                return false;
            i = j;
        } else if (c == 'D' || c == 'd') {
            // The dial string runs to the end of the line (V.250 6.3.1).
            command.name = "D";
            // A closing ';' stays in the arguments and is not taken as a separator: dExec() reads
            // it as the mark of a voice call.
            command.args = body.mid(i + 1).trimmed();
            i = n;
        } else if (c == '&' && i + 1 < n && std::isalpha(static_cast<unsigned char>(body[i + 1]))) {
            // '&' takes one letter and the digits after it, so "&C1&D2" splits without separators.
            // A '&' without a letter matches none of the branches and fails the line.
            command.name = QByteArray("&") + char(std::toupper(static_cast<unsigned char>(body[i + 1])));
            qsizetype j = i + 2;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            command.args = body.mid(i + 2, j - i - 2);
            i = j;
        } else if (c == 'S' || c == 's') {
            // S-register: Sn=v or Sn?
            qsizetype j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            if (j < n && body[j] == '?') {
                command.form = ModemSimCommand::Query;
                ++j;
            } else if (j < n && body[j] == '=') {
                command.form = ModemSimCommand::Set;
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                    ++j;
            }
            // The arguments keep the register number together with what follows it: "S0=1" gives
            // the name "S" and the arguments "0=1".
            command.name = "S";
            command.args = body.mid(i + 1, j - i - 1);
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // A basic command is one letter and its digits, so "ATE0V1" becomes E with 0 and V
            // with 1 with nothing between them.
            command.name = QByteArray(1, char(std::toupper(static_cast<unsigned char>(c))));
            qsizetype j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            command.args = body.mid(i + 1, j - i - 1);
            // There is no query handler for the basic letters in the table, so a query such as
            // "ATE?" parses but is answered with ERROR.
            if (j < n && body[j] == '?') {
                command.form = ModemSimCommand::Query;
                ++j;
            }
            i = j;
        } else {
            return false;
        }
        commands->append(command);
    }
    // A line with separators and no command, such as "AT;", counts as an error.
    return !commands->isEmpty();
}

// Runs a line and merges the replies into one, with a single final result for all its commands.
ModemSimReply executeLine(ModemSimState &state, const QByteArray &line)
{
    QList<ModemSimCommand> commands;
    // Parsing comes before the first command runs, so a syntax error anywhere in the line leaves
    // the state untouched.
    if (!parseLine(line, &commands))
        return ModemSimReply::error();
    ModemSimReply total;
    for (const ModemSimCommand &command : commands) {
        const ModemSimReply reply = execute(state, command);
        total.lines += reply.lines;
        // Anything but OK ends the line, which includes the prompt of +CMGS and the silent result.
        // Earlier commands are not undone: in "AT+CMEE=1;+CMGF=7" the first setting stays in force
        // although the answer is ERROR.
        if (reply.final != ModemSimReply::Ok) {
            total.final = reply.final;
            total.code = reply.code;
            return total;
        }
    }
    return total;
}

ModemSimReply execute(ModemSimState &state, const ModemSimCommand &command)
{
    // value() gives a null handler for an unknown key. A known name in a form that has no handler
    // is also unknown here, and goes on to the list of ignored commands.
    const Handler handler = handlers().value(key(command.name, command.form));
    if (handler)
        return handler(state, command);
    if (isAcceptedWithoutEffect(command))
        return ModemSimReply::ok();
    return ModemSimReply::error();
}

// Reads verbose, quiet and cmee as they are at the time of the call. Called after executeLine(),
// it shows the OK of ATV0 itself already in the numeric form.
QByteArray format(const ModemSimState &state, const ModemSimReply &reply)
{
    QByteArray out;
    // In verbose mode the lines and the final result each have their own frame, so AT+CMGF? gives
    // CR LF "+CMGF: 0" CR LF CR LF "OK" CR LF. ATV0 drops the leading CR LF.
    if (!reply.lines.isEmpty()) {
        if (state.verbose)
            out += "\r\n" + reply.lines.join("\r\n") + "\r\n";
        else
            out += reply.lines.join("\r\n") + "\r\n";
    }
    QByteArray text;
    // -1 marks a result that has no numeric form. +CMS ERROR and the detailed +CME ERROR are
    // therefore sent as text even under ATV0.
    int numeric = -1;
    switch (reply.final) {
    case ModemSimReply::Ok: text = "OK"; numeric = 0; break;
    case ModemSimReply::Connect: text = "CONNECT"; numeric = 1; break;
    case ModemSimReply::NoCarrier: text = "NO CARRIER"; numeric = 3; break;
    case ModemSimReply::Error: text = "ERROR"; numeric = 4; break;
    case ModemSimReply::CmsError: text = "+CMS ERROR: " + QByteArray::number(reply.code); break;
    case ModemSimReply::CmeError:
        // AT+CMEE=0 hides the reason behind a plain ERROR, 1 gives the number and 2 the text. +CMS
        // ERROR does not depend on this setting.
        if (state.cmee == 0) {
            text = "ERROR";
            numeric = 4;
        } else if (state.cmee == 1) {
            text = "+CME ERROR: " + QByteArray::number(reply.code);
        } else {
            text = QByteArray("+CME ERROR: ") + cmeText(reply.code);
        }
        break;
    case ModemSimReply::Prompt:
        // The prompt is not a result code: ATQ1 does not suppress it.
        return out + (state.verbose ? "\r\n> " : "> ");
    case ModemSimReply::Silent:
        return out;
    }
    // ATQ1 drops the final result and nothing more: the information lines are already in out and
    // still go to the client.
    if (state.quiet)
        return out;
    if (state.verbose)
        return out + "\r\n" + text + "\r\n";
    // A numeric code ends with CR alone, so OK is "0" and CR without a line feed.
    if (numeric >= 0)
        return out + QByteArray::number(numeric) + '\r';
    return out + text + "\r\n";
}

// All lines share one frame, as a header and its PDU must stay together. ATQ1 has no influence
// here, since it concerns results of commands.
QByteArray formatUnsolicited(const ModemSimState &state, const QList<QByteArray> &lines)
{
    if (state.verbose)
        return "\r\n" + lines.join("\r\n") + "\r\n";
    return lines.join("\r\n") + "\r\n";
}

// --- V.250 basic commands -------------------------------------------------

namespace {
// ATE, ATV and ATQ each switch one flag with the argument 0 or 1.
ModemSimReply switchFlag(bool &target, const ModemSimCommand &c)
{
    int v = 0;
    if (!flag(c.args, 0, 1, &v))
        return ModemSimReply::error();
    // Written after the check, so "ATE5" answers ERROR and leaves the echo as it was.
    target = v == 1;
    return ModemSimReply::ok();
}
} // namespace

ModemSimReply atExec(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok();
}

ModemSimReply eExec(ModemSimState &s, const ModemSimCommand &c)
{
    return switchFlag(s.echo, c);
}

ModemSimReply vExec(ModemSimState &s, const ModemSimCommand &c)
{
    return switchFlag(s.verbose, c);
}

ModemSimReply qExec(ModemSimState &s, const ModemSimCommand &c)
{
    return switchFlag(s.quiet, c);
}

// A digit after ATZ or AT&F is accepted and ignored: there are no stored profiles to choose from.
ModemSimReply zExec(ModemSimState &s, const ModemSimCommand &)
{
    s.resetVolatile();
    return ModemSimReply::ok();
}

ModemSimReply iExec(ModemSimState &s, const ModemSimCommand &c)
{
    int n = 0;
    if (!flag(c.args, 0, 9, &n))
        return ModemSimReply::error();
    // The other numbers up to 9 are accepted but have no text, and answer OK alone.
    if (n == 0 || n == 3)
        return ModemSimReply::ok({s.model.identityText(n)});
    return ModemSimReply::ok();
}

ModemSimReply dExec(ModemSimState &s, const ModemSimCommand &c)
{
    QByteArray dial = c.args;
    // The ';' at the end tells a voice call from a data call, and must be taken off before the
    // characters are checked, since it is not in the permitted set.
    const bool voice = dial.endsWith(';');
    if (voice)
        dial.chop(1);
    // One leading T or P, for tone or pulse dialling, is dropped: "T123;" becomes "123".
    if (!dial.isEmpty() && (std::toupper(static_cast<unsigned char>(dial[0])) == 'T'
                            || std::toupper(static_cast<unsigned char>(dial[0])) == 'P'))
        dial.remove(0, 1);
    // "ATD;" and "ATDT" end here, with no number left.
    if (dial.isEmpty())
        return ModemSimReply::error();
    // The characters are checked before the SIM, so a bad dial string is reported as such even
    // while a PIN is required.
    for (char ch : dial) {
        if (!QByteArray("0123456789+*#,ABCDabcdWw").contains(ch))
            return ModemSimReply::cme(CmeInvalidDialCharacters);
    }
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    if (!voice)
        return ModemSimReply::result(ModemSimReply::NoCarrier);   // no data service here
    // The call is active at once, without a ringing phase, and takes the place of any call there
    // was.
    s.call = ModemSimState::Call::Active;
    s.callNumber = dial;
    return ModemSimReply::ok();
}

ModemSimReply aExec(ModemSimState &s, const ModemSimCommand &)
{
    // There is something to answer while a call rings and at no other time; ATA during an active
    // call also gives NO CARRIER and leaves that call alone.
    if (s.call != ModemSimState::Call::Ringing)
        return ModemSimReply::result(ModemSimReply::NoCarrier);
    s.call = ModemSimState::Call::Active;
    return ModemSimReply::ok();
}

// Hanging up without a call is no error, so a client may send ATH as a precaution.
ModemSimReply hExec(ModemSimState &s, const ModemSimCommand &)
{
    s.call = ModemSimState::Call::Idle;
    return ModemSimReply::ok();
}

// --- TS 27.007 identity and equipment ------------------------------------

ModemSimReply cgmiExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({s.model.manufacturer});
}

ModemSimReply cgmmExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({s.model.model});
}

ModemSimReply cgmrExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({s.model.revision});
}

ModemSimReply cgsnExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({s.model.imei});
}

ModemSimReply cimiExec(ModemSimState &s, const ModemSimCommand &)
{
    // The IMSI is stored on the SIM and needs it unlocked. The IMEI in cgsnExec() belongs to the
    // device and is given without this check.
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    return ModemSimReply::ok({s.model.imsi});
}

ModemSimReply cfunSet(ModemSimState &s, const ModemSimCommand &c)
{
    // The first parameter decides; a reset asked for with the second, as in AT+CFUN=1,1, is
    // accepted without being carried out.
    const QList<QByteArray> p = splitParameters(c.args);
    int fun = 0;
    if (p.isEmpty() || !flag(p[0], 0, 4, &fun))
        return ModemSimReply::cme(CmeOperationNotSupported);
    s.cfun = fun;
    return ModemSimReply::ok();
}

ModemSimReply cfunQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CFUN: " + QByteArray::number(s.cfun)});
}

ModemSimReply cmeeSet(ModemSimState &s, const ModemSimCommand &c)
{
    // flag() writes straight into the state, and does so for a valid value alone.
    if (!flag(c.args, 0, 2, &s.cmee))
        return ModemSimReply::error();
    return ModemSimReply::ok();
}

ModemSimReply cmeeQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CMEE: " + QByteArray::number(s.cmee)});
}

// --- SIM (TS 27.007 8.3) --------------------------------------------------

ModemSimReply cpinQuery(ModemSimState &s, const ModemSimCommand &)
{
    ModemSimReply reply;
    switch (s.sim) {
    case ModemSimSimState::Ready: reply = ModemSimReply::ok({"+CPIN: READY"}); break;
    case ModemSimSimState::Pin: reply = ModemSimReply::ok({"+CPIN: SIM PIN"}); break;
    case ModemSimSimState::Puk: reply = ModemSimReply::ok({"+CPIN: SIM PUK"}); break;
    case ModemSimSimState::Blocked: return ModemSimReply::cme(CmeSimFailure);
    }
    // This quirk keeps the +CPIN line and leaves out the OK after it. The error for a blocked SIM
    // has already been returned above and is not affected.
    if (s.hasQuirk(ModemSimQuirk::CpinNoFinal))
        reply.final = ModemSimReply::Silent;
    return reply;
}

// Plays the SIM's lock: a right PIN opens it, too many wrong ones demand the PUK, too many wrong
// PUKs block it.
ModemSimReply cpinSet(ModemSimState &s, const ModemSimCommand &c)
{
    const QList<QByteArray> p = splitParameters(c.args);
    if (p.isEmpty())
        return ModemSimReply::cme(CmeOperationNotAllowed);
    const QByteArray code = unquote(p[0]);
    // Recorded before it is judged, so the list also shows wrong codes and codes sent when none
    // was wanted.
    s.pinsReceived << code;
    switch (s.sim) {
    case ModemSimSimState::Ready:
        return ModemSimReply::cme(CmeOperationNotAllowed);
    case ModemSimSimState::Blocked:
        return ModemSimReply::cme(CmeSimFailure);
    case ModemSimSimState::Pin:
        if (code == s.pin) {
            s.sim = ModemSimSimState::Ready;
            s.pinAttempts = 3;
            return ModemSimReply::ok();
        }
        // Starting from 3 attempts, the third wrong PIN brings the state to Puk. The answer to it
        // is still "incorrect password"; the client learns of the new state from its next command
        // or AT+CPIN?.
        if (--s.pinAttempts <= 0) {
            s.pinAttempts = 0;
            s.sim = ModemSimSimState::Puk;
        }
        return ModemSimReply::cme(CmeIncorrectPassword);
    case ModemSimSimState::Puk: {
        const QByteArray newPin = p.size() > 1 ? unquote(p[1]) : QByteArray();
        // The PUK form is AT+CPIN=<puk>,<new pin>. With the right PUK and a new PIN shorter than 4
        // or longer than 8 characters the command fails without using up an attempt, and the SIM
        // stays locked.
        if (code == s.puk) {
            if (newPin.size() < 4 || newPin.size() > 8)
                return ModemSimReply::cme(CmeOperationNotAllowed);
            s.pin = newPin;
            s.sim = ModemSimSimState::Ready;
            s.pinAttempts = 3;
            s.pukAttempts = 10;
            return ModemSimReply::ok();
        }
        // Starting from 10 attempts, the tenth wrong PUK blocks the SIM, and this command has no
        // way out of that state.
        if (--s.pukAttempts <= 0) {
            s.pukAttempts = 0;
            s.sim = ModemSimSimState::Blocked;
        }
        return ModemSimReply::cme(CmeIncorrectPassword);
    }
    }
    return ModemSimReply::error();
}

// --- Character set (TS 27.007 5.5) ---------------------------------------

ModemSimReply cscsSet(ModemSimState &s, const ModemSimCommand &c)
{
    QByteArray value = unquote(c.args);
    // Under UCS2 the parameter itself arrives as UCS2 hex ("0055004300530032").
    if (s.cscs == "UCS2" && isHexText(value, 4))
        value = ucs2FromHex(value).toLatin1();
    value = value.toUpper();
    static const QList<QByteArray> known = {"GSM", "IRA", "UCS2", "PCCP437", "8859-1", "HEX", "UTF-8"};
    if (!known.contains(value))
        return ModemSimReply::cme(CmeOperationNotSupported);
    s.cscs = value;
    return ModemSimReply::ok();
}

ModemSimReply cscsQuery(ModemSimState &s, const ModemSimCommand &)
{
    // The name is written in the very set it names: under UCS2 the answer holds
    // "0055004300530032", under HEX "484558".
    return ModemSimReply::ok({"+CSCS: " + quoted(encodeText(s.cscs, QString::fromLatin1(s.cscs)))});
}

ModemSimReply cscsTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CSCS: (\"GSM\",\"IRA\",\"UCS2\",\"PCCP437\",\"8859-1\",\"HEX\",\"UTF-8\")"});
}

// --- Message service (TS 27.005 3.2, 3.3) ---------------------------------

ModemSimReply cmgfSet(ModemSimState &s, const ModemSimCommand &c)
{
    // Text mode (1) can be set and read back, but +CMGS, +CMGR and +CMGL then answer "operation
    // not allowed", as they work in PDU mode alone.
    if (!flag(c.args, 0, 1, &s.cmgf))
        return ModemSimReply::error();
    return ModemSimReply::ok();
}

ModemSimReply cmgfQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CMGF: " + QByteArray::number(s.cmgf)});
}

ModemSimReply cmgfTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CMGF: (0,1)"});
}

ModemSimReply csmsSet(ModemSimState &s, const ModemSimCommand &c)
{
    if (!flag(c.args, 0, 1, &s.csms))
        return ModemSimReply::cms(CmsOperationNotSupported);
    // The three ones say that incoming, outgoing and broadcast messages are supported. The chosen
    // service is not repeated here, unlike in the answer to the query.
    return ModemSimReply::ok({"+CSMS: 1,1,1"});
}

ModemSimReply csmsQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CSMS: " + QByteArray::number(s.csms) + ",1,1,1"});
}

ModemSimReply csmsTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CSMS: (0,1)"});
}

ModemSimReply cscaSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    const QList<QByteArray> p = splitParameters(c.args);
    if (p.isEmpty() || unquote(p[0]).isEmpty())
        return ModemSimReply::cms(CmsInvalidPduParameter);
    bool ok = true;
    const QByteArray address = decodeNumber(s.cscs, unquote(p[0])).toLatin1();
    // Without a second parameter the type follows from the number: 145 (international) for a
    // leading '+', otherwise 129. The '+' stays in the stored address.
    const int type = p.size() > 1 ? number(p[1], 0, &ok) : (address.startsWith('+') ? 145 : 129);
    if (!ok)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    s.csca = address;
    s.cscaType = type;
    return ModemSimReply::ok();
}

ModemSimReply cscaQuery(ModemSimState &s, const ModemSimCommand &)
{
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    return ModemSimReply::ok({"+CSCA: " + quoted(s.csca) + ',' + QByteArray::number(s.cscaType)});
}

ModemSimReply cpmsSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    const QList<QByteArray> p = splitParameters(c.args);
    if (p.isEmpty() || p.size() > 3)
        return ModemSimReply::cms(CmsOperationNotAllowed);
    // Starts from the storages in use, so parameters left out at the end keep theirs: AT+CPMS="SM"
    // changes mem1 and nothing else.
    QByteArray mems[3] = {s.mem1, s.mem2, s.mem3};
    for (int i = 0; i < int(p.size()); ++i) {
        const QByteArray name = storageName(p[i]);
        // All names are checked before the first one is stored; one unknown name leaves all three
        // selections as they were.
        if (!s.isStorageName(name))
            return ModemSimReply::cms(CmsOperationNotAllowed);
        mems[i] = name;
    }
    s.mem1 = mems[0];
    s.mem2 = mems[1];
    s.mem3 = mems[2];
    // The answer to a setting gives used and total without the names that cpmsQuery() adds. Three
    // messages in 20 locations, selected three times, read "+CPMS: 3,20,3,20,3,20".
    QByteArray line = "+CPMS: ";
    for (int i = 0; i < 3; ++i) {
        if (i)
            line += ',';
        line += QByteArray::number(s.storageUsed(mems[i])) + ',' + QByteArray::number(s.storageTotal(mems[i]));
    }
    return ModemSimReply::ok({line});
}

ModemSimReply cpmsQuery(ModemSimState &s, const ModemSimCommand &)
{
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    QByteArray line = "+CPMS: ";
    const QByteArray mems[3] = {s.mem1, s.mem2, s.mem3};
    for (int i = 0; i < 3; ++i) {
        if (i)
            line += ',';
        line += quoted(mems[i]) + ',' + QByteArray::number(s.storageUsed(mems[i])) + ','
            + QByteArray::number(s.storageTotal(mems[i]));
    }
    return ModemSimReply::ok({line});
}

ModemSimReply cpmsTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CPMS: (\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\"),(\"SM\",\"ME\",\"MT\")"});
}

ModemSimReply cnmiSet(ModemSimState &s, const ModemSimCommand &c)
{
    const QList<QByteArray> p = splitParameters(c.args);
    if (p.size() > 5)
        return ModemSimReply::cms(CmsOperationNotSupported);
    // The highest value of <mode>, <mt>, <bm>, <ds> and <bfr>, in this order; cnmiTest() has to
    // announce the same ranges.
    static const int high[5] = {3, 3, 3, 2, 1};
    // An omitted <mode> keeps its present value while the other four go back to 0. AT+CNMI=2,1
    // therefore means 2,1,0,0,0 and switches off status reports that an earlier command had turned
    // on.
    int values[5] = {s.cnmiMode, 0, 0, 0, 0};
    for (int i = 0; i < int(p.size()); ++i) {
        bool ok = true;
        values[i] = number(p[i], i == 0 ? s.cnmiMode : 0, &ok);
        if (!ok || values[i] < 0 || values[i] > high[i])
            return ModemSimReply::cms(CmsOperationNotSupported);
    }
    // Reached after every parameter has passed, so a refused command does not change half of the
    // routing.
    s.cnmiMode = values[0];
    s.cnmiMt = values[1];
    s.cnmiBm = values[2];
    s.cnmiDs = values[3];
    s.cnmiBfr = values[4];
    return ModemSimReply::ok();
}

ModemSimReply cnmiQuery(ModemSimState &s, const ModemSimCommand &)
{
    QByteArray line = "+CNMI: ";
    for (int v : {s.cnmiMode, s.cnmiMt, s.cnmiBm, s.cnmiDs})
        line += QByteArray::number(v) + ',';
    return ModemSimReply::ok({line + QByteArray::number(s.cnmiBfr)});
}

ModemSimReply cnmiTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)"});
}

ModemSimReply cnmaExec(ModemSimState &s, const ModemSimCommand &)
{
    // TS 27.005 3.4.4: only meaningful after a +CMT/+CDS under +CSMS=1.
    if (!s.ackExpected)
        return ModemSimReply::cms(CmsNoCnmaExpected);
    // One acknowledgement answers one delivery: a second +CNMA without a new message gets the
    // error above.
    s.ackExpected = false;
    return ModemSimReply::ok();
}

ModemSimReply cmgsSet(ModemSimState &s, const ModemSimCommand &c)
{
    if (s.cmgf != 0)
        return ModemSimReply::cms(CmsOperationNotAllowed);   // only PDU mode is offered
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    bool ok = false;
    // The length counts the TPDU without the service centre address in front of it. The lower
    // limit of 7 is what the fixed octets of an SMS-SUBMIT with an empty address take: first
    // octet, reference, address length, address type, PID, DCS and data length.
    const int length = number(c.args, 0, &ok);
    // TS 23.040: an SMS-SUBMIT TPDU is at most 164 octets.
    if (!ok || length < 7 || length > 164)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    // Kept for the second step, where submitPdu() compares it with the PDU typed after the prompt.
    // No message has been accepted at this point.
    s.submitLength = length;
    return ModemSimReply::result(ModemSimReply::Prompt);
}

// Second step of +CMGS: takes the PDU apart field by field, has it decoded as well, and gives it a
// message reference. The state is not touched until every check has passed, so a refused PDU uses
// up no reference. sub may be null if the caller needs the reply alone.
ModemSimReply submitPdu(ModemSimState &s, int length, const QByteArray &input, ModemSimSubmission *sub)
{
    const QByteArray hex = input.trimmed().toUpper();
    if (!isHexText(hex, 2))
        return ModemSimReply::cms(CmsInvalidPduParameter);
    const QByteArray octets = QByteArray::fromHex(hex);
    // The first octet counts the octets of the service centre address after it; "00" stands for
    // none, "07" for seven more. isHexText() has ruled out empty input, so octets[0] exists.
    const int sca = quint8(octets[0]);
    if (1 + sca > octets.size())
        return ModemSimReply::cms(CmsInvalidPduParameter);
    const QByteArray tpdu = octets.mid(1 + sca);
    // For AT+CMGS=20 and a PDU starting with "00", 21 octets must have been typed. A cut or
    // overlong input is caught here.
    if (tpdu.size() != length)
        return ModemSimReply::cms(CmsInvalidPduParameter);

    // SMS-SUBMIT layout, TS 23.040 9.2.2.2.
    qsizetype pos = 0;
    // True if n more octets can be read from pos. It has to be asked before each group of reads
    // below, because tpdu[] does not check its index.
    auto have = [&](qsizetype n) { return pos + n <= tpdu.size(); };
    if (!have(3))
        return ModemSimReply::cms(CmsInvalidPduParameter);
    const int fo = quint8(tpdu[pos++]);            // TP-MTI, TP-RD, TP-VPF, TP-SRR, TP-UDHI, TP-RP
    if ((fo & 0x03) != 0x01)                       // TP-MTI must say SMS-SUBMIT
        return ModemSimReply::cms(CmsInvalidPduParameter);
    ++pos;                                         // TP-MR: the modem assigns its own
    const int daDigits = quint8(tpdu[pos++]);      // TP-DA length in semi-octets
    // Two digits share an octet and an odd one is rounded up: 11 digits take 6 octets. The extra 1
    // is the type octet in front of them.
    if (daDigits == 0 || daDigits > 20 || !have(1 + (daDigits + 1) / 2))
        return ModemSimReply::cms(CmsInvalidPduParameter);
    const int daType = quint8(tpdu[pos++]);        // type of address (TS 23.040 9.1.2.5)
    const QByteArray daValue = tpdu.mid(pos, (daDigits + 1) / 2);
    pos += (daDigits + 1) / 2;
    if (!have(2))
        return ModemSimReply::cms(CmsInvalidPduParameter);
    ++pos;                                         // TP-PID
    const int dcs = quint8(tpdu[pos++]);           // TP-DCS
    const int vpf = (fo >> 3) & 0x03;              // TP-VPF: none, enhanced, relative, absolute
    // The relative form (2) takes one octet, the enhanced (1) and absolute (3) forms seven, none
    // (0) takes nothing. pos may now lie behind the end, which the next check catches.
    pos += vpf == 2 ? 1 : vpf == 0 ? 0 : 7;
    if (!have(1))
        return ModemSimReply::cms(CmsInvalidPduParameter);
    // The unit depends on the alphabet: septets for 7-bit text, octets otherwise. That is why the
    // alphabet must be known before the size can be checked.
    const int udl = quint8(tpdu[pos++]);           // TP-UDL

    // Alphabet from TP-DCS (TS 23.038 4).
    QString coding = QStringLiteral("7bit");
    // In these groups bit 5 means compressed and bits 2 and 3 give the alphabet: 0x00 is 7-bit,
    // 0x04 8-bit, 0x08 UCS2.
    if ((dcs & 0xC0) == 0x00 || (dcs & 0xC0) == 0x40) {
        if (dcs & 0x20)
            coding = QStringLiteral("8bit");       // compressed: treated as octets
        else if ((dcs & 0x0C) == 0x04)
            coding = QStringLiteral("8bit");
        else if ((dcs & 0x0C) == 0x08)
            coding = QStringLiteral("ucs2");
    } else if ((dcs & 0xF0) == 0xE0) {
        // Group 0xE is a message-waiting indication with UCS2 text. In group 0xF below, bit 2
        // tells 8-bit from 7-bit: 0xF5 is 8-bit, 0xF1 stays 7-bit.
        coding = QStringLiteral("ucs2");
    } else if ((dcs & 0xF0) == 0xF0 && (dcs & 0x04)) {
        coding = QStringLiteral("8bit");
    }
    // Septets are rounded up to whole octets: 10 septets give 77 / 8 = 9 octets, 160 give 1127 / 8
    // = 140, the full user data field.
    const int udOctets = coding == QLatin1String("7bit") ? (udl * 7 + 7) / 8 : udl;
    if (coding != QLatin1String("7bit") && udl > 140)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    if (coding == QLatin1String("7bit") && udl > 160)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    // The user data must fill the rest exactly; missing octets and extra ones at the end are both
    // refused.
    if (tpdu.size() - pos != udOctets)
        return ModemSimReply::cms(CmsInvalidPduParameter);

    // -1 means "not a part of a longer message". 0 would not do, as it is a valid reference.
    int concatRef = -1, concatTotal = 0, concatSeq = 0;
    if (fo & 0x40) {                               // TP-UDHI: a user data header (9.2.3.24)
        if (udOctets < 1)
            return ModemSimReply::cms(CmsInvalidPduParameter);
        // The header length does not count itself, hence the + 1 here and in the end position
        // below.
        const int udhl = quint8(tpdu[pos]);
        if (udhl + 1 > udOctets)
            return ModemSimReply::cms(CmsInvalidPduParameter);
        qsizetype ie = pos + 1;
        const qsizetype end = pos + 1 + udhl;
        // Walks the information elements, each an identifier, a length and that many octets of
        // data, with both bounds checked before reading. The header 05 00 03 2A 02 01 holds one
        // element with reference 42, 2 parts in all, this one being part 1. Elements of other
        // kinds are stepped over.
        while (ie < end) {
            if (ie + 2 > end)
                return ModemSimReply::cms(CmsInvalidPduParameter);
            const int iei = quint8(tpdu[ie]);
            const int iel = quint8(tpdu[ie + 1]);
            if (ie + 2 + iel > end)
                return ModemSimReply::cms(CmsInvalidPduParameter);
            const QByteArray data = tpdu.mid(ie + 2, iel);
            if (iei == 0x00 && iel == 3) {         // concatenation, 8-bit reference
                concatRef = quint8(data[0]);
                concatTotal = quint8(data[1]);
                concatSeq = quint8(data[2]);
            } else if (iei == 0x08 && iel == 4) {  // concatenation, 16-bit reference
                concatRef = (quint8(data[0]) << 8) | quint8(data[1]);
                concatTotal = quint8(data[2]);
                concatSeq = quint8(data[3]);
            }
            ie += 2 + iel;
        }
        // Parts count from 1 up to the total, so part 0, or part 3 of 2, is refused.
        if (concatRef >= 0 && (concatTotal < 1 || concatSeq < 1 || concatSeq > concatTotal))
            return ModemSimReply::cms(CmsInvalidPduParameter);
    }

    // A second reading of the whole PDU by the decoder class. The text and an alphanumeric
    // recipient are taken from it, and a PDU it rejects is refused even though the checks above
    // let it through.
    TmdPduSms decoded(false);
    decoded.setAsPDU(QString::fromLatin1(hex));
    if (decoded.Error())
        return ModemSimReply::cms(CmsInvalidPduParameter);

    // TP-DA: numbers as semi-octets, "+" for the international type of number.
    QString numberText;
    // Bits 4 to 6 hold the type of number. 0xD0 is alphanumeric, a name in packed septets and not
    // digits, so the decoder's result is used; 0x91 is international and gets its '+' below.
    if ((daType & 0x70) == 0x50) {
        numberText = decoded.Phone();
    } else {
        const QByteArray digits = daValue.toHex().toUpper();
        // The two digits of an octet are stored swapped. For 5 digits, "2143F5" reads as 12345:
        // the count stops the loop before the filler F is added.
        for (qsizetype i = 0; i + 1 < digits.size() && numberText.size() < daDigits; i += 2) {
            numberText += QChar::fromLatin1(digits[i + 1]);
            if (numberText.size() < daDigits)
                numberText += QChar::fromLatin1(digits[i]);
        }
        if ((daType & 0x70) == 0x10)
            numberText.prepend(QLatin1Char('+'));
    }

    // References run from 0 to 255 and start again at 0, since TP-MR is one octet. The client
    // finds its later status report by this number.
    const int reference = s.nextReference;
    s.nextReference = (s.nextReference + 1) % 256;
    if (sub) {
        sub->pdu = hex;
        sub->reference = reference;
        sub->number = numberText;
        sub->text = decoded.Text();
        sub->coding = coding;
        sub->concatRef = concatRef;
        sub->concatTotal = concatTotal;
        sub->concatSeq = concatSeq;
        // Bit 5 of the first octet is TP-SRR, the request for a status report.
        sub->statusReport = fo & 0x20;
    }
    return ModemSimReply::ok({"+CMGS: " + QByteArray::number(reference)});
}

ModemSimReply cmgrSet(ModemSimState &s, const ModemSimCommand &c)
{
    if (s.cmgf != 0)
        return ModemSimReply::cms(CmsOperationNotAllowed);
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    bool ok = false;
    const int index = number(c.args, 0, &ok);
    // An index outside the storage is an error, while a valid one without a message is answered
    // with OK below. Clients that scan all locations depend on the difference.
    if (!ok || !s.validIndex(s.mem1, index))
        return ModemSimReply::cms(CmsInvalidMemoryIndex);
    ModemSimMessage *m = s.message(s.mem1, index);
    if (!m)
        return ModemSimReply::ok();   // an empty location: OK alone
    // Built before the status changes, so the first read of a new message shows 0 and the next one
    // 1.
    const QList<QByteArray> lines = {"+CMGR: " + QByteArray::number(m->stat) + ",," + QByteArray::number(m->length),
                                     m->pdu};
    if (m->stat == 0)
        m->stat = 1;
    return ModemSimReply::ok(lines);
}

ModemSimReply cmglExec(ModemSimState &s, const ModemSimCommand &)
{
    if (s.cmgf != 0)
        return ModemSimReply::cms(CmsOperationNotAllowed);
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    return listMessages(s, 0);   // default <stat>: received unread
}

ModemSimReply cmglSet(ModemSimState &s, const ModemSimCommand &c)
{
    if (s.cmgf != 0)
        return ModemSimReply::cms(CmsOperationNotAllowed);
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    bool ok = false;
    // The fallback -1 makes "AT+CMGL=" fail the range check, so that an empty value does not pass
    // for "unread".
    const int stat = number(c.args, -1, &ok);
    if (!ok || stat < 0 || stat > 4)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    return listMessages(s, stat);
}

ModemSimReply cmglTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CMGL: (0-4)"});
}

ModemSimReply cmgdSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCms(s, &locked))
        return locked;
    const QList<QByteArray> p = splitParameters(c.args);
    bool ok = true;
    // The index matters for <delflag> 0 alone; with AT+CMGD=1,4 the 1 is ignored and all messages
    // go.
    const int index = p.isEmpty() ? 0 : number(p[0], 0, &ok);
    bool flagOk = true;
    const int delflag = p.size() > 1 ? number(p[1], 0, &flagOk) : 0;
    if (!ok || !flagOk || delflag < 0 || delflag > 4)
        return ModemSimReply::cms(CmsInvalidPduParameter);
    // This quirk answers OK and keeps the message. The parameters are checked before, so a
    // malformed command is still refused.
    if (s.hasQuirk(ModemSimQuirk::CmgdKeeps))
        return ModemSimReply::ok();
    if (delflag == 0) {
        if (!s.removeMessage(s.mem1, index))
            return ModemSimReply::cms(CmsInvalidMemoryIndex);
        return ModemSimReply::ok();
    }
    // <delflag> 1..4 (TS 27.005 3.5.4): read; read and sent; read, sent and unsent; all.
    QList<int> doomed;
    // The status values are 0 unread, 1 read, 2 unsent and 3 sent. <delflag> 2 thus removes 1 and
    // 3, and unread messages go with 4 alone. The indexes are gathered first, so the storage does
    // not change while it is being walked.
    for (auto &[i, m] : s.messages(s.mem1)) {
        const bool remove = delflag == 4 || m->stat == 1 || (delflag >= 2 && m->stat == 3)
            || (delflag >= 3 && m->stat == 2);
        if (remove)
            doomed << i;
    }
    for (int i : doomed)
        s.removeMessage(s.mem1, i);
    return ModemSimReply::ok();
}

ModemSimReply cmgdTest(ModemSimState &s, const ModemSimCommand &)
{
    // Names the locations in use in mem1: with messages at 1 and 3 the answer is "+CMGD:
    // (1,3),(0-4)", with none the first pair of brackets is empty.
    QByteArray used;
    for (auto &[i, m] : s.messages(s.mem1)) {
        Q_UNUSED(m);
        used += (used.isEmpty() ? "" : ",") + QByteArray::number(i);
    }
    return ModemSimReply::ok({"+CMGD: (" + used + "),(0-4)"});
}

// --- Phone book (TS 27.007 8.11 - 8.14) -----------------------------------

ModemSimReply cpbsSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    // value(0) gives an empty name when there is no parameter, where [0] would read past the end
    // of the list.
    const QByteArray name = unquote(splitParameters(c.args).value(0)).toUpper();
    if (!s.phoneBooks.contains(name))
        return ModemSimReply::cme(CmeOperationNotSupported);
    s.cpbs = name;
    return ModemSimReply::ok();
}

ModemSimReply cpbsQuery(ModemSimState &s, const ModemSimCommand &)
{
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    // The [] of the map would create an empty book for an unknown name; cpbsSet() admits none but
    // names already in it.
    const ModemSimPhoneBook &book = s.phoneBooks[s.cpbs];
    return ModemSimReply::ok({"+CPBS: " + quoted(s.cpbs) + ',' + QByteArray::number(book.entries.size()) + ','
                              + QByteArray::number(book.total)});
}

ModemSimReply cpbsTest(ModemSimState &s, const ModemSimCommand &)
{
    QByteArray list;
    // A fixed order of the well-known books, from which those this modem has are listed.
    for (const char *name : {"SM", "ME", "DC", "RC", "MC", "FD", "LD", "ON", "EN"}) {
        if (s.phoneBooks.contains(name))
            list += (list.isEmpty() ? "" : ",") + quoted(name);
    }
    return ModemSimReply::ok({"+CPBS: (" + list + ')'});
}

namespace {
// The longest number and text cpbwSet() accepts. cpbrTest() and cpbwTest() announce the same
// constants, so clients can shorten a name before they write it.
constexpr int kPhoneNumberLength = 40;
constexpr int kPhoneTextLength = 14;
} // namespace

ModemSimReply cpbrSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    const ModemSimPhoneBook &book = s.phoneBooks[s.cpbs];
    const QList<QByteArray> p = splitParameters(c.args);
    // ok1 starts as false so that a command without any parameter is refused; the second parameter
    // is optional, so ok2 starts as true.
    bool ok1 = false, ok2 = true;
    const int first = p.isEmpty() ? 0 : number(p[0], 0, &ok1);
    // With one parameter the range is that single location.
    const int last = p.size() > 1 ? number(p[1], first, &ok2) : first;
    if (!ok1 || !ok2 || first < 1 || last < first || last > book.total)
        return ModemSimReply::cme(CmeInvalidIndex);
    QList<QByteArray> lines;
    // The entries are sorted by location and free ones are passed over: with entries at 2 and 7,
    // AT+CPBR=1,5 lists location 2. A range without entries answers OK alone. The number goes out
    // as it is, the text in the +CSCS set.
    for (auto it = book.entries.lowerBound(first); it != book.entries.end() && it.key() <= last; ++it) {
        lines << "+CPBR: " + QByteArray::number(it.key()) + ',' + quoted(it->number.toLatin1()) + ','
                + QByteArray::number(it->type) + ',' + quoted(encodeText(s.cscs, it->text));
    }
    return ModemSimReply::ok(lines);
}

ModemSimReply cpbrTest(ModemSimState &s, const ModemSimCommand &)
{
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    return ModemSimReply::ok({"+CPBR: (1-" + QByteArray::number(s.phoneBooks[s.cpbs].total) + "),"
                              + QByteArray::number(kPhoneNumberLength) + ','
                              + QByteArray::number(kPhoneTextLength)});
}

ModemSimReply cpbwSet(ModemSimState &s, const ModemSimCommand &c)
{
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    ModemSimPhoneBook &book = s.phoneBooks[s.cpbs];
    const QList<QByteArray> p = splitParameters(c.args);
    if (p.isEmpty())
        return ModemSimReply::cme(CmeInvalidIndex);
    bool ok = true;
    // An omitted index reads as 0, which asks for the first free location further down.
    int index = number(p[0], 0, &ok);
    if (!ok || index < 0 || index > book.total)
        return ModemSimReply::cme(CmeInvalidIndex);
    if (p.size() == 1) {                       // AT+CPBW=<index>: erase
        if (index == 0)
            return ModemSimReply::cme(CmeInvalidIndex);
        // Erasing a location that is already free also answers OK.
        book.entries.remove(index);
        return ModemSimReply::ok();
    }
    ModemSimPhoneEntry entry;
    entry.number = decodeNumber(s.cscs, unquote(p[1]));
    bool typeOk = true;
    // A type that is missing or left empty follows from the number: 145 with a leading '+',
    // otherwise 129.
    entry.type = p.size() > 2 ? number(p[2], entry.number.startsWith(QLatin1Char('+')) ? 145 : 129, &typeOk)
                              : (entry.number.startsWith(QLatin1Char('+')) ? 145 : 129);
    entry.text = p.size() > 3 ? decodeText(s.cscs, unquote(p[3])) : QString();
    if (!typeOk)
        return ModemSimReply::cme(CmeOperationNotAllowed);
    if (entry.number.size() > kPhoneNumberLength)
        return ModemSimReply::cme(CmeDialStringTooLong);
    if (entry.text.size() > kPhoneTextLength)
        return ModemSimReply::cme(CmeTextTooLong);
    if (index == 0) {                          // first free location
        // The loop stops as soon as index is set: with 1, 2 and 4 in use it yields 3. If it is
        // still 0 afterwards, the book is full.
        for (int i = 1; i <= book.total && index == 0; ++i) {
            if (!book.entries.contains(i))
                index = i;
        }
        if (index == 0)
            return ModemSimReply::cme(CmeMemoryFull);
    }
    // A location named by the client is overwritten without a question. All checks lie before this
    // line, so a refused entry leaves the old one in place.
    book.entries.insert(index, entry);
    return ModemSimReply::ok();
}

ModemSimReply cpbwTest(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CPBW: (1-" + QByteArray::number(s.phoneBooks[s.cpbs].total) + "),"
                              + QByteArray::number(kPhoneNumberLength) + ",(129,145,161),"
                              + QByteArray::number(kPhoneTextLength)});
}

// --- Calls and status ------------------------------------------------------

ModemSimReply clipSet(ModemSimState &s, const ModemSimCommand &c)
{
    int v = 0;
    if (!flag(c.args, 0, 1, &v))
        return ModemSimReply::cme(CmeOperationNotSupported);
    s.clip = v == 1;
    return ModemSimReply::ok();
}

ModemSimReply clipQuery(ModemSimState &s, const ModemSimCommand &)
{
    // The second value says that the network provides the service, whatever the client has chosen
    // for the display.
    return ModemSimReply::ok({"+CLIP: " + QByteArray::number(s.clip ? 1 : 0) + ",1"});
}

ModemSimReply crcSet(ModemSimState &s, const ModemSimCommand &c)
{
    int v = 0;
    if (!flag(c.args, 0, 1, &v))
        return ModemSimReply::cme(CmeOperationNotSupported);
    // With 1 an incoming call is announced as +CRING with its type in place of RING.
    s.crc = v == 1;
    return ModemSimReply::ok();
}

ModemSimReply crcQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CRC: " + QByteArray::number(s.crc ? 1 : 0)});
}

ModemSimReply chupExec(ModemSimState &s, const ModemSimCommand &)
{
    // The same effect as ATH, and just as harmless without a call.
    s.call = ModemSimState::Call::Idle;
    return ModemSimReply::ok();
}

ModemSimReply cbcExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CBC: " + QByteArray::number(s.batteryCharging) + ','
                              + QByteArray::number(s.batteryLevel)});
}

ModemSimReply csqExec(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CSQ: " + QByteArray::number(s.rssi) + ',' + QByteArray::number(s.ber)});
}

ModemSimReply cbcTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CBC: (0-3),(0-100)"});
}

ModemSimReply csqTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CSQ: (0-31,99),(0-7,99)"});
}

ModemSimReply clipTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CLIP: (0,1)"});
}

ModemSimReply cfunTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CFUN: (0,1,4),(0,1)"});
}

// Indicators (TS 27.007 8.9): battery and signal on a 0-5 scale.
ModemSimReply cindQuery(ModemSimState &s, const ModemSimCommand &)
{
    // Whole steps of 20 percent: 79 gives 3, 100 gives 5.
    const int battery = qBound(0, s.batteryLevel / 20, 5);
    // 99 means "not known" and is shown as no signal. Otherwise 0 to 31 is spread over six steps:
    // 1 gives 1, 24 gives 4, and 31 would give 6 but is held at 5.
    const int signal = s.rssi == 99 ? 0 : qBound(0, (s.rssi + 5) / 6, 5);
    const int service = s.sim == ModemSimSimState::Ready ? 1 : 0;
    const int call = s.call == ModemSimState::Call::Active ? 1 : 0;
    // The values go by position, so their order must match the names in cindTest(). Message,
    // roaming and full storage are fixed at 0.
    return ModemSimReply::ok({"+CIND: " + QByteArray::number(battery) + ',' + QByteArray::number(signal) + ','
                              + QByteArray::number(service) + ",0," + QByteArray::number(call) + ",0,0"});
}

ModemSimReply cindTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CIND: (\"battchg\",(0-5)),(\"signal\",(0-5)),(\"service\",(0,1)),"
                              "(\"message\",(0,1)),(\"call\",(0,1)),(\"roam\",(0,1)),(\"smsfull\",(0,1))"});
}

// The leading 0 says that changes are not announced. AT+CREG=1 is accepted without being stored,
// so the query shows 0 after it as well.
ModemSimReply cregQuery(ModemSimState &s, const ModemSimCommand &)
{
    // Registered, home network, once the SIM is usable.
    return ModemSimReply::ok({QByteArray("+CREG: 0,") + (s.sim == ModemSimSimState::Ready ? "1" : "0")});
}

ModemSimReply copsQuery(ModemSimState &s, const ModemSimCommand &)
{
    // With the SIM locked there is no operator to name, and the selection mode stands alone.
    if (s.sim != ModemSimSimState::Ready)
        return ModemSimReply::ok({"+COPS: 0"});
    return ModemSimReply::ok({"+COPS: 0,0,\"Pelicar GSM\""});
}

} // namespace ModemSimCommands

// --- USSD (TS 27.007 7.15) and the SIM's identity ----------------------------

namespace ModemSimCommands {

namespace {

// The coding of a USSD string. It is kept apart from the coding in submitPdu() because a data
// coding scheme octet is read by other rules here.
enum class UssdAlphabet { Gsm7, Octets, Ucs2 };

// The alphabet of a cell broadcast data coding scheme (TS 23.038 clause 5).
UssdAlphabet ussdAlphabet(int dcs)
{
    // Tested before the groups, because the rest of group 1 falls through to the 7-bit alphabet.
    if (dcs == 0x11)
        return UssdAlphabet::Ucs2;
    const int group = dcs >> 4;
    if ((group >= 4 && group <= 7) || group == 9) {
        // Bits 2 and 3 give the alphabet, as in a short message: 0x44 is octets, 0x48 UCS2, 0x40
        // 7-bit.
        const int bits = (dcs >> 2) & 3;
        return bits == 1 ? UssdAlphabet::Octets : bits == 2 ? UssdAlphabet::Ucs2 : UssdAlphabet::Gsm7;
    }
    if (group == 0xF)
        return (dcs & 0x04) ? UssdAlphabet::Octets : UssdAlphabet::Gsm7;
    if (group == 0xE)
        return UssdAlphabet::Octets;
    // The usual value 15 (0x0F) ends up here: group 0, the 7-bit alphabet in an unspecified
    // language.
    return UssdAlphabet::Gsm7;
}

// A text in one byte a character; '?' for what the set cannot hold.
QByteArray narrow(const QString &text, char16_t limit)
{
    // The limit is the first value that does not fit: 0x80 for ASCII, 0x100 for Latin-1. An é
    // (0xE9) is lost with the first and kept with the second.
    QByteArray out;
    for (QChar c : text)
        out += c.unicode() < limit ? char(c.unicode()) : '?';
    return out;
}

// The code of AT+CUSD=<n>,<str> as the TE sent it in its character set.
QByteArray ussdRequest(const ModemSimState &s, const QByteArray &str)
{
    // Whatever the client's set, the result is the code as UTF-8 text, for this is what
    // ussdAnswers is searched with: "002A0031003000300023" becomes "*100#".
    if (s.cscs == "UCS2" && isHexText(str, 4))
        return ucs2FromHex(str).toUtf8();
    if (s.cscs == "HEX" && isHexText(str, 2))
        return MdGsmPdu::GsmToText(QByteArray::fromHex(str)).toUtf8();
    // Packed input is recognised by being hex with at least one letter. "AA180C3602" is unpacked
    // to "*100#", whereas "1234" could be either and is taken as typed; a code with * or # is no
    // hex at all.
    bool letter = false;
    for (char c : str)
        letter = letter || std::isalpha(static_cast<unsigned char>(c));
    if (s.hasQuirk(ModemSimQuirk::CusdPacked) && letter && isHexText(str, 2)) {
        const QByteArray octets = QByteArray::fromHex(str);
        // The number of whole septets in the octets: 5 octets hold 40 bits, so 5 septets.
        QByteArray codes = MdGsmPdu::UnpackSeptetsFromOctets(octets, int(octets.size() * 8 / 7));
        // Seven octets have room for eight septets, so a code of seven characters leaves one over,
        // which is filled with CR. That filler is no part of the code and has to go before the
        // search.
        if (octets.size() % 7 == 0 && codes.endsWith('\r'))
            codes.chop(1);
        return MdGsmPdu::GsmToText(codes).toUtf8();
    }
    return str;
}

} // namespace

// The answer's data coding scheme decides first. UCS2 and octets are always sent as hex; the
// character set of +CSCS matters for the 7-bit alphabet alone.
QByteArray ussdString(const ModemSimState &s, const QString &text, int dcs)
{
    switch (ussdAlphabet(dcs)) {
    case UssdAlphabet::Ucs2:
        return ucs2ToHex(text);
    case UssdAlphabet::Octets:
        return narrow(text, 0x100).toHex().toUpper();
    case UssdAlphabet::Gsm7:
        break;
    }
    QByteArray codes = MdGsmPdu::TextToGsm(text);
    // Under this quirk the string is packed whatever +CSCS says, so the character sets below are
    // not reached.
    if (s.hasQuirk(ModemSimQuirk::CusdPacked)) {
        // Seven spare bits at the end hold CR (TS 23.038 6.1.2.3.1).
        if (codes.size() % 8 == 7)
            codes += '\r';
        return MdGsmPdu::PackSeptets(codes).toLatin1();
    }
    // TS 27.007 7.15: the default alphabet converted to the TE character set.
    if (s.cscs == "UCS2")
        return ucs2ToHex(text);
    if (s.cscs == "HEX")
        return codes.toHex().toUpper();
    if (s.cscs == "GSM")
        return codes;
    if (s.cscs == "UTF-8")
        return text.toUtf8();
    if (s.cscs == "8859-1")
        return narrow(text, 0x100);
    // IRA and PCCP437: what is not ASCII becomes '?'.
    return narrow(text, 0x80);
}

QByteArray ussdResultCode(const ModemSimState &s, const ModemSimUssdAnswer &answer)
{
    QByteArray line = "+CUSD: " + QByteArray::number(answer.mode);
    // An answer without text gives the mode alone, as in "+CUSD: 4". A text brings its coding
    // scheme along, because the client cannot decode it otherwise.
    if (answer.hasText)
        line += ",\"" + ussdString(s, answer.text, answer.dcs) + "\"," + QByteArray::number(answer.dcs);
    return line;
}

ModemSimReply cusdSet(ModemSimState &s, const ModemSimCommand &c)
{
    const QList<QByteArray> p = splitParameters(c.args);
    bool ok = true;
    // AT+CUSD= without a value means 0, which hides the network's answers.
    const int n = p.isEmpty() ? 0 : number(p[0], 0, &ok);
    if (!ok || n < 0 || n > 2)
        return ModemSimReply::cme(CmeOperationNotSupported);
    if (n == 2) {
        // Cancels the session the network holds open.
        s.ussdOpen = false;
        ++s.ussdCancels;
        return ModemSimReply::ok();
    }
    // Set before the code is looked at, so AT+CUSD=1 alone just switches the display on, and the
    // setting stays even if the rest of the command is refused.
    s.cusdPresentation = n;
    if (p.size() < 2)
        return ModemSimReply::ok();
    ModemSimReply locked;
    if (simLockedCme(s, &locked))
        return locked;
    bool dcsOk = true;
    // Checked for its range and not used further: the client's +CSCS set decides how the code is
    // read, and the answer carries its own scheme.
    const int dcs = p.size() > 2 ? number(p[2], 15, &dcsOk) : 15;
    if (!dcsOk || dcs < 0 || dcs > 255)
        return ModemSimReply::cme(CmeOperationNotSupported);
    const QByteArray code = ussdRequest(s, unquote(p[1]));
    // Kept in the decoded form, including codes the network has no answer for.
    s.ussdRequests << code;
    const auto found = s.ussdAnswers.constFind(code);
    const ModemSimUssdAnswer answer = found != s.ussdAnswers.constEnd()
        ? *found
        : ModemSimUssdAnswer{QString(), false, 15, 4, false};   // <m> 4: not supported
    // Mode 1 means that the network waits for a further reply. Any other answer, and silence too,
    // closes a session that was open.
    s.ussdOpen = !answer.silent && answer.mode == 1;
    // <n> 0: the network is asked, the result code is not shown.
    if (answer.silent || n == 0)
        return ModemSimReply::ok();
    // Encoded now, with the settings in force at the request; a change of +CSCS before the line
    // goes out does not alter it.
    const QByteArray line = ussdResultCode(s, answer);
    // Real networks answer after the OK, so the line is normally queued in ussdPending. This quirk
    // puts it among the information lines, ahead of the OK.
    if (s.hasQuirk(ModemSimQuirk::CusdBeforeOk))
        return ModemSimReply::ok({line});
    s.ussdPending << line;
    return ModemSimReply::ok();
}

ModemSimReply cusdQuery(ModemSimState &s, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CUSD: " + QByteArray::number(s.cusdPresentation)});
}

ModemSimReply cusdTest(ModemSimState &, const ModemSimCommand &)
{
    return ModemSimReply::ok({"+CUSD: (0-2)"});
}

ModemSimReply ccidExec(ModemSimState &s, const ModemSimCommand &)
{
    // Plays a modem that lacks the command; the answer is the one execute() gives for any unknown
    // name.
    if (s.hasQuirk(ModemSimQuirk::NoCcid))
        return ModemSimReply::error();
    // EF_ICCID is readable whatever the PIN (access condition ALW).
    return ModemSimReply::ok({"+CCID: " + s.iccid});
}

// The content of the ICCID file as hex: ten octets with the two digits of each swapped.
QByteArray iccidFile(const QByteArray &iccid)
{
    // Shorter numbers are filled with F and longer ones cut to 20 digits. "1234567890123456789" is
    // filled to 20 and comes out as "214365870921436587F9".
    const QByteArray digits = iccid.leftJustified(20, 'F', true);
    QByteArray out;
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        out += QByteArray(1, digits[i + 1]) + digits[i];
    return out;
}

// TS 27.007 8.18: restricted SIM access. READ BINARY (176) of EF_ICCID
// (12258, 2FE2) is what is needed here; another file is not found (6A82),
// another command not supported (6D00).
ModemSimReply crsmSet(ModemSimState &s, const ModemSimCommand &c)
{
    const QList<QByteArray> p = splitParameters(c.args);
    bool ok = !p.isEmpty();
    // The fallback -1 refuses an empty command number. The numbers in the answers are the two
    // status octets in decimal: 109,0 is 6D00 and 144,0 is 9000, success.
    const int command = ok ? number(p[0], -1, &ok) : -1;
    if (!ok || command < 0)
        return ModemSimReply::cme(CmeOperationNotAllowed);
    if (command != 176)
        return ModemSimReply::ok({"+CRSM: 109,0"});
    bool fileOk = p.size() > 1, p1Ok = true, p2Ok = true, p3Ok = true;
    const int file = fileOk ? number(p[1], -1, &fileOk) : -1;
    // P1 and P2 are the high and the low octet of the offset: 0 and 4 give offset 4. If they are
    // missing, value() yields an empty string and the offset is 0.
    const int offset = (number(p.value(2), 0, &p1Ok) << 8) | number(p.value(3), 0, &p2Ok);
    // Without a length the whole file of 10 octets is read.
    const int length = number(p.value(4), 10, &p3Ok);
    if (!fileOk || !p1Ok || !p2Ok || !p3Ok)
        return ModemSimReply::cme(CmeOperationNotAllowed);
    if (file != 12258)
        return ModemSimReply::ok({"+CRSM: 106,130"});
    if (offset < 0 || length < 1 || offset + length > 10)
        return ModemSimReply::ok({"+CRSM: 103,0"});   // 6700: wrong length
    // Offset and length count octets, while the file is held as two hex digits for each, hence the
    // factor 2: offset 4 with length 2 takes the characters 8 to 11.
    return ModemSimReply::ok({"+CRSM: 144,0,\"" + iccidFile(s.iccid).mid(offset * 2, length * 2) + '"'});
}

} // namespace ModemSimCommands
