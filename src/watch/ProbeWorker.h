#pragma once

#include <QObject>
#include <QString>

// Runs probes one after another on the thread it lives on, so a target that
// does not answer holds up neither the window nor sending.
class ProbeWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

public Q_SLOTS:
    void probe(int job, const QString &className, const QString &connectionString, int timeoutSeconds);

Q_SIGNALS:
    // ok false with the probe's error text, or with noClass true when no
    // probe class has that name.
    void probed(int job, bool ok, bool noClass, const QString &error);
};
