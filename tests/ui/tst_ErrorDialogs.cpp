// The general error display with a screen never blocks, and shows an error
// that is already on screen only once.

#include "ErrorDialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <QtTest>

class tst_ErrorDialogs : public QObject
{
    Q_OBJECT
private slots:
    void sameErrorTwiceShowsOneDialog();
    void doesNotBlock();
};

namespace {
int visibleBoxes()
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMessageBox *>(w) && w->isVisible())
            ++n;
    }
    return n;
}
} // namespace

void tst_ErrorDialogs::sameErrorTwiceShowsOneDialog()
{
    ErrorDialogs dialogs;
    dialogs.show(QStringLiteral("GSM модем недоступен: /dev/ttyUSB0. No such file or directory"));
    dialogs.show(QStringLiteral("GSM модем недоступен: /dev/ttyUSB0. No such file or directory"));
    QCOMPARE(visibleBoxes(), 1);
    dialogs.show(QStringLiteral("Unable to write to utils.ini"));
    QCOMPARE(visibleBoxes(), 2);
    QCOMPARE(dialogs.visible().size(), 2);

    // Once closed, the same error is shown again.
    QMessageBox *first = dialogs.visible().first();
    QVERIFY(first->text().startsWith(QStringLiteral("GSM модем")));
    first->close();
    QTRY_COMPARE(visibleBoxes(), 1);
    dialogs.show(QStringLiteral("GSM модем недоступен: /dev/ttyUSB0. No such file or directory"));
    QCOMPARE(visibleBoxes(), 2);
}

void tst_ErrorDialogs::doesNotBlock()
{
    ErrorDialogs dialogs;
    bool after = false;
    // A modal box would only return once closed, and this timer would find
    // it still open.
    QTimer::singleShot(0, [&] { after = true; });
    dialogs.show(QStringLiteral("x"));
    QVERIFY(!after);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTRY_VERIFY(after);
    QCOMPARE(dialogs.visible().size(), 1);
    QVERIFY(!dialogs.visible().first()->isModal());
}

QTEST_MAIN(tst_ErrorDialogs)
#include "tst_ErrorDialogs.moc"
