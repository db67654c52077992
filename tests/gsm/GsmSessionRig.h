#pragma once

// A GSM session on a real pseudo-terminal, with the virtual modem on the far
// end, for the session's tests. Everything runs on the test's thread: the
// session's waits and QTest::qWaitFor run the modem's events.

#include "ModemSim.h"
#include "TmdComm.h"
#include "TmdCustomLogFile.h"
#include "TmdGsm.h"

#include <QMutex>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Collects the log entries of the modem stack in memory.
class MemoryLog : public TmdCustomLogFile
{
public:
    bool Save() override { return true; }
    void Clear() override
    {
        QMutexLocker lock(&m_lock);
        m_lines.clear();
    }
    void Add(const QString &s) override
    {
        QMutexLocker lock(&m_lock);
        m_lines.append(s);
    }
    void AddSysInfo() override {}
    void AddLog(TDetailLevel, const QString &s) override { Add(s); }
    void AddFmt(const QString &fmt, const QVariantList &args) override
    {
        QString out;
        Add(FormatText(fmt, args, &out) ? out : QStringLiteral("Log format ERROR!!!"));
    }
    void AddLogFmt(TDetailLevel, const QString &fmt, const QVariantList &args) override { AddFmt(fmt, args); }

    QStringList lines() const
    {
        QMutexLocker lock(&m_lock);
        return m_lines;
    }
    int count(const QString &entry) const { return int(lines().count(entry)); }
    bool containsText(const QString &part) const
    {
        for (const QString &l : lines()) {
            if (l.contains(part))
                return true;
        }
        return false;
    }

private:
    mutable QMutex m_lock;
    QStringList m_lines;
};

struct GsmSessionRig
{
    MemoryLog log;
    QTemporaryDir dir;
    ModemSim sim;
    TmdComm comm;
    TmdGsm gsm;
    QByteArray sent; // every byte the session wrote to the modem
    int afterInit = 0;
    int queuesFinished = 0;

    GsmSessionRig()
    {
        gsm.setLog(&log);
        gsm.setActive(true);
        gsm.setOnDataSend([this](QObject *, const char *buffer, int len, bool, bool &) { sent.append(buffer, len); });
        gsm.setOnAfterInit([this](QObject *) { ++afterInit; });
        QObject::connect(&gsm, &TmdCustomATProcessor::queueFinished, [this] { ++queuesFinished; });
    }
    ~GsmSessionRig()
    {
        comm.setActive(false);
        gsm.setLog(nullptr);
    }

    bool startSim(ModemSim::Options options = {})
    {
        options.linkPath = dir.filePath(QStringLiteral("modem"));
        if (!sim.start(options)) {
            qWarning() << "modem simulator:" << sim.errorString();
            return false;
        }
        return true;
    }
    bool startSim(const QString &model)
    {
        ModemSim::Options options;
        options.model = model;
        return startSim(options);
    }
    // Opens the port: detection runs now, the start-up queue afterwards.
    bool open()
    {
        comm.setDevicePath(sim.linkPath());
        comm.setDataProcessor(&gsm);
        return comm.setActive(true);
    }
    bool waitAfterInit(int count = 1, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return afterInit >= count; }, ms);
    }
    // Opens the port on the named model and waits for the end of start-up.
    bool openReady(const QString &model)
    {
        return startSim(model) && open() && waitAfterInit();
    }
    int sentCount(const QByteArray &command) const { return int(sent.count(command)); }
};

// Prints the session's log when a test function fails.
struct DumpLogOnFailure
{
    const MemoryLog &log;
    ~DumpLogOnFailure()
    {
        if (QTest::currentTestFailed()) {
            for (const QString &line : log.lines())
                qDebug().noquote() << line;
        }
    }
};
