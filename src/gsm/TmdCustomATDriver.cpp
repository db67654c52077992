/*
 * Parses AT driver texts into lists of commands, settings and response patterns, and recognises
 * those patterns in a byte stream. The Load methods end in parseLines(), which appends to the
 * lists, so a second load adds to the first unless Clear() comes between. IsResponse() follows a
 * table of joint pattern states that is filled in as bytes arrive. Match progress lives in fState
 * while the table is valid and in the patterns' Reserved fields while fMatcherDirty is set, so
 * SyncResponseState() has to copy it back before the pattern list changes.
 */
#include "TmdCustomATDriver.h"

#include "AnsiCodePage.h"

#include <QDir>
#include <QFile>

// Opens a file for reading only when it is a regular file, without blocking
// on a FIFO or a device; platform code. False with aError set otherwise.
bool openRegularFileForReading(QFile &aFile, QString &aError);

// Resources of a static library must be registered by hand.
static void initDriverResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(gsm_drivers);
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

const QString resourceFolder = QStringLiteral(":/mdgsm/drivers");

// Includes nest; a text that includes itself (directly or not) stops here
// instead of recursing without end.
constexpr int maxIncludeDepth = 16;

// The whole field must be a decimal number, blanks around it aside: "12" gives 12, while "12x" and
// an empty field give the fallback.
int numberOr(const QString &field, int fallback)
{
    bool ok = false;
    const int v = field.trimmed().toInt(&ok, 10);
    return ok ? v : fallback;
}

// Removes the text up to and including the first comma, then trims.
QString dropFirstField(const QString &line)
{
    const qsizetype comma = line.indexOf(u',');
    return comma < 0 ? QString() : line.mid(comma + 1).trimmed();
}

// CR, LF and CR LF each end one line. A last line without an ending is kept, and an ending at the
// very end adds no empty line.
QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QString removeBlanks(const QString &s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        if (!c.isSpace())
            out.append(c);
    }
    return out;
}

} // namespace

// Fields count from 1, and a missing one gives an empty string. Commas within quotes or
// parentheses do not separate, and the enclosing marks are dropped: in HKR, "a,b", 5 field 2 is
// a,b and field 3 is 5. Nothing nests, so a parenthesis within quotes is plain text. Blanks at the
// ends are trimmed even if they stood inside the quotes.
QString GetField(const QString &aLine, int aIndex)
{
    const QString line = aLine.trimmed();
    QString result;
    int counter = 1;
    QChar delimiter = u',';
    for (const QChar c : line) {
        if (c == u'\r')
            break;
        if (c == delimiter) {
            if (delimiter == u',') {
                if (++counter > aIndex)
                    break;
            } else {
                delimiter = u',';
            }
        } else if (delimiter == u',') {
            if (c == u'(')
                delimiter = u')';
            else if (c == u'"')
                delimiter = u'"';
            else if (counter == aIndex)
                result.append(c);
        } else if (counter == aIndex) {
            result.append(c);
        }
    }
    return result.trimmed();
}

QStringList BuiltinTextNames()
{
    initDriverResources();
    return QDir(resourceFolder).entryList(QDir::Files, QDir::Name);
}

// An unknown name, an unreadable text and an empty one all give an empty result, so callers cannot
// tell them apart.
QByteArray LoadResourceText(const QString &aName)
{
    initDriverResources();
    const QString wanted = aName.trimmed();
    if (wanted.isEmpty())
        return {};
    const QStringList names = QDir(resourceFolder).entryList(QDir::Files);
    for (const QString &name : names) {
        if (name.compare(wanted, Qt::CaseInsensitive) == 0) {
            QFile f(resourceFolder + u'/' + name);
            if (f.open(QIODevice::ReadOnly))
                return f.readAll();
            return {};
        }
    }
    return {};
}

TmdCustomATDriver::TmdCustomATDriver() = default;

TmdCustomATDriver::~TmdCustomATDriver() = default;

QString TmdCustomATDriver::ReplaceStr(const QString &aStr)
{
    QString s = aStr;
    s.replace(QLatin1String("<cr>"), QStringLiteral("\r"), Qt::CaseInsensitive);
    s.replace(QLatin1String("<lf>"), QStringLiteral("\n"), Qt::CaseInsensitive);
    return s;
}

// Succeeds if parsing left no error text. On failure the entries parsed so far stay in the lists.
bool TmdCustomATDriver::LoadFromString(const QByteArray &aStr)
{
    fErrorString.clear();
    fIncludeCount = 0;
    try {
        parseText(aStr, 0);
        return fErrorString.isEmpty();
    } catch (...) {
        responsesChanged();
        return false;
    }
}

bool TmdCustomATDriver::ReadFile(const QString &aFileName, QByteArray &aBytes, QString &aError)
{
    aBytes.clear();
    QFile f(aFileName);
    if (!openRegularFileForReading(f, aError))
        return false;
    if (f.size() > MaxFileSize) {
        aError = QStringLiteral("Driver file \"%1\" is larger than %2 bytes").arg(aFileName).arg(MaxFileSize);
        return false;
    }
    // One byte more than allowed tells a file that grew since its size was read.
    aBytes = f.read(MaxFileSize + 1);
    if (f.error() != QFileDevice::NoError) {
        aError = QStringLiteral("Cannot read driver file \"%1\": %2").arg(aFileName, f.errorString());
        aBytes.clear();
        return false;
    }
    if (aBytes.size() > MaxFileSize) {
        aError = QStringLiteral("Driver file \"%1\" is larger than %2 bytes").arg(aFileName).arg(MaxFileSize);
        aBytes.clear();
        return false;
    }
    return true;
}

bool TmdCustomATDriver::LoadFromFile(const QString &aFileName)
{
    QByteArray bytes;
    // A file that cannot be read leaves the lists as they were, with the reason in fErrorString.
    if (!ReadFile(aFileName, bytes, fErrorString))
        return false;
    QString text;
    AnsiCodePage::decode(bytes, &text);
    return LoadFromStrings(splitLines(text));
}

bool TmdCustomATDriver::LoadFromText(const QString &aText)
{
    // The text ends at its first NUL, as a C string would.
    const qsizetype nul = aText.indexOf(QChar(0));
    return LoadFromStrings(splitLines(nul < 0 ? aText : aText.left(nul)));
}

bool TmdCustomATDriver::LoadFromStrings(const QStringList &aLines)
{
    fErrorString.clear();
    // The include limit covers a whole load, nested texts too, so the count starts here and not in
    // parseLines().
    fIncludeCount = 0;
    try {
        parseLines(aLines, 0);
        return fErrorString.isEmpty();
    } catch (...) {
        responsesChanged();
        return false;
    }
}

void TmdCustomATDriver::parseText(const QByteArray &text, int depth)
{
    // The text ends at its first NUL, as a C string would.
    const qsizetype nul = text.indexOf('\0');
    const QByteArray bytes = nul < 0 ? text : text.left(nul);
    parseLines(splitLines(AnsiCodePage::toUnicode(bytes)), depth);
}

// Strips remarks from a line, then either follows an include or stores an HKR entry in one of the
// three lists. Lines of other forms are skipped without an error. Depth is 0 for the text being
// loaded and grows by one per nested include.
void TmdCustomATDriver::parseLines(const QStringList &lines, int depth)
{
    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        // Remarks are cut before the fields are split, so ; and // end the line even inside
        // quotes.
        qsizetype cut = line.indexOf(u';');
        if (cut == 0)
            continue;
        if (cut > 0)
            line = line.left(cut);
        cut = line.indexOf(QLatin1String("//"));
        if (cut == 0)
            continue;
        if (cut > 0)
            line = line.left(cut);
        line = line.trimmed();
        if (line.isEmpty())
            continue;

        // Blanks are dropped so that "include = name" is recognised too; the name of an included
        // text therefore cannot contain blanks.
        const QString compact = removeBlanks(line);
        const qsizetype marker = compact.toLower().indexOf(QLatin1String("include="));
        if (marker >= 0) {
            // Every include parses a whole built-in text again; past the
            // limit a file of include lines would take minutes and memory.
            if (++fIncludeCount > MaxIncludes) {
                // The remaining lines that are not includes are still parsed, but the error text
                // makes the load answer false.
                fErrorString = QStringLiteral("more than %1 include lines").arg(MaxIncludes);
                continue;
            }
            const QString name = compact.mid(marker + 8).trimmed();
            if (depth < maxIncludeDepth) {
                try {
                    const QByteArray included = LoadResourceText(name);
                    if (!included.isEmpty())
                        parseText(included, depth + 1);
                } catch (...) {
                    // A failing include adds what it could; parsing goes on.
                }
            }
            continue;
        }

        if (GetField(line, 1).compare(QLatin1String("HKR"), Qt::CaseInsensitive) != 0)
            continue;
        const QString kind = GetField(line, 2);
        QString rest = dropFirstField(line);

        if (kind.compare(QLatin1String("Responses"), Qt::CaseInsensitive) == 0) {
            rest = dropFirstField(rest);
            // Placeholders are replaced after GetField(), which trims and stops at a CR; done
            // earlier, a pattern beginning with CR LF would be lost.
            auto ev = std::make_unique<TCommEventNew>(AnsiCodePage::fromUnicode(ReplaceStr(GetField(rest, 1))));
            ev->iOrder = numberOr(GetField(rest, 2), 1);
            ev->Tag = numberOr(GetField(rest, 3), 0);
            ev->Data = quint32(numberOr(GetField(rest, 4), 0));
            // Has to come before the table is marked stale: the rebuild starts from the Reserved
            // values, so a half-matched reply survives the new entry.
            SyncResponseState();
            slResponses.push_back({ rest, std::move(ev) });
            responsesChanged();
        } else if (kind.compare(QLatin1String("Settings"), Qt::CaseInsensitive) == 0) {
            rest = dropFirstField(rest);
            auto cmd = std::make_unique<TATCommand>();
            cmd->fName = GetField(rest, 1);
            cmd->idOrder = numberOr(GetField(rest, 2), 0);
            cmd->fCommand = GetField(rest, 3);
            // Just the low byte is kept, so 300 is stored as 44 and -1 as 255.
            for (int p = 0; p < 8; ++p)
                cmd->Data[size_t(p)] = quint8(numberOr(GetField(rest, 4 + p), 0) & 0xFF);
            slSettings.push_back({ rest, std::move(cmd) });
        } else {
            // Any other second field is a command name: HKR, gsmInit, ATZ, 1, 0 gives fName
            // gsmInit, fCommand ATZ, idOrder 1 and expected kind 0.
            auto cmd = std::make_unique<TATCommand>();
            cmd->fName = GetField(rest, 1);
            cmd->fCommand = GetField(rest, 2);
            cmd->idOrder = numberOr(GetField(rest, 3), 0);
            cmd->idExpectedReply = numberOr(GetField(rest, 4), 0);
            for (int p = 0; p < 8; ++p)
                cmd->Data[size_t(p)] = quint8(numberOr(GetField(rest, 5 + p), 0) & 0xFF);
            slCommands.push_back({ rest, std::move(cmd) });
        }
    }
}

void TmdCustomATDriver::responsesChanged()
{
    fMatcherDirty = true;
}

namespace {
// A pattern list that keeps producing new joint states (long patterns fed
// odd data) starts its table afresh rather than grow without bound.
constexpr int maxMatcherStates = 2048;
constexpr qint32 unknownTransition = -1;
} // namespace

void TmdCustomATDriver::SyncResponseState()
{
    // With the table stale the patterns already hold the current positions, and fStates may no
    // longer fit the list.
    if (fMatcherDirty || fStates.empty())
        return;
    const std::vector<qint32> &positions = fStates[size_t(fState)];
    for (size_t k = 0; k < positions.size() && k < slResponses.size(); ++k)
        slResponses[k].object->Reserved = positions[k];
}

// Gives a set of pattern positions its number. A new set also gets a row of 256 unknown
// transitions, one per byte value, starting at number * 256.
int TmdCustomATDriver::stateOf(const std::vector<qint32> &positions)
{
    const auto found = fStateIds.find(positions);
    if (found != fStateIds.end())
        return found->second;
    const int id = int(fStates.size());
    fStates.push_back(positions);
    fStateIds.emplace(positions, id);
    fTransitions.resize(fStates.size() * 256, unknownTransition);
    return id;
}

void TmdCustomATDriver::rebuildMatcher()
{
    fStates.clear();
    fStateIds.clear();
    fTransitions.clear();
    // State 0 is "nothing matched"; the current one is what the patterns hold.
    stateOf(std::vector<qint32>(slResponses.size(), 1));
    std::vector<qint32> now;
    now.reserve(slResponses.size());
    for (const auto &item : slResponses)
        now.push_back(item.object->Reserved);
    fState = stateOf(now);
    fMatcherDirty = false;
}

qint32 TmdCustomATDriver::computeTransition(int state, unsigned char ch)
{
    // Feed the byte to every pattern in list order, as TCommEventNew::IsEvent
    // does; the first pattern it completes wins and resets all.
    std::vector<qint32> positions = fStates[size_t(state)];
    const char c = char(ch);
    int match = -1;
    for (size_t k = 0; k < slResponses.size(); ++k) {
        const TCommEventNew *p = slResponses[k].object.get();
        const int len = p->fLen;
        if (len <= 0)
            continue;
        qint32 r = positions[k];
        const char *s = p->fStr.constData();
        if (r >= 1 && r <= len && c == s[r - 1]) {
            if (++r > len) {
                // Patterns further down the list do not get this byte, so list order decides when
                // two would complete together.
                match = int(k);
                break;
            }
        } else {
            // The mismatching byte may open a new attempt: a pattern CR LF OK that expects the O
            // but gets a CR goes to position 2.
            r = (c == s[0]) ? 2 : 1;
        }
        positions[k] = r;
    }
    if (match >= 0)
        std::fill(positions.begin(), positions.end(), 1);
    const int next = stateOf(positions);
    // The low 16 bits hold the next state, the upper part the match index plus 1. Pattern 2
    // completing into state 0 gives 3 << 16 = 196608; without a match the upper part is 0.
    return qint32(next) | (qint32(match + 1) << 16);
}

// Answers the list index of the pattern that this byte completes, or -1. An entry is computed when
// a byte first meets a state and looked up from then on.
int TmdCustomATDriver::IsResponse(char Ch)
{
    if (fMatcherDirty)
        rebuildMatcher();
    const unsigned char ch = static_cast<unsigned char>(Ch);
    qint32 t = fTransitions[size_t(fState) * 256 + ch];
    if (t == unknownTransition) {
        // The limit also keeps state numbers within the 16 bits that a table entry has for them.
        if (int(fStates.size()) >= maxMatcherStates) {
            // Start afresh from where the patterns stand now.
            SyncResponseState();
            rebuildMatcher();
        }
        t = computeTransition(fState, ch);
        fTransitions[size_t(fState) * 256 + ch] = t;
    }
    fState = t & 0xFFFF;
    return (t >> 16) - 1;
}

void TmdCustomATDriver::ResponsesResetState()
{
    for (auto &item : slResponses)
        item.object->Reset();
    // State 0 has each pattern at its first byte. A stale table needs nothing here, as its rebuild
    // reads the Reserved values just reset.
    if (!fMatcherDirty)
        fState = 0;
}

// Gives the first match in list order, or -1. The search goes by idCmd, which the parser leaves at
// 0, so the ids must have been filled in before.
int TmdCustomATDriver::IndexOfSetting(int aID, int aLine) const
{
    for (int i = 0; i < int(slSettings.size()); ++i) {
        const TATCommand *c = slSettings[size_t(i)].object.get();
        if (c->idCmd == aID && c->idOrder == aLine)
            return i;
    }
    return -1;
}

int TmdCustomATDriver::IndexOfCommand(int aID, int aLine) const
{
    for (int i = 0; i < int(slCommands.size()); ++i) {
        const TATCommand *c = slCommands[size_t(i)].object.get();
        if (c->idCmd == aID && c->idOrder == aLine)
            return i;
    }
    return -1;
}

// Moving a kind forward gives it priority when one byte completes two patterns. With kinds 0, 1,
// 0, 1 and a call for kind 1 at index 0, the order becomes 1, 1, 0, 0, and the pattern moved last
// stands first.
void TmdCustomATDriver::ResponsesPromote(int aTag, int aIndex)
{
    // Table states go by place in the list, so progress must be back in the patterns, which carry
    // it along when they move.
    SyncResponseState();
    const int count = int(slResponses.size());
    if (aIndex < 0 || aIndex >= count || slResponses[size_t(aIndex)].object->Tag == aTag)
        return;
    for (int i = 0; i < count; ++i) {
        if (i == aIndex || slResponses[size_t(i)].object->Tag != aTag)
            continue;
        Item<TCommEventNew> item = std::move(slResponses[size_t(i)]);
        slResponses.erase(slResponses.begin() + i);
        slResponses.insert(slResponses.begin() + aIndex, std::move(item));
    }
    responsesChanged();
}

void TmdCustomATDriver::Clear()
{
    slCommands.clear();
    slResponses.clear();
    slSettings.clear();
    // The next IsResponse() then builds a table for the empty list, in which no byte completes
    // anything.
    responsesChanged();
}
