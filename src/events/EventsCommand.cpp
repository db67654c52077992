#include "EventsCommand.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTimer>

EventsCommand::EventsCommand(QObject *parent)
    : QObject(parent)
{
}

QStringList EventsCommand::split(const QString &command)
{
    QStringList parts = QProcess::splitCommand(command);
    if (!parts.isEmpty() && parts.constFirst().isEmpty())
        parts.clear();
    return parts;
}

void EventsCommand::setCommand(const QStringList &programAndArguments)
{
    m_command = programAndArguments;
}

void EventsCommand::deliver(const EventsQueue::Event &event, EventsQueue::Done done)
{
    if (m_command.isEmpty()) {
        done(EventsQueue::Outcome::Retry, QStringLiteral("команда не задана"));
        return;
    }
    auto *process = new QProcess(this);
    process->setProgram(m_command.constFirst());
    process->setArguments(m_command.mid(1));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PELICAR_EVENT_ID"), event.id);
    environment.insert(QStringLiteral("PELICAR_EVENT"),
                       QJsonDocument::fromJson(event.body).object().value(QLatin1String("event")).toString());
    process->setProcessEnvironment(environment);
    process->setStandardOutputFile(QProcess::nullDevice());
    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    auto timedOut = std::make_shared<bool>(false);
    connect(timer, &QTimer::timeout, process, [process, timedOut] {
        *timedOut = true;
        process->kill();
    });
    const auto end = [process, done](EventsQueue::Outcome outcome, const QString &reason) {
        process->disconnect();
        process->deleteLater();
        done(outcome, reason);
    };
    connect(process, &QProcess::started, process, [process, timer, body = event.body] {
        timer->start(TimeoutMs);
        // One line: a handler may read it as such.
        process->write(body + '\n');
        process->closeWriteChannel();
    });
    connect(process, &QProcess::errorOccurred, process, [process, end](QProcess::ProcessError error) {
        // A crash or a kill ends in finished() as well.
        if (error == QProcess::FailedToStart)
            end(EventsQueue::Outcome::Retry, QStringLiteral("программа не запущена: ") + process->errorString());
    });
    connect(process, &QProcess::finished, process,
            [process, end, timedOut](int exitCode, QProcess::ExitStatus status) {
                if (*timedOut) {
                    end(EventsQueue::Outcome::Retry, QStringLiteral("программа не завершилась за 30 с"));
                } else if (status != QProcess::NormalExit) {
                    end(EventsQueue::Outcome::Retry, QStringLiteral("программа завершилась аварийно"));
                } else if (exitCode != 0) {
                    const QString said = QString::fromLocal8Bit(process->readAllStandardError().left(200)).simplified();
                    end(EventsQueue::Outcome::Retry, QStringLiteral("код выхода %1").arg(exitCode)
                                                         + (said.isEmpty() ? QString() : QStringLiteral(": ") + said));
                } else {
                    end(EventsQueue::Outcome::Delivered, {});
                }
            });
    process->start();
}
