// pelicar-pdu: the gateway's SMS PDU codec on the command line.
//
//   pelicar-pdu decode HEX...         one JSON object per PDU and line
//   pelicar-pdu decode -              the same for each line of standard input
//   pelicar-pdu encode --to NUMBER [options] TEXT
//                                     the PDU of each part, one per line; the
//                                     AT+CMGS length of each on standard error
//
// Exit codes: 0 success, 1 a PDU decoded with the codec's Error flag set,
// 2 bad arguments.

#include "TmdPduSms.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonValue>
#include <QtCore/QStringList>
#include <QtCore/QTextStream>

#include <cmath>
#include <optional>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitDecodeError = 1;
constexpr int ExitUsage = 2;

// Printed both by usageError() on standard error and by the help command on standard output. The
// list of decode fields has the same names in the same order as the add() calls in decodedJson(),
// so a field changed there has to be changed here too.
const char kUsage[] =
    "Usage:\n"
    "  pelicar-pdu decode HEX...\n"
    "  pelicar-pdu decode -            (one PDU per line of standard input)\n"
    "  pelicar-pdu encode --to NUMBER [--smsc NUMBER] [--report] [--flash]\n"
    "                     [--coding auto|7bit|8bit|ucs2] [--validity DAYS] [--ref N] TEXT\n"
    "                     (TEXT \"-\" reads UTF-8 text from standard input)\n"
    "\n"
    "decode prints one JSON object per PDU: kind, smsc, number, toa, text, dcs,\n"
    "coding, class0, udh, concat, scts, discharge, validity, mr, status, pid, error.\n"
    "encode prints the PDU of each part on standard output and the AT+CMGS\n"
    "length of each part on standard error.\n"
    "Exit codes: 0 success, 1 a PDU could not be decoded, 2 bad arguments.\n";

// The stream is built on the first call and shared by all later ones. It buffers separately from
// err(), so the order between the two outputs is not kept; callers flush before they return.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream &err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Returns the exit code as well as printing, so a caller can report a bad argument and leave in a
// single return statement.
int usageError(const QString &message)
{
    err() << "pelicar-pdu: " << message << "\n" << kUsage;
    err().flush();
    return ExitUsage;
}

// A JSON value as compact text (strings quoted and escaped).
QString json(const QJsonValue &value)
{
    // QJsonDocument takes only an array or an object at the top, so the value is wrapped in an
    // array of one and the brackets are cut off again: abc becomes ["abc"], then "abc". Compact
    // output adds no line end, so exactly one byte goes at each end.
    const QByteArray array = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Gives a quoted string, or a bare null for an invalid time, so the result can go straight into a
// JSON object.
QString isoWithOffset(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return QStringLiteral("null");
    // The offset is in seconds. The sign is written apart from the digits because dividing a
    // negative offset would give both parts a minus: -12600 is 210 minutes, written as -03:30.
    const int offset = dateTime.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    const QString text = dateTime.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
        + (offset < 0 ? u'-' : u'+')
        + QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
    return json(text);
}

// The zero padding keeps two digits for small values: 10 gives 0A, 145 gives 91.
QString hexByte(quint8 value)
{
    return QStringLiteral("%1").arg(value, 2, 16, QChar(u'0')).toUpper();
}

// null when no user data was decoded (a status report without it).
QString codingName(TmdPduCoding coding)
{
    switch (coding) {
    case pc7bit:
        return json(QStringLiteral("7bit"));
    case pc8bit:
        return json(QStringLiteral("8bit"));
    case pc16bit:
        return json(QStringLiteral("ucs2"));
    case pcAuto:
        break;
    }
    return QStringLiteral("null");
}

// One decoded PDU as a JSON object with its fields in a fixed order.
QString decodedJson(TmdPduSms &sms)
{
    // These two flags decide which of the later fields carry a value and which are null. For the
    // kind, report is tested first and so wins over submit.
    const bool report = sms.Report();
    const bool submit = !sms.Incoming();
    QStringList fields;
    // The value must already be JSON text, since only the key is quoted here. Strings go through
    // json() first; numbers, null, true and false are passed as they are.
    auto add = [&fields](const char *key, const QString &value) {
        fields << json(QString::fromLatin1(key)) + u':' + value;
    };
    add("kind", json(report ? QStringLiteral("status-report") : submit ? QStringLiteral("submit") : QStringLiteral("deliver")));
    add("smsc", json(sms.ServiceCenter()));
    add("number", json(sms.Phone()));
    add("toa", json(hexByte(sms.PhoneType())));
    add("text", json(sms.Text()));
    add("dcs", QString::number(sms.DCS()));
    add("coding", codingName(sms.Coding()));
    add("class0", sms.Alert() ? QStringLiteral("true") : QStringLiteral("false"));
    add("udh", sms.UserDataHeader().isEmpty() ? QStringLiteral("null")
                                               : json(QString::fromLatin1(sms.UserDataHeader().toHex().toUpper())));
    add("concat", sms.IsConcatenated() ? QStringLiteral("{\"ref\":%1,\"total\":%2,\"seq\":%3}")
                                             .arg(sms.PartId())
                                             .arg(sms.PartCount())
                                             .arg(sms.PartNumber())
                                       : QStringLiteral("null"));
    add("scts", submit ? QStringLiteral("null") : isoWithOffset(sms.DateTime()));
    add("discharge", report ? isoWithOffset(sms.ReportDateTime()) : QStringLiteral("null"));
    QString validity = QStringLiteral("null");
    // Only a submit has a validity, and its JSON type tells the form: a number of days for
    // ttlOffset, a time string for the other types, null for ttlNone. Ten significant digits are
    // kept, so a third of a day prints as 0.3333333333.
    if (submit) {
        if (sms.TTLType() == ttlOffset)
            validity = QString::number(sms.TTLValue(), 'g', 10);
        else if (sms.TTLType() != ttlNone)
            validity = isoWithOffset(MdGsmPdu::DaysToDateTime(sms.TTLValue()));
    }
    add("validity", validity);
    add("mr", submit || report ? QString::number(sms.RefId()) : QStringLiteral("null"));
    add("status", report ? QString::number(sms.ReportStatus()) : QStringLiteral("null"));
    add("pid", QString::number(sms.PID()));
    add("error", sms.Error() ? QStringLiteral("true") : QStringLiteral("false"));
    return u'{' + fields.join(u',') + u'}';
}

// Gathers all PDUs before decoding the first, so an unknown option stops the run with nothing
// printed, and standard input is read to its end before output starts. "-" can stand among HEX
// arguments; its lines take its place in the order.
int decode(const QStringList &args)
{
    if (args.isEmpty())
        return usageError(QStringLiteral("decode needs at least one PDU (or \"-\" for standard input)"));
    QStringList pdus;
    for (const QString &arg : args) {
        if (arg == QLatin1String("-")) {
            QFile input;
            if (!input.open(stdin, QIODevice::ReadOnly))
                return usageError(QStringLiteral("cannot read standard input"));
            while (!input.atEnd()) {
                const QString line = QString::fromUtf8(input.readLine()).trimmed();
                if (!line.isEmpty())
                    pdus << line;
            }
        } else if (arg.startsWith(u'-') && arg.size() > 1) {
            return usageError(QStringLiteral("unknown option for decode: %1").arg(arg));
        } else {
            pdus << arg;
        }
    }
    // Once set to ExitDecodeError the status stays so, but the loop goes on: one bad PDU among
    // several still leaves a JSON line for each.
    int status = ExitOk;
    for (const QString &pdu : pdus) {
        // A new object for each PDU, so no field of the one before can show up in the next line.
        TmdPduSms sms(true);
        sms.setAsPDU(pdu);
        out() << decodedJson(sms) << "\n";
        if (sms.Error())
            status = ExitDecodeError;
    }
    out().flush();
    return status;
}

// Reads all options into local variables and checks them before the codec object is made, so a bad
// argument never leaves part of the output behind.
int encode(const QStringList &args)
{
    // The optional types tell "not given" from an empty or zero value: an empty TEXT is accepted,
    // and --validity 0 differs from no --validity.
    std::optional<QString> to;
    QString smsc;
    bool report = false;
    bool flash = false;
    TmdPduCoding coding = pcAuto;
    std::optional<double> validityDays;
    int ref = 0;
    std::optional<QString> text;

    for (int i = 0; i < args.size(); ++i) {
        QString arg = args[i];
        QString inlineValue;
        bool hasInline = false;
        // Accepts --name=value as well as --name value. The cut is at the first "=", so later ones
        // stay in the value. A TEXT such as a=b does not start with "--" and stays whole.
        if (arg.startsWith(QLatin1String("--")) && arg.contains(u'=')) {
            inlineValue = arg.section(u'=', 1);
            arg = arg.section(u'=', 0, 0);
            hasInline = true;
        }
        // Takes the inline value, or else the next argument, moving i so that the loop does not
        // read it again. The next argument is taken even if it starts with "-", so --validity -1
        // reaches the range check. Returns false only when no argument is left.
        auto value = [&](QString &target) {
            if (hasInline) {
                target = inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            target = args[++i];
            return true;
        };
        QString v;
        if (arg == QLatin1String("--to")) {
            if (!value(v))
                return usageError(QStringLiteral("--to needs a number"));
            to = v;
        } else if (arg == QLatin1String("--smsc")) {
            if (!value(v))
                return usageError(QStringLiteral("--smsc needs a number"));
            if (!MdGsmPdu::IsPhoneNumber(v))
                return usageError(QStringLiteral("--smsc must be digits with an optional leading \"+\": %1").arg(v));
            // The flags take no value: --report=yes fails this test and ends up as an unknown
            // option.
            smsc = v;
        } else if (arg == QLatin1String("--report") && !hasInline) {
            report = true;
        } else if (arg == QLatin1String("--flash") && !hasInline) {
            flash = true;
        } else if (arg == QLatin1String("--coding")) {
            if (!value(v))
                return usageError(QStringLiteral("--coding needs auto, 7bit, 8bit or ucs2"));
            if (v == QLatin1String("auto"))
                coding = pcAuto;
            else if (v == QLatin1String("7bit"))
                coding = pc7bit;
            else if (v == QLatin1String("8bit"))
                coding = pc8bit;
            else if (v == QLatin1String("ucs2"))
                coding = pc16bit;
            else
                return usageError(QStringLiteral("unknown coding \"%1\" (auto, 7bit, 8bit or ucs2)").arg(v));
        } else if (arg == QLatin1String("--validity")) {
            bool ok = false;
            const double days = value(v) ? v.toDouble(&ok) : 0.0;
            if (!ok || !std::isfinite(days) || days < 0)
                return usageError(QStringLiteral("--validity needs a number of days (0 for none)"));
            validityDays = days;
        } else if (arg == QLatin1String("--ref")) {
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : -1;
            if (!ok || n < 0 || n > 255)
                return usageError(QStringLiteral("--ref needs a number from 0 to 255"));
            ref = n;
        } else if (arg == QLatin1String("--")) {
            // Lets TEXT start with "-". It must be the last argument: of five arguments, "--" has
            // to be at index 3.
            if (i + 2 != args.size())
                return usageError(QStringLiteral("exactly one TEXT is expected after --"));
            if (text)
                return usageError(QStringLiteral("more than one TEXT given"));
            text = args[++i];
        } else if (arg.startsWith(u'-') && arg != QLatin1String("-")) {
            // arg may have lost its "=value" part above, so the message shows args[i] as it was
            // typed.
            return usageError(QStringLiteral("unknown option for encode: %1").arg(args[i]));
        } else {
            if (text)
                return usageError(QStringLiteral("more than one TEXT given (quote the text)"));
            text = arg;
        }
    }
    if (!to)
        return usageError(QStringLiteral("encode needs --to NUMBER"));
    if (!text)
        return usageError(QStringLiteral("encode needs the TEXT (or \"-\" for standard input)"));
    // Tested after the loop, so "-" reads standard input even when it follows "--". A text that is
    // a single "-" has to come through standard input.
    if (*text == QLatin1String("-")) {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return usageError(QStringLiteral("cannot read standard input"));
        // Only one line end is dropped: "hi\n\n" keeps its first. "\r\n" is tested before "\n",
        // which would also match and leave the "\r" in the text.
        QString read = QString::fromUtf8(input.readAll());
        // The line end a shell or an editor puts after the last line is not text.
        if (read.endsWith(QLatin1String("\r\n")))
            read.chop(2);
        else if (read.endsWith(u'\n'))
            read.chop(1);
        text = read;
    }

    TmdPduSms sms(false);
    sms.setPhone(*to);
    sms.setServiceCenter(smsc);
    sms.setConfirm(report);
    sms.setAlert(flash);
    sms.setCoding(coding);
    // Without --validity the object keeps the TTL type it was constructed with; 0 asks for none
    // explicitly.
    if (validityDays) {
        if (*validityDays == 0) {
            sms.setTTLType(ttlNone);
        } else {
            sms.setTTLType(ttlOffset);
            sms.setTTLValue(*validityDays);
        }
    }
    sms.setAutoCutText(true);
    sms.setText(*text);
    sms.setPartId(ref);
    // Parts count from 1. The reference is set once before the loop, so all parts carry the same
    // one, and AsPDU() is called after each setPartNumber() to get that part.
    for (int n = 1; n <= sms.PartCount(); ++n) {
        sms.setPartNumber(n);
        const QString pdu = sms.AsPDU();
        out() << pdu << "\n";
        // TS 27.005 3.5.1: the length counts the TPDU octets, without the SCA.
        const int scaOctets = MdGsmPdu::HexToByte(pdu, 0) + 1;
        // Two hex digits make an octet, and the first octet counts the SCA octets after it, hence
        // the + 1 for itself. A PDU of 50 digits starting with 07 has 25 octets, 8 of them SCA, so
        // the length is 17.
        err() << "AT+CMGS=" << (pdu.size() / 2 - scaOctets) << "\n";
    }
    out().flush();
    err().flush();
    return ExitOk;
}

} // namespace

int main(int argc, char *argv[])
{
    // Has to exist before QCoreApplication::arguments() is called below.
    QCoreApplication app(argc, argv);
    out().setEncoding(QStringConverter::Utf8);
    err().setEncoding(QStringConverter::Utf8);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return usageError(QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    // Help is known only as the first argument; after decode or encode, -h is an unknown option.
    // Asked for, the usage text goes to standard output with exit code 0, unlike in usageError().
    if (command == QLatin1String("--help") || command == QLatin1String("-h") || command == QLatin1String("help")) {
        out() << kUsage;
        out().flush();
        return ExitOk;
    }
    if (command == QLatin1String("decode"))
        return decode(args);
    if (command == QLatin1String("encode"))
        return encode(args);
    return usageError(QStringLiteral("unknown command \"%1\" (decode or encode)").arg(command));
}
