#include "ModemPageLogic.h"

#include "ActivityLog.h"
#include "MessageDispatch.h"
#include "ModemControl.h"
#include "PartLimit.h"

#include <algorithm>

namespace {
const QString kError = QStringLiteral("Error");
} // namespace

ModemPageLogic::ModemPageLogic(ModemControl *line, MessageDispatch *dispatch, ActivityLog *log,
                               ErrorDisplay showError, QObject *parent)
    : QObject(parent)
    , m_line(line)
    , m_dispatch(dispatch)
    , m_log(log)
    , m_showError(std::move(showError))
{
    m_driverCaptions = line->driverCaptions();
    connect(line, &ModemControl::initialised, this, &ModemPageLogic::fillInfo);
    // The SIM's ICCID is read just after.
    connect(line, &ModemControl::identityRead, this, &ModemPageLogic::fillInfo);
}

void ModemPageLogic::ReloadDriveList()
{
    m_driverCaptions = m_line ? m_line->driverCaptions() : QStringList();
    if (m_line)
        m_line->setSelectedDriver(-1);
    emit driversChanged(m_driverCaptions);
}

QStringList ModemPageLogic::driverCaptions() const
{
    return m_driverCaptions;
}

void ModemPageLogic::cxButton_LoadDriversClick(const QString &filePath)
{
    if (!m_line)
        return;
    if (!filePath.isEmpty() && !m_line->loadDrivers(filePath)) {
        if (m_showError)
            m_showError(m_line->errorString());
        return;
    }
    ReloadDriveList();
}

void ModemPageLogic::cxButton_ClearDriverClick()
{
    if (!m_line)
        return;
    m_line->clearDrivers();
    ReloadDriveList();
}

void ModemPageLogic::AddInfo(const QString &sCapt, const QString &sVal)
{
    if (sVal.trimmed().isEmpty())
        return;
    m_info.append({sCapt, sVal});
    emit infoChanged();
}

QList<QPair<QString, QString>> ModemPageLogic::info() const
{
    return m_info;
}

void ModemPageLogic::fillInfo()
{
    m_info.clear();
    emit infoChanged();
    const ModemControl::Identity identity = m_line->identity();
    AddInfo(QStringLiteral("Производитель"), identity.manufacturer);
    AddInfo(QStringLiteral("Устройство"), identity.name);
    AddInfo(QStringLiteral("Версия"), identity.version);
    AddInfo(QStringLiteral("IMEI"), identity.imei);
    AddInfo(QStringLiteral("ICCID"), identity.iccid);
    AddInfo(QStringLiteral("Драйвер"), m_line->driverCaption());
}

void ModemPageLogic::InterprComand(const QString &Comanda)
{
    if (Comanda == QLatin1String("EnableLog")) {
        if (m_line)
            m_line->setSessionLog(true);
        m_log->AddTocxMemo_Log(QStringLiteral("Log файл включен."), true, QString(), kError);
    } else if (Comanda == QLatin1String("DisableLog")) {
        if (m_line)
            m_line->setSessionLog(false);
        m_log->AddTocxMemo_Log(QStringLiteral("Log файл вsключен."), true, QString(), kError);
    } else {
        m_log->AddTocxMemo_Log(QStringLiteral("Неверная команда. Отмена действия."), true, QString(), kError);
    }
}

void ModemPageLogic::cxButton_SendTestSMSClick(const QString &nomer, const std::function<int()> &count,
                                               const QStringList &memoLines, const QString &modem)
{
    if (!m_dispatch)
        return;
    const QString body = commaText(memoLines);
    QList<OutgoingMessage> batch;
    for (int i = 1; i <= count(); ++i) {
        OutgoingMessage m;
        m.origin = OutgoingMessage::Origin::Test;
        m.number = nomer;
        m.modem = modem;
        m.text = QString::number(i) + QLatin1Char('/') + body;
        if (!PartLimit::fits(m.text)) {
            m_log->AddTocxMemo_Log(QStringLiteral("Сообщение слишком длинное (больше %1 частей). Отмена действия.")
                                       .arg(PartLimit::MaxParts),
                                   true, nomer, kError);
            break;
        }
        batch.append(m);
    }
    m_dispatch->submit(batch);
}

QString ModemPageLogic::commaText(const QStringList &lines)
{
    if (lines.isEmpty())
        return QString();
    // An empty line is quoted only when it is the only one: otherwise the
    // commas around it already show it, and "" would reach the message.
    if (lines.size() == 1 && lines.constFirst().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &line : lines) {
        const bool quote = std::any_of(line.cbegin(), line.cend(), [](QChar c) {
                               return c.unicode() <= 0x20 || c == u',' || c == u'"';
                           });
        if (quote) {
            QString q = line;
            q.replace(QLatin1Char('"'), QStringLiteral("\"\""));
            parts << QLatin1Char('"') + q + QLatin1Char('"');
        } else {
            parts << line;
        }
    }
    return parts.join(QLatin1Char(','));
}
