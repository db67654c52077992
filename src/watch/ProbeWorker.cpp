/*
 * Makes a fresh probe for each job, runs it to its end and answers with one probed() signal that
 * carries the same job number.
 */
#include "ProbeWorker.h"

#include "ProbeRegistry.h"

void ProbeWorker::probe(int job, const QString &className, const QString &connectionString, int timeoutSeconds)
{
    std::unique_ptr<DatabaseProbe> probe = ProbeRegistry::create(className);
    if (!probe) {
        Q_EMIT probed(job, false, true, QString());
        return;
    }
    probe->setTimeout(timeoutSeconds);
    const bool ok = probe->Connect(connectionString);
    Q_EMIT probed(job, ok, false, ok ? QString() : probe->errorString());
}
