#pragma once

// The real programs for the end-to-end tests: the virtual modem
// pelicar-modemsim as its own process (link, record file, control socket) and
// the pelicar executable, headless, in a temporary program folder whose
// utils.ini opens the modem's link with autodetection.

#include "ActivityLog.h"
#include "GatewayRig.h"
#include "LocalTable.h"
#include "UnsentQueue.h"
#include "UtilsIni.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

// One line of the modem's record file, cut down to the two values that tests compare.
struct RecordedSms
{
    QString number;
    QString text;
};

// Columns 1 to 3 of log.xml; column 0 is left out.
struct LogRow
{
    QString nomer;
    QString description;
    QString status;
};

class E2eRig
{
public:
    // Both folders are made up front because QFile creates files but no folders, and writeIni()
    // and writeSms() write straight into them.
    E2eRig()
    {
        QDir(dir.path()).mkpath(QStringLiteral("home"));
        QDir(dir.path()).mkpath(QStringLiteral("out"));
    }
    // The gateway goes first, while the modem it talks to is still running.
    ~E2eRig()
    {
        stopPelicar();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000))
                sim.kill();
            // After a kill this waits for the process to be gone. If it had already ended, the
            // call returns at once.
            sim.waitForFinished(5000);
        }
    }

    // The macro must be a string literal set by the build, as it is joined with the rest of the
    // path at compile time.
    static QString pelicarPath() { return QStringLiteral(PELICAR_BINARY_DIR "/src/pelicar"); }
    static QString simPath() { return QStringLiteral(PELICAR_TOOLS_DIR "/pelicar-modemsim/pelicar-modemsim"); }

    QString home() const { return dir.filePath(QStringLiteral("home")); }
    QString out() const { return dir.filePath(QStringLiteral("out")); }
    QString outFile(const QString &name) const { return QDir(out()).filePath(name); }
    QString link() const { return dir.filePath(QStringLiteral("modem")); }
    QString recordFile() const { return dir.filePath(QStringLiteral("record.jsonl")); }
    QString controlSocket() const { return dir.filePath(QStringLiteral("control")); }

    // Returns true only when the first line printed is the link path. The wait also ends if the
    // modem exits early; the line read is then missing or different, and the comparison fails
    // without using up the ten seconds.
    bool startSim(const QStringList &extra = {})
    {
        sim.setProgram(simPath());
        sim.setArguments(QStringList{QStringLiteral("--link"), link(), QStringLiteral("--record"), recordFile(),
                                     QStringLiteral("--control"), controlSocket()}
                         + extra);
        // The modem's errors go to the test's own error output, so its standard output holds
        // nothing but what is read here.
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start();
        if (!sim.waitForStarted(10000))
            return false;
        // It prints the link path once it serves.
        return QTest::qWaitFor([&] { return sim.canReadLine() || sim.state() == QProcess::NotRunning; }, 10000)
            && sim.readLine().trimmed() == link().toLocal8Bit();
    }

    // One connection carries one command line and one answer line. Failures come back as text
    // beginning with ERROR, so a caller that checks for OK fails and can print the reason.
    QString control(const QString &command)
    {
        QLocalSocket socket;
        socket.connectToServer(controlSocket());
        if (!socket.waitForConnected(5000))
            return QStringLiteral("ERROR no control socket");
        socket.write(command.toUtf8() + '\n');
        socket.flush();
        // Waiting this way keeps the event loop running, so output from both processes is still
        // taken in meanwhile.
        if (!QTest::qWaitFor([&] { return socket.canReadLine(); }, 5000))
            return QStringLiteral("ERROR no answer");
        return QString::fromUtf8(socket.readLine()).trimmed();
    }

    // utils.ini: the modem's link with autodetection, the outgoing folder
    // scanned at start; a test adds its own keys before writing it.
    UtilsIni settings(bool openPort = true, bool scanAtStart = true) const
    {
        UtilsIni ini;
        ini.setFlag(QStringLiteral("SpamSMS"), QStringLiteral("StartAvto"), scanAtStart)
            .setFlag(QStringLiteral("SpamSMS"), QStringLiteral("Timer"), false)
            .setNumber(QStringLiteral("SpamSMS"), QStringLiteral("TimerValue"), 1)
            .setText(QStringLiteral("SpamSMS"), QStringLiteral("PapkaMonitoringa"), out())
            .setFlag(QStringLiteral("GSMModem"), QStringLiteral("AutoOpenPortGSM"), openPort)
            .setNumber(QStringLiteral("GSMModem"), QStringLiteral("GSMDeviceComPort"), 1)
            .setText(QStringLiteral("GSMModem"), QStringLiteral("GSMDevicePath"), link())
            .setFlag(QStringLiteral("GSMModem"), QStringLiteral("AutoGSMDriver"), true);
        return ini;
    }

    // The same with the HTTP API switched on at a free port of 127.0.0.1.
    UtilsIni apiSettings(quint16 *port) const
    {
        {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            *port = probe.serverPort();
        }
        UtilsIni ini = settings();
        ini.setFlag(QStringLiteral("HttpApi"), QStringLiteral("Enabled"), true)
            .setNumber(QStringLiteral("HttpApi"), QStringLiteral("Port"), *port);
        return ini;
    }
    void writeIni(UtilsIni ini) { QVERIFY2(ini.write(home()), qPrintable(ini.errorString())); }
    void writeIni(bool openPort = true, bool scanAtStart = true) { writeIni(settings(openPort, scanAtStart)); }

    // The file is closed on return, so its bytes are on disk by then. A failed QVERIFY leaves only
    // this helper; the calling test runs on.
    void writeSms(const QString &name, const QByteArray &bytes)
    {
        QFile f(outFile(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    void startPelicar()
    {
        // Without this, a test that restarts the gateway would find the lines of the earlier run
        // and stop waiting too soon.
        pelicarOutput.clear();
        m_partial.clear();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PELICAR_HOME"), home());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        pelicar.setProcessEnvironment(env);
        pelicar.setProgram(pelicarPath());
        // Error output stays apart, so it cannot break into a line that is being matched.
        pelicar.setProcessChannelMode(QProcess::SeparateChannels);
        pelicar.start();
        QVERIFY2(pelicar.waitForStarted(10000), qPrintable(pelicar.errorString()));
    }

    // Reads what pelicar printed so far; the activity log lines without
    // their " - time - " prefix.
    QStringList lines()
    {
        // A read may end in the middle of a line. The tail stays in m_partial and is completed by
        // a later call.
        m_partial += QString::fromUtf8(pelicar.readAllStandardOutput());
        qsizetype nl;
        while ((nl = m_partial.indexOf(QLatin1Char('\n'))) >= 0) {
            QString line = m_partial.left(nl);
            m_partial.remove(0, nl + 1);
            static const QRegularExpression prefix(
                QStringLiteral("^ - \\d\\d:\\d\\d:\\d\\d \\d\\d:\\d\\d:\\d{4} - "));
            // Lines without the time prefix are dropped, so pelicarOutput holds activity log lines
            // only.
            if (line.contains(prefix))
                pelicarOutput << line.remove(prefix);
        }
        return pelicarOutput;
    }

    // The whole line must match, trailing spaces included, and a line printed earlier counts too.
    // The wait ends early if the gateway exits; the second lines() call then picks up what it
    // printed last.
    bool waitForLine(const QString &line, int ms = 60000)
    {
        return QTest::qWaitFor([&] { return lines().contains(line) || pelicar.state() == QProcess::NotRunning; },
                               ms)
            && lines().contains(line);
    }

    // SIGKILL cannot be caught, so the gateway gets no chance to save or tidy up.
    void killPelicar()
    {
        if (pelicar.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(pelicar.processId()), SIGKILL);
        pelicar.waitForFinished(10000);
    }

    // Asks the gateway to end by itself and kills it only after ten seconds. Its lines stay
    // readable afterwards.
    void stopPelicar()
    {
        if (pelicar.state() == QProcess::NotRunning)
            return;
        pelicar.terminate();
        if (!pelicar.waitForFinished(10000))
            killPelicar();
    }

    // A missing file gives an empty list, which lets tests poll before the first message has gone
    // out.
    QList<RecordedSms> record() const
    {
        QList<RecordedSms> out;
        QFile f(recordFile());
        if (!f.open(QIODevice::ReadOnly))
            return out;
        while (!f.atEnd()) {
            // A last line that is only half written does not parse, gives an empty object and is
            // skipped until a later call.
            const QJsonObject o = QJsonDocument::fromJson(f.readLine()).object();
            if (!o.isEmpty())
                out.append({o.value(QStringLiteral("number")).toString(), o.value(QStringLiteral("text")).toString()});
        }
        return out;
    }

    QList<LogRow> logRows() const
    {
        LocalTable t;
        t.setFileName(QDir(home()).filePath(QStringLiteral("log.xml")));
        t.setFields(ActivityLog::logFields());
        QList<LogRow> rows;
        if (!t.open())
            return rows;
        // Columns are taken by position, so this depends on the order in ActivityLog::logFields().
        for (int i = 0; i < t.rowCount(); ++i)
            rows.append({t.valueAt(i, 1).toString(), t.valueAt(i, 2).toString(), t.valueAt(i, 3).toString()});
        return rows;
    }

    QList<UnsentQueue::Row> unsent() const { return GatewayRig::queueIn(home()); }

    QByteArray journal() const
    {
        QFile f(QDir(home()).filePath(QStringLiteral("sendjournal.json")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // A journal that is missing counts as empty, and so does one whose list of messages has no
    // entries.
    bool journalEmpty() const
    {
        const QJsonObject o = QJsonDocument::fromJson(journal()).object();
        return journal().isEmpty() || o.value(QStringLiteral("messages")).toArray().isEmpty();
    }

    // Declared before the processes, hence destroyed after them: the folder is removed once both
    // are gone.
    QTemporaryDir dir;
    QProcess sim;
    QProcess pelicar;
    QStringList pelicarOutput;

private:
    // Text after the last line end seen so far.
    QString m_partial;
};
