// Start-up with a log.xml of many rows in the program folder, two figures:
// - in process, from the start of the program's objects (data module with
//   its five tables, main window with its settings load) to the window being
//   shown;
// - the program itself, from starting its process to the first line on its
//   standard output (the first activity-log line, as a user watching it sees
//   it), with that log.xml against an empty program folder; the ratio is
//   printed against its target.
// The same is measured with that log.xml in another writer's layout (rows
// indented on lines of their own, CR LF, as the earlier Windows program's
// files are), against its own target.
// Prints milliseconds.
//
// Usage: bench_startup [rows] [runs]   (defaults 59000 and 5)

#include "LocalTable.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "TForm1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr double kTargetRatio = 1.3;
constexpr double kForeignTargetRatio = 1.5;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Starts the program over home and answers the milliseconds until its first
// line on standard output (negative when none came).
double firstLineMs(const QString &home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PELICAR_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.setProgram(QStringLiteral(PELICAR_EXECUTABLE));
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    p.start();
    double ms = -1;
    while (timer.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
        if (p.canReadLine()) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
        p.waitForReadyRead(1);
    }
    p.kill();
    p.waitForFinished();
    return ms;
}

// The program's own start-up, with the log and with an empty folder.
bool measureFirstLine(const QString &fullLog, int rows, int runs, const char *layout, double target)
{
    std::vector<double> empty;
    std::vector<double> full;
    for (int run = 0; run < runs; ++run) {
        // Alternating, each in a fresh folder, so both meet the same caches.
        for (const bool withLog : {false, true}) {
            QTemporaryDir home;
            // The start-up scan of an empty outgoing folder prints the first
            // line whatever else the start-up does.
            QDir(home.path()).mkdir(QStringLiteral("out"));
            const QByteArray ini = "[AllSettings]\nMaxKolStrokLog=60000\n[SpamSMS]\nStartAvto=-1\nTimer=0\n"
                                   "PapkaMonitoringa="
                                   + QFile::encodeName(home.filePath(QStringLiteral("out"))) + "\n";
            QFile settings(home.filePath(QStringLiteral("utils.ini")));
            if (!settings.open(QIODevice::WriteOnly) || settings.write(ini) != ini.size())
                return false;
            settings.close();
            // As the program keeps them, so that start-up has nothing to restrict.
            settings.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            if (withLog && !QFile::copy(fullLog, home.filePath(QStringLiteral("log.xml"))))
                return false;
            const double ms = firstLineMs(home.path());
            if (ms < 0) {
                std::printf("the program printed nothing\n");
                return false;
            }
            (withLog ? full : empty).push_back(ms);
        }
        std::printf("run %d: first line on standard output after %.1f ms (empty folder), %.1f ms (%d-row log.xml, %s)\n",
                    run + 1, empty.back(), full.back(), rows, layout);
    }
    const double e = median(empty);
    const double f = median(full);
    const double ratio = f / e;
    std::printf("process start to first line on standard output: empty folder median %.1f ms, %d-row log.xml "
                "(%s) median %.1f ms; ratio %.2f, target at most %.1f: %s\n",
                e, rows, layout, f, ratio, target, ratio <= target ? "met" : "NOT met");
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(0, atoi(argv[1])) : 59000;
    const int runs = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("PELICAR_HOME", home.path().toUtf8());
    {
        LocalTable log;
        log.setFileName(home.filePath(QStringLiteral("log.xml")));
        log.setFields(TDataModule2::logFields());
        if (!log.open())
            return 1;
        for (int i = 0; i < rows; ++i) {
            log.append();
            log.setValue(0, QStringLiteral("12:34:56 01:02:2026"));
            log.setValue(1, QStringLiteral("+7916%1").arg(i, 7, 10, QLatin1Char('0')));
            log.setValue(2, QStringLiteral("Сообщение отправлено. file_%1.sms").arg(i));
            log.setValue(3, QStringLiteral("Info"));
            log.post();
        }
        if (!log.close())
            return 1;
    }
    QFile ini(home.filePath(QStringLiteral("utils.ini")));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[AllSettings]\nMaxKolStrokLog=60000\n");
    ini.close();
    ini.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        auto *shell = new Shell;
        shell->createDataModule();
        const double tables = timer.nsecsElapsed() / 1e6;
        auto *form = new TForm1(shell);
        const double window = timer.nsecsElapsed() / 1e6 - tables;
        form->show();
        QElapsedTimer limit;
        limit.start();
        while ((!form->windowHandle() || !form->windowHandle()->isExposed()) && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        const double ms = timer.nsecsElapsed() / 1e6;
        times.push_back(ms);
        std::printf("run %d: %.1f ms (tables %.1f, window and settings %.1f, show %.1f; %d log rows)\n", run + 1, ms,
                    tables, window, ms - tables - window, shell->dataModule()->ClientDataSet_Log->rowCount());
        delete form;
        delete shell;
    }
    std::sort(times.begin(), times.end());
    std::printf("start-up to shown window, %d-row log.xml: median %.1f ms, best %.1f ms, worst %.1f ms\n", rows,
                times[times.size() / 2], times.front(), times.back());

    const QString fullLog = QDir(home.path()).filePath(QStringLiteral("full-log.xml"));
    if (!QFile::copy(home.filePath(QStringLiteral("log.xml")), fullLog))
        return 1;
    if (!measureFirstLine(fullLog, rows, std::max(runs, 5), "own layout", kTargetRatio))
        return 1;

    // Another writer's layout of the same rows.
    QFile own(fullLog);
    if (!own.open(QIODevice::ReadOnly))
        return 1;
    QByteArray bytes = own.readAll();
    own.close();
    const qsizetype rowsAt = bytes.indexOf("<ROWDATA>\n");
    QByteArray foreign = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATAPACKET Version=\"2.0\">\r\n  <METADATA>\r\n"
                         "    <FIELDS>\r\n";
    QByteArray fields = bytes.mid(bytes.indexOf("<FIELDS>\n") + 9);
    fields = fields.left(fields.indexOf("</FIELDS>"));
    fields.replace("<FIELD ", "      <FIELD ");
    fields.replace("\n", "\r\n");
    foreign += fields + "    </FIELDS>\r\n    <PARAMS/>\r\n  </METADATA>\r\n  <ROWDATA>";
    QByteArray rowLines = bytes.mid(rowsAt + 10);
    rowLines = rowLines.left(rowLines.lastIndexOf("</ROWDATA>"));
    rowLines.replace("<ROW ", "\r\n    <ROW ");
    rowLines.replace("/>\n", "/>");
    foreign += rowLines + "\r\n  </ROWDATA>\r\n</DATAPACKET>\r\n";
    const QString foreignLog = QDir(home.path()).filePath(QStringLiteral("foreign-log.xml"));
    QFile out(foreignLog);
    if (!out.open(QIODevice::WriteOnly) || out.write(foreign) != foreign.size())
        return 1;
    out.close();
    return measureFirstLine(foreignLog, rows, std::max(runs, 5), "another writer's layout", kForeignTargetRatio) ? 0 : 1;
}
