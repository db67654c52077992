/*
 * Checks the new version notice from both sides: which answers of the update address bring it up,
 * and where its links lead. A local HTTP server gives the answer, VersionCheck fetches and
 * compares it, and the test itself connects newVersionFound to the window's showNotice(). The
 * links go through QDesktopServices to a handler set for https, so no browser is started.
 */
#include <QtTest>

#include <QDesktopServices>
#include <QLabel>
#include <QPlainTextEdit>

#include "LocalHttpServer.h"
#include "TForm3.h"
#include "VersionCheck.h"

// Catches what the window asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Has to be a slot taking a QUrl: QDesktopServices calls the handler by its name through the
    // meta-object.
    void open(const QUrl &url) { opened.append(url); }
};

class tst_VersionNotice : public QObject
{
    Q_OBJECT

private slots:
    void shownForHigherVersionOnly_data();
    void shownForHigherVersionOnly();
    void linksOpenInTheBrowser();
};

void tst_VersionNotice::shownForHigherVersionOnly_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("shown");

    QTest::newRow("higher") << QByteArray("1.0.0.2\nИсправлена отправка длинных SMS.\n") << true;
    QTest::newRow("same") << QByteArray("1.0.0.1\nничего нового\n") << false;
    QTest::newRow("lower") << QByteArray("0.9\nстарая\n") << false;
    QTest::newRow("html page") << QByteArray("<html>\n</html>\n") << false;
}

void tst_VersionNotice::shownForHigherVersionOnly()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, shown);

    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer("/files/pelicar_ver.txt", { 200, body, "text/plain; charset=utf-8", false });
    VersionCheck check;
    check.setProgramFileVersion(QStringLiteral("1.0.0.1"));
    const QString url = server.url(QStringLiteral("/files/pelicar_ver.txt"));
    // The address is captured by value, so the source can be called at any later time.
    check.setSettingsSource([url] {
        VersionCheckSettings settings;
        settings.updateUrl = url;
        return settings;
    });
    TForm3 notice;
    notice.hide();
    QObject::connect(&check, &VersionCheck::newVersionFound, &notice, &TForm3::showNotice);

    check.GetNewWersion();
    // No waiting here: GetNewWersion() must have handled the answer by the time it returns.
    QCOMPARE(notice.isVisible(), shown);
    QCOMPARE(notice.windowTitle(), QStringLiteral("Обнаружена новая версия Pelicar !"));
    QCOMPARE(notice.Memo1->toPlainText(), shown ? QString::fromUtf8(body) : QString());
    QVERIFY(notice.Memo1->isReadOnly());

    if (shown) {
        // Closed by the user, shown again by the next finding with its text.
        notice.close();
        server.setAnswer("/files/pelicar_ver.txt", { 200, "1.0.0.3\nещё новее\n", "text/plain", false });
        check.GetNewWersion();
        QVERIFY(notice.isVisible());
        // The new text replaces the old one and is not added to it.
        QCOMPARE(notice.Memo1->toPlainText(), QStringLiteral("1.0.0.3\nещё новее\n"));
    }
}

void tst_VersionNotice::linksOpenInTheBrowser()
{
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
    TForm3 notice;
    notice.showNotice(QStringLiteral("1.0.0.2\n"));
    QVERIFY(QTest::qWaitForWindowExposed(&notice));

    const QString names[] = { QStringLiteral("Label_Site"), QStringLiteral("Label_Archive") };
    for (const QString &name : names) {
        auto *label = notice.findChild<QLabel *>(name);
        QVERIFY(label);
        // A single click on the link text.
        const QPoint onText(label->contentsRect().left() + 4, label->height() / 2);
        QTest::mouseClick(label, Qt::LeftButton, {}, onText);
    }
    // The handler is taken off while the catcher still exists, since it is a local object of this
    // test.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.opened,
             QList<QUrl>({ QUrl(VersionCheck::productPageUrl()), QUrl(VersionCheck::archiveUrl()) }));
}

QTEST_MAIN(tst_VersionNotice)
#include "tst_versionnotice.moc"
