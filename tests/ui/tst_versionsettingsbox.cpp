// The version check's box on "Общие настройки": the proxy fields follow the
// box "Internet - использовать базовую аутентификацию", and switching it off
// applies the fields as they stand, an empty port included.

#include <QtTest>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

#include "GeneralSettingsPage.h"
#include "LocalHttpServer.h"
#include "Settings.h"
#include "GatewayRig.h"
#include "TForm1.h"
#include "VersionCheck.h"
#include "VersionSettingsBox.h"

// Two tests of the same box at different depths. The first drives a VersionSettingsBox alone over
// a bare Settings. The second builds the program around a local HTTP server, so that a click in
// the box can be followed into the next version check, its request and its log lines.
class tst_VersionSettingsBox : public QObject
{
    Q_OBJECT

private slots:
    void proxyFieldsFollowTheBox();
    void emptyPortAfterSwitchingOff();

private:
    static QList<QWidget *> proxyWidgets(VersionSettingsBox *box);
};

QList<QWidget *> tst_VersionSettingsBox::proxyWidgets(VersionSettingsBox *box)
{
    QList<QWidget *> widgets{ box->cxTextEdit_IntenetProxyServer, box->cxTextEdit_IntenetProxyPort,
                              box->cxTextEdit_IntenetProxyUser, box->cxTextEdit_IntenetProxyParol };
    // The edits are members of the box, while the labels are looked up by object name. A label
    // that is not found is left out instead of being added as null, so a renamed label shows as a
    // list shorter than eight and fails the size check, not as a crash.
    for (const char *name : { "Label_ProxyServer", "Label_ProxyPort", "Label_ProxyUser", "Label_ProxyParol" }) {
        auto *label = box->findChild<QLabel *>(QLatin1String(name));
        if (label)
            widgets.append(label);
    }
    return widgets;
}

void tst_VersionSettingsBox::proxyFieldsFollowTheBox()
{
    Settings settings;
    VersionSettingsBox box(&settings);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    const QList<QWidget *> widgets = proxyWidgets(&box);
    QCOMPARE(widgets.size(), 8);
    // The wanted state is compared widget by widget. With false, each of the eight has to be
    // hidden, so one field left on screen is enough to fail.
    const auto allVisible = [&](bool visible) {
        return std::all_of(widgets.cbegin(), widgets.cend(), [&](QWidget *w) { return w->isVisible() == visible; });
    };

    QVERIFY(!box.cxCheckBox_IntenetBaseAutent->isChecked());
    QVERIFY(allVisible(true));
    box.cxCheckBox_IntenetBaseAutent->click();
    QVERIFY(settings.flag("intenetBaseAutent"));
    QVERIFY(allVisible(false));
    box.cxCheckBox_IntenetBaseAutent->click();
    QVERIFY(!settings.flag("intenetBaseAutent"));
    QVERIFY(allVisible(true));

    // A stored value applies the same way as a click.
    settings.setFlag("intenetBaseAutent", true);
    QVERIFY(box.cxCheckBox_IntenetBaseAutent->isChecked());
    QVERIFY(allVisible(false));

    // A box made over a setting already on starts with the fields hidden.
    VersionSettingsBox second(&settings);
    second.show();
    QVERIFY(QTest::qWaitForWindowExposed(&second));
    const QList<QWidget *> hidden = proxyWidgets(&second);
    QVERIFY(std::none_of(hidden.cbegin(), hidden.cend(), [](QWidget *w) { return w->isVisible(); }));
}

void tst_VersionSettingsBox::emptyPortAfterSwitchingOff()
{
    GatewayRig rig;
    QVERIFY(rig.dir.isValid());

    LocalHttpServer server;
    QVERIFY(server.start());
    server.setAnswer("/files/pelicar_ver.txt", { 200, QByteArray("1.0.0.0\n"), "text/plain; charset=utf-8", false });

    // A proxy host with no port, not applied while the box is on.
    const QString internet = QStringLiteral("InternetSettings");
    // The settings file has to be in the rig before build(). The timeout of 5 checked further down
    // shows that the shell started with these values.
    QVERIFY(rig.writeSettings(UtilsIni()
                                  .setFlag(internet, QStringLiteral("IntenetBaseAutent"), true)
                                  .setText(internet, QStringLiteral("IntenetProxyServer"), QStringLiteral("127.0.0.1"))
                                  .setText(internet, QStringLiteral("IntenetProxyPort"), QString())
                                  .setText(internet, QStringLiteral("UpdateUrl"),
                                           server.url(QStringLiteral("/files/pelicar_ver.txt")))
                                  .setNumber(internet, QStringLiteral("UpdateTimeoutSeconds"), 5)));

    rig.build();
    Shell &shell = *rig.shell;
    SmsGateway &gateway = *rig.gateway;
    {
        // The inner block destroys the form while the rig still owns the shell and the gateway
        // whose addresses the form was given.
        TForm1 form(&shell, &gateway);
        VersionSettingsBox *box = form.generalSettingsPage->versionSettings;
        QVERIFY(box->cxCheckBox_IntenetBaseAutent->isChecked());
        // isHidden() asks about the field itself. isVisible() would prove nothing here, because
        // the form is never shown and the children of an unshown window count as invisible.
        QVERIFY(box->cxTextEdit_IntenetProxyPort->isHidden());
        QCOMPARE(shell.settings()->number("updateTimeoutSeconds"), 5);

        VersionCheck *check = gateway.versionCheck();
        QSignalSpy lines(check, &VersionCheck::logLine);
        QVERIFY2(check->GetNewWersion(), qPrintable(check->errorString()));
        // The check succeeds and reaches the server directly, although a proxy host without a port
        // is stored: with the box on, the proxy fields are not applied.
        QCOMPARE(server.requests.size(), 1);

        box->cxCheckBox_IntenetBaseAutent->click();
        QVERIFY(!box->cxTextEdit_IntenetProxyPort->isHidden());
        QVERIFY(box->cxTextEdit_IntenetProxyPort->text().isEmpty());
        lines.clear();
        QVERIFY(!check->GetNewWersion());
        // The count stays at one, so the failed check sent nothing to the server. It has to end
        // with an error instead of quietly going there without the proxy.
        QCOMPARE(server.requests.size(), 1);
        QCOMPARE(lines.size(), 2);
        // Argument 0 of logLine is the text and argument 1 its kind. The list was cleared after
        // the click, so index 1 is the second line of the failed check alone.
        QCOMPARE(lines.at(1).at(1).toString(), QStringLiteral("Error"));
        QVERIFY2(lines.at(1).at(0).toString().startsWith(QStringLiteral("Ошибка проверки актуальной версии. ")),
                 qPrintable(lines.at(1).at(0).toString()));
    }
}

QTEST_MAIN(tst_VersionSettingsBox)
#include "tst_versionsettingsbox.moc"
