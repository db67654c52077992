#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM (systemd's stop, kill) and SIGINT (Ctrl+C) as a Qt signal on the
// thread that made this object, so the program ends through its event loop
// and its destructors (journal and states written, port and API closed)
// rather than in the middle of a write. The handler itself only writes one
// byte to a pipe, the one thing that is safe there.
class TerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // False when the handlers could not be set up (the signals then end the
    // program as by default).
    bool isActive() const;

signals:
    void terminationRequested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
