#include "ModemLines.h"

#include "ActivityLog.h"
#include "CrossThread.h"
#include "BalanceWiring.h"
#include "DeliveryReports.h"
#include "Inbox.h"
#include "IniFile.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "ModemLine.h"
#include "ModemStatus.h"
#include "PartQuota.h"
#include "ProgramFolder.h"
#include "SendLine.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "StickyNumbers.h"
#include "TmdPduSms.h"

#include <QDateTime>
#include <QPointer>
#include <QThread>

namespace {
const QString kError = QStringLiteral("Error");
}

ModemLines::ModemLines(SmsGateway &gateway)
    : QObject(&gateway)
    , m_gateway(gateway)
    , m_balance(new BalanceWiring(gateway, *this))
    , m_held(std::make_shared<HeldPorts>())
{
}

ModemLines::~ModemLines()
{
    // The lines end before the inbox and the dispatch they hand things to.
    for (ModemLine *line : std::as_const(m_lines)) {
        m_gateway.dispatch()->removeLine(line->name());
        line->shutDown();
    }
    qDeleteAll(m_lines);
}

QString ModemLines::quotaFileName()
{
    return ProgramFolder::path() + QStringLiteral("modemquota.json");
}

QString ModemLines::stickyFileName()
{
    return ProgramFolder::path() + QStringLiteral("stickynumbers.json");
}

void ModemLines::start()
{
    ActivityLog *log = m_gateway.shell()->activityLog();
    Settings *settings = m_gateway.shell()->settings();
    const auto say = [log](const QString &text) { log->AddTocxMemo_Log(text, true, QString(), kError); };
    QStringList refused;
    m_sections = ModemSections::read(IniFile(Settings::iniFileName()), &refused);
    for (const QString &line : std::as_const(refused))
        say(line);

    MessageDispatch *dispatch = m_gateway.dispatch();
    m_quota = std::make_unique<PartQuota>(quotaFileName());
    if (!m_quota->load())
        say(m_quota->errorString());
    dispatch->setQuotaCheck([this](const QString &line) { return m_quota->underLimits(line); });
    connect(dispatch, &MessageDispatch::partCounted, this, [this, say](const OutgoingMessage &m) {
        if (m.line.isEmpty())
            return;
        if (!m_quota->count(m.line, 1))
            say(m_quota->errorString());
    });
    dispatch->setRestSeconds(m_sections.restSeconds);
    if (m_sections.sticky) {
        m_sticky = new StickyNumbers(this);
        if (!m_sticky->load(stickyFileName()))
            say(m_sticky->errorString());
        dispatch->setStickyNumbers(m_sticky);
    }

    // The first modem: the window's, read from the settings as always.
    const ModemSections::Modem first = m_sections.modems.value(0);
    auto *line1 = new ModemLine(m_gateway.modem(), first.name.isEmpty() ? ModemSections::defaultName(1) : first.name,
                                this);
    line1->sendLine()->setNumbers(first.numbers);
    m_gateway.modem()->setExpectedImei(first.imei);
    m_quota->setLimits(line1->name(), first.dailyLimit, first.monthlyLimit);
    m_lines << line1;
    wireLine(line1, first);
    dispatch->addLine(line1->sendLine());
    for (qsizetype i = 1; i < m_sections.modems.size(); ++i) {
        ModemSections::Modem modem = m_sections.modems.at(i);
        modem.newSmsMode = settings->number("newSmsMode");
        startLine(modem);
    }
    // Named among several from their first line on.
    setSuffixes();
    for (ModemLine *line : std::as_const(m_lines)) {
        if (line->ownThread())
            line->open();
    }
    emit linesChanged();
}

ModemLine *ModemLines::startLine(const ModemSections::Modem &modem)
{
    auto *line = new ModemLine(modem, m_gateway.shell()->activityLog(), this);
    line->sendLine()->setNumbers(modem.numbers);
    m_quota->setLimits(modem.name, modem.dailyLimit, modem.monthlyLimit);
    m_lines << line;
    wireLine(line, modem);
    m_gateway.dispatch()->addLine(line->sendLine());
    return line;
}

void ModemLines::wireLine(ModemLine *line, const ModemSections::Modem &modem)
{
    Q_UNUSED(modem);
    ModemControl *control = line->control();
    MessageDispatch *dispatch = m_gateway.dispatch();
    const QString name = line->name();
    connect(line, &ModemLine::factsChanged, this, [this, name] {
        emit lineChanged(name);
        if (m_gateway.modemStatus())
            m_gateway.modemStatus()->linesChanged();
    }, Qt::QueuedConnection);

    // The received messages and reports, under the line's name; kept on the
    // user-interface thread, where the inbox is, before the line deletes
    // its copy in the modem.
    QPointer<SmsGateway> gateway(&m_gateway);
    StickyNumbers *sticky = m_sticky;
    const auto keep = [gateway, sticky, name](bool report, int reference, const QString &phone, const QDateTime &time,
                                             int status, const Inbox::Part &part) {
        if (!gateway)
            return false;
        if (report) {
            gateway->deliveryReports()->reportReceived(reference, phone, time, status, name);
            return true;
        }
        const bool kept = gateway->inbox()->take(part);
        if (kept && sticky)
            sticky->remember(part.number, name);
        return kept;
    };
    const auto handler = [keep, gateway, name](const TmdPduSms &sms) {
        const bool report = sms.Report();
        const Inbox::Part part = report ? Inbox::Part{} : Inbox::partOf(sms, QDateTime::currentDateTimeUtc(), name);
        const int reference = sms.RefId();
        const QString phone = sms.Phone();
        const QDateTime time = sms.DateTime();
        const int status = sms.ReportStatus();
        bool kept = false;
        // Kept on disk before the line deletes the modem's copy: the line
        // waits for the inbox.
        CrossThread::callAndWait(gateway.data(),
                                 [&] { kept = keep(report, reference, phone, time, status, part); });
        return kept;
    };

    CrossThread::call(control, [control, held = m_held, name] { control->imeiPort().setHeld(held, name); });
    if (!line->ownThread()) {
        control->setReceivedHandler(handler);
        // The first modem as a single modem always was: its notices reach
        // the dispatch at once.
        connect(control, &ModemControl::partSent, dispatch,
                [dispatch, name](const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                                 const SentPart &aPart) { dispatch->partConfirmed(name, aMem, idSms, aSms, aPart); },
                Qt::DirectConnection);
        return;
    }
    // A further modem is set up on its own thread: its notices are handed
    // to the dispatch's.
    QPointer<MessageDispatch> to(dispatch);
    QPointer<Shell> shell(m_gateway.shell());
    const QString folder = ProgramFolder::path();
    const bool sessionLog = m_gateway.shell()->settings()->flag("comDebug");
    CrossThread::post(control, [control, to, shell, folder, sessionLog, name, handler] {
        control->setReceivedHandler(handler);
        control->setProgramFolder(folder);
        control->setSessionLog(sessionLog);
        control->setErrorDisplay([shell](const QString &text, bool logged) {
            CrossThread::call(shell.data(), [shell, text, logged] {
                if (shell)
                    shell->showError(text, logged);
            });
        });
        const auto toDispatch = [to](std::function<void(MessageDispatch *)> f) {
            CrossThread::call(to.data(), [to, f] {
                if (to)
                    f(to.data());
            });
        };
        QObject::connect(control, &ModemControl::partSent, control,
                         [toDispatch, name](const QString &aMem, int idSms, const std::optional<SmsContent> &aSms,
                                            const SentPart &aPart) {
                             toDispatch([=](MessageDispatch *d) { d->partConfirmed(name, aMem, idSms, aSms, aPart); });
                         });
        QObject::connect(control, &ModemControl::smsReceived, control,
                         [toDispatch](const QString &aMem, int idSms, const std::optional<SmsContent> &aSms) {
                             toDispatch([=](MessageDispatch *d) { d->mdGsm1SmsReceived(aMem, idSms, aSms); });
                         });
        QObject::connect(control, &ModemControl::ring, control, [toDispatch, name](const QString &s) {
            toDispatch([=](MessageDispatch *d) { d->lineRing(name, s); });
        });
        QObject::connect(control, &ModemControl::gsmError, control, [toDispatch, name](const QString &s) {
            toDispatch([=](MessageDispatch *d) { d->lineGsmError(name, s); });
        });
        QObject::connect(control, &ModemControl::backAfterOutage, control,
                         [toDispatch] { toDispatch([](MessageDispatch *d) { d->CheckUnsentSms(); }); });
    });
}

void ModemLines::setSuffixes()
{
    const bool several = m_lines.size() > 1;
    for (ModemLine *line : std::as_const(m_lines)) {
        const QString suffix = several ? QStringLiteral(" [%1]").arg(line->name()) : QString();
        ModemControl *control = line->control();
        CrossThread::call(control, [control, suffix] { control->setLogSuffix(suffix); });
    }
}

ModemLine *ModemLines::line(const QString &name) const
{
    for (ModemLine *l : m_lines) {
        if (l->name() == name)
            return l;
    }
    return nullptr;
}

QStringList ModemLines::names() const
{
    QStringList out;
    for (ModemLine *l : m_lines)
        out << l->name();
    return out;
}

QPair<int, int> ModemLines::readyCount() const
{
    int ready = 0;
    for (ModemLine *l : m_lines) {
        const ModemControl::State state = l->ownThread() ? l->facts().state : l->control()->state();
        if (state == ModemControl::State::Ready)
            ++ready;
    }
    return {int(m_lines.size()), ready};
}

bool ModemLines::addModem(ModemSections::Modem modem, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    const int index = m_sections.freeIndex();
    if (index == 0)
        return fail(QStringLiteral("модемов уже %1").arg(ModemSections::MaxModems));
    modem.index = index;
    modem.section = ModemSections::sectionName(index);
    if (modem.name.isEmpty())
        modem.name = ModemSections::defaultName(index);
    if (!ModemSections::validName(modem.name))
        return fail(QStringLiteral("имя модема — это буквы, цифры, «-» и «_»"));
    for (const QString &taken : names()) {
        if (taken.compare(modem.name, Qt::CaseInsensitive) == 0)
            return fail(QStringLiteral("имя %1 уже занято").arg(modem.name));
    }
    IniFile ini(Settings::iniFileName());
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ModemSections::write(ini, modem))
        return fail(ini.errorString());
    modem.newSmsMode = m_gateway.shell()->settings()->number("newSmsMode");
    m_sections.modems << modem;
    ModemLine *line = startLine(modem);
    setSuffixes();
    line->open();
    m_gateway.shell()->activityLog()->AddTocxMemo_Log(
        QStringLiteral("Модем %1 добавлен (раздел [%2]).").arg(modem.name, modem.section), true, QString(),
        QStringLiteral("Info"));
    emit linesChanged();
    return true;
}

bool ModemLines::removeModem(const QString &name, QString *why)
{
    const auto fail = [why](const QString &text) {
        if (why)
            *why = text;
        return false;
    };
    ModemLine *line = this->line(name);
    if (!line)
        return fail(QStringLiteral("нет модема %1").arg(name));
    if (!line->ownThread())
        return fail(QStringLiteral("первый модем не удаляется"));
    const auto it = std::find_if(m_sections.modems.begin(), m_sections.modems.end(),
                                 [&](const ModemSections::Modem &m) { return m.name == name; });
    if (it != m_sections.modems.end()) {
        IniFile ini(Settings::iniFileName());
        ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        if (!ini.removeSection(it->section))
            return fail(ini.errorString());
        m_sections.modems.erase(it);
    }
    // Its waiting messages go through the others; the one in hand ends
    // there first.
    m_gateway.dispatch()->removeLine(name);
    m_lines.removeAll(line);
    line->shutDown();
    delete line;
    m_held->clear(name);
    setSuffixes();
    m_gateway.shell()->activityLog()->AddTocxMemo_Log(QStringLiteral("Модем %1 удален.").arg(name), true, QString(),
                                                      QStringLiteral("Info"));
    emit linesChanged();
    m_gateway.dispatch()->wake();
    return true;
}

bool ModemLines::changeModem(ModemSections::Modem modem, QString *why)
{
    const auto it = std::find_if(m_sections.modems.begin(), m_sections.modems.end(),
                                 [&](const ModemSections::Modem &m) { return m.index == modem.index; });
    ModemLine *line = it != m_sections.modems.end() ? this->line(it->name) : nullptr;
    if (!line || !line->ownThread()) {
        if (why)
            *why = QStringLiteral("нет модема %1").arg(modem.name);
        return false;
    }
    modem.section = it->section;
    modem.name = it->name;
    IniFile ini(Settings::iniFileName());
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!ModemSections::write(ini, modem)) {
        if (why)
            *why = ini.errorString();
        return false;
    }
    modem.newSmsMode = m_gateway.shell()->settings()->number("newSmsMode");
    *it = modem;
    line->setConfig(modem);
    emit lineChanged(modem.name);
    return true;
}
