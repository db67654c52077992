/*
 * Turns the byte stream of the modem into replies and sends command lines whose success those
 * replies decide. Received bytes collect in fReply until a pattern of the current driver
 * completes; the reply is then judged against the expected kind, copied to fReplyLast, and
 * hReplyEvent wakes whoever waits for it. Lines go out one at a time with a wait after each, or
 * from a queue in which each accepted reply sends the next line. Sending and queue changes run
 * through the session gate. CmdSend sets the waiting state and expects OK, so a caller that wants
 * another kind or state must set it after the call.
 */
#include "TmdCustomATProcessor.h"

#include "AnsiCodePage.h"
#include "TmdComm.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Blanks and control characters at both ends of a reply go.
QByteArray trimReply(const QByteArray &s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    // Compared as unsigned: where char is signed, bytes from 0x80 up are negative and would pass
    // for blanks. A reply of nothing but blanks ends with b equal to e and gives an empty result.
    while (b < e && static_cast<unsigned char>(s.at(b)) <= ' ')
        ++b;
    while (e > b && static_cast<unsigned char>(s.at(e - 1)) <= ' ')
        --e;
    return s.mid(b, e - b);
}

QString replaceAll(QString s, QLatin1String from, const QString &to)
{
    return s.replace(from, to, Qt::CaseInsensitive);
}

} // namespace

TmdCustomATProcessor::TmdCustomATProcessor(QObject *parent)
    : TmdCustomDataProcessor(parent)
    , fReply(std::make_unique<TATReply>(this))
    , fReplyLast(std::make_unique<TATReply>(this))
    , fDefaultDriver(std::make_unique<TmdCustomATDriver>())
    , fGate(new SessionGate(this))
{
    // The state alone is not enough: DoMediumClosed leaves fATState as it was, so without the link
    // test a line cut off by a closed port would still count as busy.
    fGate->setLineBusyTest([this] { return fATState != atIdle && IsLinkOpen(); });
    // Loaded and selected before any byte can arrive, because matching goes through the current
    // driver without a null check.
    fDefaultDriver->LoadFromString(DefaultDriverText());
    fCurrentDriver = fDefaultDriver.get();
    fDriverIndex = -1;
    setLogPrefix(QStringLiteral("mdAT: "));
}

TmdCustomATProcessor::~TmdCustomATProcessor()
{
    // The busy test given to the gate reads this object's state, so the gate is shut down while
    // the members still exist.
    fGate->shutDown();
    // Moved off the list before its drivers are destroyed, so that the pointer does not dangle.
    fCurrentDriver = fDefaultDriver.get();
    fDrivers.clear();
}

// Two final results are enough to end a plain command with success or failure. There are no
// command lines here, so with this driver DriverCmdExecute finds nothing to run and answers false.
QByteArray TmdCustomATProcessor::DefaultDriverText()
{
    return QByteArrayLiteral("HKR, Responses, \"<cr><lf>OK<cr><lf>\", 1, 00, 00\r\n"
                             "HKR, Responses, \"<cr><lf>ERROR<cr><lf>\", 1, 03, 00\r\n");
}

// ---- macros ----

QString TmdCustomATProcessor::CmdExpandMacros(const QString &aText, const TMacroValues &aValues)
{
    QString s = aText;
    s = replaceAll(s, QLatin1String("<cr>"), QStringLiteral("\r"));
    s = replaceAll(s, QLatin1String("<lf>"), QStringLiteral("\n"));
    s = replaceAll(s, QLatin1String("<#26>"), QString(QChar(26)));
    s = replaceAll(s, QLatin1String("<q>"), QStringLiteral("\""));
    s = replaceAll(s, QLatin1String("<sem>"), QStringLiteral(";"));
    // MacroValues() stands in front of aValues and the first matching entry is taken, so it wins
    // when both hold the same placeholder. The fixed tokens are already replaced by now, so a
    // "<cr>" inside a value stays as text.
    return ReplacePlaceholders(s, MacroValues() + aValues);
}

// Goes through the text once, from left to right, and does not look again at what it inserts. With
// <a> standing for "<b>" and <b> for "1", "AT<a>" becomes "AT<b>", not "AT1". A placeholder is
// looked for just where the text has "<", so it must begin with that character.
QString TmdCustomATProcessor::ReplacePlaceholders(const QString &aText, const TMacroValues &aValues)
{
    if (aValues.isEmpty())
        return aText;
    QString out;
    out.reserve(aText.size());
    for (qsizetype i = 0; i < aText.size();) {
        bool replaced = false;
        if (aText.at(i) == u'<') {
            const QStringView rest = QStringView(aText).mid(i);
            for (const auto &[placeholder, value] : aValues) {
                if (rest.startsWith(placeholder, Qt::CaseInsensitive)) {
                    out += value;
                    i += placeholder.size();
                    replaced = true;
                    break;
                }
            }
        }
        // A "<" that begins no known placeholder is ordinary text and is copied.
        if (!replaced)
            out += aText.at(i++);
    }
    return out;
}

// The reverse of the fixed tokens in CmdExpandMacros: CR LF OK CR LF becomes "<cr><lf>OK<cr><lf>".
// DriverCmdExecute keeps cached replies in this form and expands them again before matching.
QString TmdCustomATProcessor::CmdCollapseMacros(const QString &aText)
{
    QString s = aText;
    s.replace(u'\r', QLatin1String("<cr>"));
    s.replace(u'\n', QLatin1String("<lf>"));
    s.replace(QChar(26), QLatin1String("<#26>"));
    s.replace(u'"', QLatin1String("<q>"));
    s.replace(u';', QLatin1String("<sem>"));
    return s;
}

// ---- drivers ----

void TmdCustomATProcessor::selectDriver(TmdCustomATDriver *aDriver)
{
    // Null means the built-in driver, so there is a current driver after every call.
    fCurrentDriver = aDriver ? aDriver : fDefaultDriver.get();
    // A partial match left from the stream of another driver means nothing
    // to this one.
    fCurrentDriver->ResponsesResetState();
}

bool TmdCustomATProcessor::setDriverIndex(int aIndex)
{
    // With two drivers, 0 and 1 are accepted and 2 is refused, leaving the selection as it was.
    // Any negative index selects the built-in driver and is stored as -1.
    if (aIndex >= DriverCount()) {
        fErrorString = QStringLiteral("Driver index %1 out of range (%2 drivers)").arg(aIndex).arg(DriverCount());
        return false;
    }
    fDriverIndex = aIndex < 0 ? -1 : aIndex;
    selectDriver(aIndex < 0 ? nullptr : fDrivers.at(size_t(aIndex)).get());
    return true;
}

int TmdCustomATProcessor::CommandIdOf(const TATCommand *aCommand)
{
    Q_UNUSED(aCommand);
    return 0;
}

TmdCustomATDriver *TmdCustomATProcessor::AddDriverFromString(const QString &aCaption, const QByteArray &aText)
{
    return AddDriverFromText(aCaption, AnsiCodePage::toUnicode(aText));
}

TmdCustomATDriver *TmdCustomATProcessor::AddDriverFromText(const QString &aCaption, const QString &aText)
{
    auto driver = std::make_unique<TmdCustomATDriver>();
    driver->setCaption(aCaption);
    // The answer is not checked here: the driver joins the list even when loading failed, and its
    // errorString() tells the caller, as AddDriverFromFile uses it.
    driver->LoadFromText(aText);
    // The list owns the driver. The plain pointer stays valid while the list grows, until the
    // driver is removed or the list is cleared.
    TmdCustomATDriver *d = driver.get();
    fDrivers.push_back(std::move(driver));
    for (int i = 0; i < d->CommandCount(); ++i)
        d->Commands(i)->idCmd = CommandIdOf(d->Commands(i));
    for (int i = 0; i < d->SettingCount(); ++i)
        d->Settings(i)->idCmd = CommandIdOf(d->Settings(i));
    // Final results first, ERROR before OK, and RINGING at the very front
    // (see the pattern priority in IsResponse): OK goes to position 3, behind
    // the patterns a driver lists first.
    constexpr int kOkPosition = 3;
    // Positions count from 0, so a driver with three patterns or fewer is left as it is by this
    // step. With five and OK last, OK moves in front of the fourth.
    d->ResponsesPromote(rkOk, kOkPosition);
    d->ResponsesPromote(rkRinging, 0);
    return d;
}

TmdCustomATDriver *TmdCustomATProcessor::AddDriverFromFile(const QString &aCaption, const QString &aFilePath)
{
    QByteArray bytes;
    if (!TmdCustomATDriver::ReadFile(aFilePath, bytes, fErrorString))
        return nullptr;
    QString text;
    AnsiCodePage::decode(bytes, &text);
    const QString caption = aCaption.isEmpty() ? QFileInfo(aFilePath).fileName() : aCaption;
    TmdCustomATDriver *driver = AddDriverFromText(caption, text);
    if (!driver->errorString().isEmpty()) {
        // A file past the include limit is refused whole, not kept in part.
        fErrorString = QStringLiteral("Driver file \"%1\": %2").arg(aFilePath, driver->errorString());
        // The driver's error text had to be copied before this destroys it. It is the last in the
        // list and was not selected, so no current driver is lost.
        fDrivers.pop_back();
        return nullptr;
    }
    return driver;
}

void TmdCustomATProcessor::DriversClearAll()
{
    fDriverIndex = -1;
    // Selecting the built-in driver comes before the clearing; the other way round, resetting its
    // patterns would follow a current driver that no longer exists.
    selectDriver(nullptr);
    fDrivers.clear();
}

// ---- receiving ----

void TmdCustomATProcessor::DoProcessing(const char *Data, int Len, int &R)
{
    R = Len;
    if (Active() && Len > 0) {
        fRxPending.append(Data, Len);
        // A reply being dispatched keeps handed-over work out.
        fGate->hold();
        // Buffer and position are members so that a nested feed carries on where this one stopped.
        // Say "ABCD" is being fed and the handler of B waits while "EF" arrives: the nested call
        // handles C, D, E and F in order and empties the buffer, and this loop then ends.
        while (fRxPos < fRxPending.size()) {
            // Copied, and the position moved on, before the byte is handled: a nested feed may
            // reallocate or clear the buffer, and must not see this byte again.
            const char ch = fRxPending.at(fRxPos++);
            ProcessChar(ch);
        }
        // Everything is handled here, a nested feed included (the feed it
        // returns to finds nothing left), so the buffer goes at every level:
        // a handler that waits long while bytes keep coming must not keep
        // them all.
        fRxPending.clear();
        fRxPos = 0;
        fGate->release();
    }
    // The base class reports its own count here, so that it does not overwrite R, which has
    // already accepted all the bytes.
    int chained = 0;
    TmdCustomDataProcessor::DoProcessing(Data, Len, chained);
}

bool TmdCustomATProcessor::ProcessChar(char Ch)
{
    if (!ReplyAddChar(Ch))
        return false;
    // An ERROR with no line in hand answers nothing; it goes to DoReply, which ignores it in the
    // idle state.
    if (fATState != atIdle && IsReplyError(fReply.get()))
        DoError();
    else
        DoReply(fReply.get());
    // Also drops a reply that DoReply passed over, so the next one starts with an empty buffer.
    ReplyClear();
    // The match stopped the time-out; a line still waiting for its final
    // result gets what is left of it, never more, never none.
    if (fATState != atIdle && IsLinkOpen()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            fLineDeadline - std::chrono::steady_clock::now());
        // Zero would stop the timer, hence at least 1. With a limit of 5000 ms, a notice that
        // arrives after 2000 ms leaves 3000, and one past the limit leaves 1.
        TimeoutStart(quint32(std::max<qint64>(1, left.count())));
    }
    return true;
}

bool TmdCustomATProcessor::ReplyAddChar(char Ch)
{
    // Every byte goes to the matcher, even one too many to keep, so the end of an oversized reply
    // is still recognised.
    const int n = Driver()->IsResponse(Ch);
    if (fReply->sData.size() < kMaxReplyBytes) {
        fReply->sData.append(Ch);
    } else if (fReplyDiscarded++ == 0) {
        Log(dlSimple, QStringLiteral("More than %1 bytes received without the end of a reply: the rest is discarded").arg(kMaxReplyBytes));
    }
    if (n < 0)
        return false;
    if (fReplyDiscarded > 0) {
        // The pattern that ends the reply went with the discarded bytes: the
        // reply keeps its head and ends with it, as any reply does.
        const QByteArray &pattern = Driver()->Responses(n)->fStr;
        // Makes room for the pattern within the limit: for CR LF OK CR LF the last six kept bytes
        // give way.
        fReply->sData.truncate(qMax<qsizetype>(0, kMaxReplyBytes - pattern.size()));
        fReply->sData.append(pattern);
    }
    fReply->idResponse = n;
    fReply->flReady = true;
    // For CR LF "+CSQ: 17,0" CR LF followed by CR LF OK CR LF, 20 bytes less the pattern's 6 leave
    // 14, which trim to "+CSQ: 17,0".
    const qsizetype useful = fReply->sData.size() - Driver()->Responses(n)->fLen;
    fReply->sDataUseful = trimReply(fReply->sData.left(qMax<qsizetype>(useful, 0)));
    // QueueNext has already moved fCommandIndex past the line it sent, so the line being answered
    // is one before it.
    fReply->idDriverCmd = (fCommandIndex > 0 && fCommandIndex <= slCommandObjects.size())
        ? slCommandObjects.at(fCommandIndex - 1)
        : -1;
    TimeoutStart(0);
    return true;
}

// Runs a stored reply through the patterns as if it had been received, up to the first match.
// Without a match fReplyLast still gets the text, but with idResponse -1, which IsReplyError takes
// for an error.
bool TmdCustomATProcessor::ReplyProcessString(const QString &aText)
{
    ReplyClear();
    const QByteArray bytes = AnsiCodePage::fromUnicode(aText);
    fReply->sData = bytes;
    bool matched = false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const int n = Driver()->IsResponse(bytes.at(i));
        if (n < 0)
            continue;
        fReply->idResponse = n;
        fReply->flReady = true;
        const qsizetype useful = i + 1 - Driver()->Responses(n)->fLen;
        fReply->sDataUseful = trimReply(bytes.left(qMax<qsizetype>(useful, 0)));
        fReply->idDriverCmd = (fCommandIndex > 0 && fCommandIndex <= slCommandObjects.size())
            ? slCommandObjects.at(fCommandIndex - 1)
            : -1;
        TimeoutStart(0);
        matched = true;
        break;
    }
    fReplyLast->Assign(fReply.get());
    ReplyClear();
    return matched;
}

void TmdCustomATProcessor::ReplyClear()
{
    fReply->Clear();
    fReplyDiscarded = 0;
}

qsizetype TmdCustomATProcessor::ReceiveBufferSize() const
{
    // Counts capacity rather than size, since a buffer that was emptied may still hold its memory.
    return fReply->sData.capacity() + fReply->sDataUseful.capacity() + fReplyLast->sData.capacity()
        + fReplyLast->sDataUseful.capacity() + fRxPending.capacity();
}

bool TmdCustomATProcessor::IsReplyError(const TATReply *aReply)
{
    if (!aReply || aReply->idResponse < 0 || aReply->idResponse >= Driver()->ResponseCount())
        return true;
    return Driver()->Responses(aReply->idResponse)->Tag == rkError;
}

void TmdCustomATProcessor::DoReply(TATReply *aReply)
{
    if (fATState == atIdle || !aReply || aReply->idResponse < 0
        || aReply->idResponse >= Driver()->ResponseCount())
        return;
    // A line that waits for OK is not ended by a +CMTI notice of kind 104; it goes on waiting with
    // the time it has left.
    if (Driver()->Responses(aReply->idResponse)->Tag != fExpectedReplyID)
        return;
    if (fATState == atWaitReply)
        DoReplyOK();
    else if (fATState == atQWaitReply)
        QueueNext();
}

bool TmdCustomATProcessor::DoReplyOK()
{
    // Paces command sequences: some modems take a moment after a final
    // result before they accept the next command.
    if (fReplyPause > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(fReplyPause));
    Log(dlDetail, QStringLiteral("OK Returned !!! %1").arg(AnsiCodePage::toUnicode(fReply->sData)));
    // The reply is in place and the state idle before the event is set, because a waiter on
    // another thread may read both at once.
    fReplyLast->Assign(fReply.get());
    ReplyClear();
    fATState = atIdle;
    hReplyEvent.set();
    return true;
}

// Sets the same event as a success, so WaitForReply answers true for an ERROR too; callers tell
// them apart with IsReplyError on fReplyLast. A running queue stops here: its next line is not
// sent and queueFinished is not emitted.
void TmdCustomATProcessor::DoError()
{
    Log(dlDetail, QStringLiteral("ERROR Returned !!! %1").arg(AnsiCodePage::toUnicode(fReply->sData)));
    fReplyLast->Assign(fReply.get());
    ReplyClear();
    fATState = atIdle;
    hReplyEvent.set();
}

void TmdCustomATProcessor::DoTimeout()
{
    TimeoutStart(0);
    // Noted now because the state is reset before the signal, which goes out last so that its
    // receivers find the line idle.
    const bool lineInHand = fATState != atIdle;
    Log(dlDetail, QStringLiteral("Timeout!!! %1 ms \"%2\"").arg(TimeOut()).arg(AnsiCodePage::toUnicode(fReply->sData)));
    ReplyClear();
    fATState = atIdle;
    // Must be set before the event: WaitForReply reads it on waking to tell a time-out from a
    // reply.
    flReplyTimedOut.store(true);
    hReplyEvent.set();
    fGate->kick();
    if (lineInHand)
        emit lineTimedOut(fLineInHand, TimeOut());
}

void TmdCustomATProcessor::DoMediumClosed()
{
    TimeoutStart(0);
    TmdCustomDataProcessor::DoMediumClosed();
    // With the link closed the busy test no longer holds, so the gate is prompted to look again.
    fGate->kick();
}

// ---- sending and waiting ----

namespace {

// The text with every stand-alone occurrence of aSecret masked.
QString masked(const QString &aText, const QString &aSecret)
{
    if (aSecret.isEmpty() || !aText.contains(aSecret))
        return aText;
    // With the secret 1234, the text AT+CPIN="1234" is masked while 91234 is left alone. The
    // secret is escaped because it may contain characters that mean something in a pattern.
    const QRegularExpression alone(
        QStringLiteral("(?<![0-9A-Za-z])%1(?![0-9A-Za-z])").arg(QRegularExpression::escape(aSecret)));
    QString out = aText;
    return out.replace(alone, QStringLiteral("****"));
}

} // namespace

void TmdCustomATProcessor::CmdSend(const QByteArray &aCmd)
{
    fGate->call<bool>([&] {
        if (aCmd.isEmpty() || !IsLinkOpen())
            return false;
        // Reset before the bytes go out; otherwise the result of an earlier line could end the
        // wait for this one.
        hReplyEvent.reset();
        flReplyTimedOut.store(false);
        // Ctrl-Z (0x1a) ends a message body, so its presence tells a PDU from a command line.
        if (aCmd.contains('\x1a'))
            emit messageBodySent();
        DoDataSend(aCmd.constData(), int(aCmd.size()));
        // The secret travels in the code page, as the line does.
        const QString shown =
            masked(AnsiCodePage::toUnicode(aCmd), AnsiCodePage::toUnicode(AnsiCodePage::fromUnicode(fLogSecret)));
        Log(dlDebug, QStringLiteral("send:") + shown);
        fLineInHand = aCmd.contains('\x1a') ? QStringLiteral("PDU") : shown.trimmed();
        // Kept beside the timer, which every matched pattern stops; ProcessChar works out the
        // remaining time from it.
        fLineDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(TimeOut());
        TimeoutStart(TimeOut());
        fATState = atWaitReply;
        SetExpectedReply(0);
        ReplyClear();
        return true;
    });
}

bool TmdCustomATProcessor::CmdSendAndWait(const QByteArray &aCmd)
{
    return fGate->call<bool>([&] {
        CmdSend(aCmd);
        // True means that a final reply came, ERROR included. After a time-out the last reply is
        // cleared, so an older one is not taken for the answer.
        const bool ok = WaitForReply(nullptr, 0);
        if (!ok)
            fReplyLast->Clear();
        return ok;
    });
}

QString TmdCustomATProcessor::CmdSendAndWaitResult(const QByteArray &sAT)
{
    return fGate->call<QString>([&] {
        if (!CmdSendAndWait(sAT))
            return QString();
        return AnsiCodePage::toUnicode(fReplyLast->sData);
    });
}

bool TmdCustomATProcessor::WaitForReply(TmdEvent *aHandle, quint32 aTimeOut)
{
    TmdEvent *event = aHandle ? aHandle : &hReplyEvent;
    const bool onReplyEvent = event == &hReplyEvent;
    const auto timeout = std::chrono::milliseconds(aTimeOut ? aTimeOut : TimeOut());
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const bool ownThread = fGate->onOwnerThread();
    // A time-out sets hReplyEvent as well, so the flag decides whether it counts as an answer. For
    // an event passed in by the caller, being set is enough.
    const auto answer = [&] { return !(onReplyEvent && flReplyTimedOut.load()); };

    std::optional<SessionGate::WaitScope> waiting;
    if (ownThread)
        waiting.emplace(fGate);
    bool result = false;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline || !IsLinkOpen())
            break;
        // The conversion cuts off fractions, so 0.4 ms would become 0 and the loop would spin
        // without waiting; the extra millisecond prevents that.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now) + 1ms;
        // Slices of at most 50 ms let the loop notice a link that closes during the wait.
        const auto slice = std::min<std::chrono::milliseconds>(50ms, left);
        if (ownThread) {
            if (event->wait(0ms)) {
                result = answer();
                break;
            }
            // The reply arrives on this very thread, so a blocking wait would hold up the bytes it
            // waits for.
            fGate->pump(slice);
            // Bytes that arrived while a reception handler further up the
            // stack is running are not announced again; collect them here.
            if (TmdComm *device = Device())
                device->PollReceived();
            if (event->wait(0ms)) {
                result = answer();
                break;
            }
        } else if (event->wait(slice)) {
            result = answer();
            break;
        }
    }
    waiting.reset();
    if (ownThread) {
        // The wait and the reply time-out run out together; let the time-out
        // have its say (log line, idle state) rather than leave it to fire
        // after the caller has moved on.
        if (!result && onReplyEvent && aTimeOut == 0 && fATState != atIdle && IsLinkOpen()
            && !hReplyEvent.isSet())
            DoTimeout();
    }
    return result;
}

void TmdCustomATProcessor::SetExpectedReply(int aKind)
{
    fExpectedReplyID = aKind;
    // Changes the order of the patterns, and idResponse is a position in that order: judge a reply
    // before the next call of this.
    Driver()->ResponsesPromote(aKind, 1);
}

bool TmdCustomATProcessor::DriverCmdExecute(int aCmdId)
{
    return fGate->call<bool>([&] {
        if (!IsLinkOpen())
            return false;
        // Stays false when the driver has no line for this command.
        bool result = false;
        for (int line = 1;; ++line) {
            const int c = Driver()->IndexOfCommand(aCmdId, line);
            if (!IsLinkOpen() || c < 0)
                return result;
            const TATCommand *command = Driver()->Commands(c);
            const QString text = command->fCommand;
            const int expected = command->idExpectedReply;
            Log(dlDetail, QStringLiteral("cmd: ") + text);
            // Cached replies are looked up by the driver's text before macros are expanded,
            // ignoring case.
            qsizetype cached = -1;
            if (fCashReply) {
                for (qsizetype i = 0; i < slCashCommands.size(); ++i) {
                    if (slCashCommands.at(i).compare(text, Qt::CaseInsensitive) == 0) {
                        cached = i;
                        break;
                    }
                }
            }
            if (cached < 0)
                CmdSend(AnsiCodePage::fromUnicode(CmdExpandMacros(text)));
            else
                ReplyClear();
            // After CmdSend, which has just set the expected kind back to 0.
            SetExpectedReply(expected);
            bool ok = false;
            if (cached < 0) {
                ok = WaitForReply(nullptr, 0);
            } else {
                ReplyProcessString(CmdExpandMacros(slCashReplies.at(cached)));
                ok = true;
            }
            if (ok) {
                // The line did not come from the queue, so the index taken from the queue in
                // ReplyAddChar does not apply to it.
                fReplyLast->idDriverCmd = c;
                ok = !IsReplyError(fReplyLast.get());
            } else {
                fReplyLast->Clear();
            }
            // An ERROR reply is cached too and fails again from the cache. After a time-out the
            // data is empty and nothing is stored.
            if (fCashReply && cached < 0 && !fReplyLast->sData.isEmpty()) {
                slCashCommands.append(text);
                slCashReplies.append(CmdCollapseMacros(AnsiCodePage::toUnicode(fReplyLast->sData)));
            }
            result = ok;
            if (!ok)
                return false;
        }
    });
}

bool TmdCustomATProcessor::DriverCmdSend(int aCmdId)
{
    // Does not wait for replies: true means that at least one line was found and handed to
    // CmdSend, not that the modem accepted it.
    return fGate->call<bool>([&] {
        bool sent = false;
        for (int line = 1;; ++line) {
            const int c = Driver()->IndexOfCommand(aCmdId, line);
            if (c < 0 || !IsLinkOpen())
                break;
            CmdSend(AnsiCodePage::fromUnicode(CmdExpandMacros(Driver()->Commands(c)->fCommand)));
            sent = true;
        }
        return sent;
    });
}

void TmdCustomATProcessor::DriverCmdQueue(int aCmdId, const TMacroValues &aValues)
{
    fGate->call<bool>([&] {
        for (int line = 1;; ++line) {
            const int c = Driver()->IndexOfCommand(aCmdId, line);
            if (c < 0)
                break;
            // Macros are expanded now, with the values of this moment, not when the line is sent.
            // Both lists must grow together, as they share one index.
            slCommands.append(CmdExpandMacros(Driver()->Commands(c)->fCommand, aValues));
            slCommandObjects.append(c);
        }
        return true;
    });
}

void TmdCustomATProcessor::DriverCmdQueueNext(int aCmdId)
{
    fGate->call<bool>([&] {
        int at = fCommandIndex;
        const int current = fCommandIndex - 1;
        if (current >= 0 && current < slCommandObjects.size()) {
            const int object = slCommandObjects.at(current);
            if (object >= 0 && object < Driver()->CommandCount() && Driver()->Commands(object)->idExpectedReply == rkPrompt)
                ++at;
        }
        // After QueueClear the index is -1, which becomes 0 here.
        at = qBound(0, at, int(slCommands.size()));
        for (int line = 1;; ++line) {
            const int c = Driver()->IndexOfCommand(aCmdId, line);
            if (c < 0)
                break;
            slCommands.insert(at, CmdExpandMacros(Driver()->Commands(c)->fCommand));
            slCommandObjects.insert(at, c);
            ++at;
        }
        return true;
    });
}

void TmdCustomATProcessor::QueueAdd(const QString &aText)
{
    fGate->call<bool>([&] {
        slCommands.append(aText);
        // No driver line belongs to this text, so QueueNext expects a plain OK for it.
        slCommandObjects.append(-1);
        return true;
    });
}

void TmdCustomATProcessor::QueueClear()
{
    fGate->call<bool>([&] {
        slCommands.clear();
        slCommandObjects.clear();
        fCommandIndex = -1;
        return true;
    });
}

void TmdCustomATProcessor::QueueStart()
{
    fGate->call<bool>([&] {
        // Index 0 tells QueueNext that no reply has to be closed first. An empty queue finishes at
        // once.
        fCommandIndex = 0;
        QueueNext();
        return true;
    });
}

void TmdCustomATProcessor::QueueAbort()
{
    // Ends without queueFinished. A late answer to the line already sent finds the idle state and
    // is ignored.
    QueueClear();
    TimeoutStart(0);
    fATState = atIdle;
}

void TmdCustomATProcessor::QueueNext()
{
    const int count = int(slCommands.size());
    if (fCommandIndex > 0 && fCommandIndex <= count) {
        // A false answer would send the same line again: index 2 goes back to 1, the line just
        // answered. As written here, DoReplyOK answers true.
        if (!DoReplyOK())
            --fCommandIndex;
    }
    // After the last of two lines the index is 2 and the queue is finished; a closed link ends it
    // the same way.
    if (fCommandIndex >= 0 && fCommandIndex < count && IsLinkOpen()) {
        CmdSend(AnsiCodePage::fromUnicode(slCommands.at(fCommandIndex)));
        const int object = slCommandObjects.at(fCommandIndex);
        int expected = 0;
        if (object >= 0 && object < Driver()->CommandCount())
            expected = Driver()->Commands(object)->idExpectedReply;
        SetExpectedReply(expected);
        // CmdSend left the state at atWaitReply, with which the reply would end the line but not
        // send the next.
        fATState = atQWaitReply;
        ++fCommandIndex;
    } else {
        fATState = atIdle;
        DoQueueFinished();
    }
}

void TmdCustomATProcessor::DoQueueFinished()
{
    Log(dlDetail, QStringLiteral("Queue finished"));
    emit queueFinished();
}

void TmdCustomATProcessor::SetCashReply(bool aOn)
{
    // Switching either way empties the cache, so calling it again with true also discards the
    // replies kept so far.
    slCashCommands.clear();
    slCashReplies.clear();
    fCashReply = aOn;
}
