/*
 * Supplies the shared parts of a log: fatal errors pass through an optional handler and then a
 * signal, and a printf-like formatter turns a format and a list of variants into text. The
 * formatter walks the format once, taking one argument per directive, and gives up at the first
 * mismatch.
 */
#include "TmdCustomLogFile.h"

TmdCustomLogFile::TmdCustomLogFile(QObject *parent)
    : QObject(parent)
{
}

TmdCustomLogFile::~TmdCustomLogFile() = default;

void TmdCustomLogFile::DoFatalError(quint32 ErrorCode, quint32 Detail, const QString &ErrorMsg)
{
    bool raise = true;
    if (m_onFatalError)
        m_onFatalError(this, ErrorCode, Detail, ErrorMsg, raise);
    if (raise)
        emit fatalErrorRaised(ErrorMsg);
}

// Each directive is read in the order flags, width, precision, conversion. The text is built in a
// local and handed to out only at the end, so a failed call leaves out untouched.
bool TmdCustomLogFile::FormatText(const QString &fmt, const QVariantList &args, QString *out)
{
    QString result;
    qsizetype argIndex = 0;
    for (qsizetype i = 0; i < fmt.size(); ++i) {
        const QChar c = fmt.at(i);
        if (c != u'%') {
            result.append(c);
            continue;
        }
        // A lone % at the end of the format is an error, not literal text.
        if (++i >= fmt.size())
            return false;
        if (fmt.at(i) == u'%') {
            result.append(u'%');
            continue;
        }
        bool leftAlign = false;
        bool zeroPad = false;
        for (; i < fmt.size(); ++i) {
            if (fmt.at(i) == u'-')
                leftAlign = true;
            else if (fmt.at(i) == u'0')
                zeroPad = true;
            else
                break;
        }
        int width = 0;
        while (i < fmt.size() && fmt.at(i).isDigit())
            width = width * 10 + fmt.at(i++).digitValue();
        // -1 means no precision was given, which differs from 0: "%.s" yields an empty string,
        // "%s" the whole one.
        int precision = -1;
        if (i < fmt.size() && fmt.at(i) == u'.') {
            ++i;
            precision = 0;
            while (i < fmt.size() && fmt.at(i).isDigit())
                precision = precision * 10 + fmt.at(i++).digitValue();
        }
        if (i >= fmt.size() || argIndex >= args.size())
            return false;
        const QVariant &arg = args.at(argIndex++);
        const QChar conv = fmt.at(i);
        QString piece;
        bool numeric = true;
        bool ok = false;
        switch (conv.unicode()) {
        case 'd': {
            const qlonglong v = arg.toLongLong(&ok);
            // A text such as "12" would convert to a number, so the type is tested too and strings
            // are refused for numeric directives.
            if (!ok || arg.typeId() == QMetaType::QString || arg.typeId() == QMetaType::QByteArray)
                return false;
            // The sign is set aside so that precision counts digits alone: "%.3d" with -5 gives
            // "5", then "005", then "-005".
            piece = QString::number(v < 0 ? -v : v);
            if (precision >= 0 && piece.size() < precision)
                piece = QString(precision - piece.size(), u'0') + piece;
            if (v < 0)
                piece.prepend(u'-');
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            const qulonglong v = arg.toULongLong(&ok);
            if (!ok || arg.typeId() == QMetaType::QString || arg.typeId() == QMetaType::QByteArray)
                return false;
            piece = conv == u'u' ? QString::number(v) : QString::number(v, 16);
            if (conv == u'X')
                piece = piece.toUpper();
            if (precision >= 0 && piece.size() < precision)
                piece = QString(precision - piece.size(), u'0') + piece;
            break;
        }
        case 's':
            numeric = false;
            if (!arg.canConvert<QString>())
                return false;
            piece = arg.toString();
            if (precision >= 0)
                piece.truncate(precision);
            break;
        default:
            return false;
        }
        if (piece.size() < width) {
            const qsizetype pad = width - piece.size();
            // Left alignment beats zero padding, and a precision switches zero padding off.
            if (leftAlign)
                piece.append(QString(pad, u' '));
            else if (zeroPad && numeric && precision < 0) {
                // Zeros go behind the sign: "%05d" with -42 gives "-0042".
                const bool neg = piece.startsWith(u'-');
                piece.insert(neg ? 1 : 0, QString(pad, u'0'));
            } else
                piece.prepend(QString(pad, u' '));
        }
        result.append(piece);
    }
    // Arguments left over fail the call just as missing ones do.
    if (argIndex != args.size())
        return false;
    *out = result;
    return true;
}
