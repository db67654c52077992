#include "VersionCheckWiring.h"

#include "ActivityLog.h"
#include "Settings.h"
#include "Shell.h"
#include "SmsGateway.h"
#include "VersionCheck.h"

void VersionCheckWiring::wire(SmsGateway &gateway)
{
    Shell *shell = gateway.shell();
    Settings *settings = shell->settings();
    ActivityLog *log = shell->activityLog();
    VersionCheck *check = gateway.versionCheck();
    check->setSettingsSource([settings] {
        VersionCheckSettings s;
        s.updateUrl = settings->text("updateUrl");
        s.timeoutSeconds = settings->number("updateTimeoutSeconds");
        s.intenetBaseAutent = settings->flag("intenetBaseAutent");
        s.intenetProxyServer = settings->text("intenetProxyServer");
        s.intenetProxyPort = settings->text("intenetProxyPort");
        s.intenetProxyUser = settings->text("intenetProxyUser");
        s.intenetProxyParol = settings->text("intenetProxyParol");
        return s;
    });
    QObject::connect(check, &VersionCheck::logLine, log, [log](const QString &text, const QString &status) {
        log->AddTocxMemo_Log(text, true, QString(), status);
    });
    // Runs while the stored settings are applied too: every key is loaded by
    // then, so the first check already has the stored proxy. The program's
    // version is read by the window's creation handler before the settings.
    settings->onChange("checkNewWer", check, [check, shell, settings] {
        check->setProgramFileVersion(shell->ProgramFileVersion());
        check->cxCheckBox_CheckNewWerClick(settings->flag("checkNewWer"));
    });
}
