// Starts the program's objects as main() does, from the program folder in
// PELICAR_HOME, lets the modem come up, saves a picture of the whole screen,
// then shows each page of the main window in turn and saves a picture of the
// window for each, the modem page with a further modem selected and its
// "Добавить" dialog, and one of the event editor:
//
//     pelicar-screenshots OUTDIR [SECONDS]
//
// SECONDS (default 8) is the longest wait for the modems to become ready.

#include "AddModemDialog.h"
#include "ConnectDbPage.h"
#include "GridView.h"
#include "ModemControl.h"
#include "ModemLine.h"
#include "ModemLines.h"
#include "ModemPage.h"
#include "ModemStatus.h"
#include "SchedulerDayView.h"
#include "SchedulerEventDialog.h"
#include "SchedulerPage.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "SpamSmsPage.h"
#include "StandardTranslations.h"
#include "TForm1.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QRegularExpression>
#include <QScreen>
#include <QToolTip>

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
    const auto allReady = [&gateway] {
        const QPair<int, int> count = gateway.modemLines()->readyCount();
        return count.first == count.second;
    };
    while (!allReady() && waited.elapsed() < seconds * 1000)
        settle(100);
    // A further modem's signal and network come with its line's next reading.
    const auto allRead = [&gateway] {
        for (const ModemLine *line : gateway.modemLines()->lines()) {
            if (line->ownThread() && line->facts().signal < 0)
                return false;
        }
        return true;
    };
    QElapsedTimer reading;
    reading.start();
    while (allReady() && !allRead() && reading.elapsed() < (ModemLine::ReadSeconds + 2) * 1000)
        settle(100);
    // The signal quality is read once the session is idle.
    settle(1500);

    // The whole screen: where the window is, and any message box over it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QString file = out.filePath(fileName(0, QStringLiteral("Экран")));
        if (screen->grabWindow(0).save(file))
            std::printf("%s\n", qPrintable(file));
    }
    // The boxes do not cover the pages in the pictures of the window.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            w->close();
    }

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
    // The modem page with the second modem selected, and the dialog of a
    // new modem over it.
    const QStringList modems = gateway.modemLines()->names();
    if (modems.size() > 1) {
        form.cxPageControl1->setCurrentWidget(form.cxPageControl2->parentWidget());
        form.cxPageControl2->setCurrentIndex(1);
        form.modemPage->selectModem(modems.at(1));
        ok = shoot(QStringLiteral("Настройки-Настройка_GSM_модема-") + modems.at(1)) && ok;
        form.modemPage->cxButton_AddModemClick();
        settle(300);
        if (auto *dialog = form.modemPage->findChild<AddModemDialog *>()) {
            const QString file = out.filePath(fileName(number++, QStringLiteral("Настройки-Новый_модем")));
            if (dialog->grab().save(file))
                std::printf("%s\n", qPrintable(file));
            else
                ok = false;
            dialog->reject();
        }
        form.modemPage->selectModem(modems.at(0));
    }
    // What is not part of the window's own picture: a tooltip, a pop-up
    // menu and a question, each over the window as the screen shows it.
    const auto shootScreen = [&](const QString &caption) {
        settle(400);
        const QString file = out.filePath(fileName(number++, caption));
        QScreen *screen = QGuiApplication::primaryScreen();
        if (!screen || !screen->grabWindow(0).copy(form.frameGeometry().adjusted(-100, 0, 100, 60)).save(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return false;
        }
        std::printf("%s\n", qPrintable(file));
        return true;
    };
    const auto tip = [&](QWidget *widget, const QString &caption) {
        QToolTip::showText(widget->mapToGlobal(widget->rect().center()), widget->toolTip(), widget);
        ok = shootScreen(caption) && ok;
        QToolTip::hideText();
    };
    form.cxPageControl1->setCurrentWidget(form.spamSmsPage);
    tip(form.spamSmsPage->cxButton2, QStringLiteral("Рассылка_SMS-Подсказка_проверки_DB"));
    tip(form.spamSmsPage->cxButton_SpamSMS, QStringLiteral("Рассылка_SMS-Подсказка_проверки_папки"));
    form.cxPageControl1->setCurrentWidget(form.schedulerPage);
    tip(form.schedulerPage->cxButton3_NewEvent, QStringLiteral("Планировщик-Подсказка_Новый_Event"));
    // A row of the database list: its menu, then the question.
    form.cxPageControl1->setCurrentWidget(form.connectDbPage);
    GridView *databases = form.connectDbPage->cxGrid_ConnectDB;
    if (databases->model()->rowCount() > 0) {
        const QRect row = databases->visualRect(databases->model()->index(databases->model()->rowCount() - 1, 2));
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, row.center(), databases->viewport()->mapToGlobal(row.center()));
        QCoreApplication::sendEvent(databases->viewport(), &menuEvent);
        ok = shootScreen(QStringLiteral("Коннект_DB-Меню_строки")) && ok;
        if (auto *menu = databases->findChild<QMenu *>(QStringLiteral("PopupMenu_Grid")))
            menu->close();
        databases->askDeleteRows();
        ok = shootScreen(QStringLiteral("Коннект_DB-Вопрос_об_удалении")) && ok;
        if (auto *question = databases->findChild<QMessageBox *>(QStringLiteral("GridDeleteQuestion")))
            question->button(QMessageBox::No)->click();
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
