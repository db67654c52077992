// Time from the start of the program's objects (data module with its five
// tables, main window with its settings load) to the window being shown, with
// a log.xml of many rows in the program folder. Prints milliseconds.
//
// Usage: bench_startup [rows] [runs]   (defaults 60000 and 5)

#include "LocalTable.h"
#include "Shell.h"
#include "TDataModule2.h"
#include "TForm1.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? std::max(0, atoi(argv[1])) : 60000;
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
    return 0;
}
