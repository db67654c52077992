// Starts the program's objects as main() does, from the program folder in
// PELICAR_HOME, lets the modem come up, then shows each page of the main
// window in turn and saves a picture of the window for each:
//
//     pelicar-screenshots OUTDIR [SECONDS]
//
// SECONDS (default 8) is the longest wait for the modem to become ready.

#include "ModemControl.h"
#include "ModemStatus.h"
#include "SchedulerDayView.h"
#include "SchedulerEventDialog.h"
#include "SchedulerPage.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "StandardTranslations.h"
#include "TForm1.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>

#include <cstdio>

namespace {

QString fileName(int number, const QString &caption)
{
    QString name = caption;
    name.replace(QRegularExpression(QStringLiteral("[\\s/]+")), QStringLiteral("_"));
    return QStringLiteral("%1-%2.png").arg(number, 2, 10, QLatin1Char('0')).arg(name);
}

void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(Shell::applicationTitle());
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: pelicar-screenshots OUTDIR [SECONDS]\n");
        return 2;
    }
    const QDir out(args.at(1));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    const int seconds = args.size() > 2 ? args.at(2).toInt() : 8;
    StandardTranslations::install(&app);
    QApplication::setWindowIcon(TForm1::programIcon());

    Shell shell;
    shell.createDataModule();
    SmsGateway gateway(&shell);
    TForm1 form(&shell, &gateway);
    form.show();

    QElapsedTimer waited;
    waited.start();
    while (gateway.modem()->state() != ModemControl::State::Ready && waited.elapsed() < seconds * 1000)
        settle(100);
    // The signal quality is read once the session is idle.
    settle(1500);

    int number = 1;
    const auto shoot = [&](const QString &caption) {
        settle(300);
        const QString file = out.filePath(fileName(number++, caption));
        if (!form.grab().save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    };
    bool ok = true;
    for (int page = 0; page < form.cxPageControl1->count(); ++page) {
        form.cxPageControl1->setCurrentIndex(page);
        if (form.cxPageControl1->widget(page)->findChild<QTabWidget *>() == form.cxPageControl2) {
            for (int sub = 0; sub < form.cxPageControl2->count(); ++sub) {
                form.cxPageControl2->setCurrentIndex(sub);
                ok = shoot(form.cxPageControl1->tabText(page) + QLatin1Char('-') + form.cxPageControl2->tabText(sub))
                    && ok;
            }
        } else {
            ok = shoot(form.cxPageControl1->tabText(page)) && ok;
        }
    }
    // The event editor over the scheduler's first event of the day, a
    // recurring one where there is one.
    form.cxPageControl1->setCurrentWidget(form.schedulerPage);
    const QList<SchedulerOccurrence> shown = form.schedulerPage->cxScheduler1->occurrences();
    if (!shown.isEmpty()) {
        SchedulerOccurrence pick = shown.first();
        for (const SchedulerOccurrence &o : shown)
            if (o.index > 0)
                pick = o;
        form.schedulerPage->editOccurrence(pick);
        settle(300);
        // Of a recurring event: the series.
        if (auto *question = form.schedulerPage->findChild<QMessageBox *>(QStringLiteral("SchedulerOpenQuestion"))) {
            if (auto *series = question->findChild<QPushButton *>(QStringLiteral("Button_Series")))
                series->click();
            settle(300);
        }
        if (auto *dialog = form.schedulerPage->findChild<SchedulerEventDialog *>()) {
            const QString file = out.filePath(fileName(number++, QStringLiteral("Планировщик-Событие")));
            if (dialog->grab().save(file))
                std::printf("%s\n", qPrintable(file));
            else
                ok = false;
            dialog->reject();
        }
    }
    return ok ? 0 : 1;
}
