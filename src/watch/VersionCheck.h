#ifndef PELICAR_VERSIONCHECK_H
#define PELICAR_VERSIONCHECK_H

#include "VersionCheckSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QVersionNumber>

#include <functional>
#include <optional>

class QNetworkProxy;
class QNetworkReply;
class QUrl;

// The new-version check: downloads the maker's version text over HTTP(S),
// optionally through a proxy with basic authentication, and compares its
// first line with the program's own file version. A higher version is
// reported through newVersionFound (the notice window shows the text); every
// failure is one error line. The daily timer runs while the option is on.
//
// A check waits for its answer with the thread's event loop running, so the
// window stays responsive; a check asked for while one is waiting is skipped.
class VersionCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int TimerInterval = 24 * 60 * 60 * 1000;
    // The most of the version file that is read; the rest is not fetched.
    static constexpr qsizetype MaxBodyBytes = 8 * 1024;

    explicit VersionCheck(QObject *parent = nullptr);
    ~VersionCheck() override;

    // The maker's web site: the version file and the notice window's two
    // links are all under it.
    static QString siteBase();
    static QString defaultUpdateUrl();
    static QString productPageUrl();
    static QString archiveUrl();

    // Dot-separated decimal numbers ("1.0.0.1"), nothing else; nullopt for
    // any other text.
    static std::optional<QVersionNumber> parseVersion(const QString &text);
    // Whether the server's version is to be reported: higher than our own,
    // or any version when our own cannot be read.
    static bool isNewer(const QVersionNumber &server, const QString &own);

    // Read at the moment of each check.
    void setSettingsSource(std::function<VersionCheckSettings()> source);
    // The program's file version (empty when unreadable).
    void setProgramFileVersion(const QString &version);
    QString programFileVersion() const;

    // The option "Автоматически проверять наличие новой версии": on starts
    // the daily timer and checks at once, off stops the timer.
    void cxCheckBox_CheckNewWerClick(bool on);
    bool timerActive() const;
    int timerInterval() const;

    // One check. True when the version file was read and its first line is
    // a version (whether higher or not); false with errorString() otherwise.
    bool GetNewWersion();

    QString errorString() const;
    // The first line of the last file read, kept until the next check.
    QString serverVersion() const;
    // The whole text of the last file read; a failed check leaves it.
    QString noticeText() const;

Q_SIGNALS:
    // One activity-log line; status "Info" or "Error". Always stored in the
    // log table, with no number.
    void logLine(const QString &message, const QString &status);
    // A higher version was found; the notice window shows the text.
    void newVersionFound(const QString &text);

private:
    bool fail(const QString &reason);
    bool buildProxy(const VersionCheckSettings &settings, QNetworkProxy *proxy, QString *reason) const;
    std::optional<QString> fetch(const QUrl &url, const QNetworkProxy &proxy, int timeoutSeconds,
                                 QString *reason);
    // The status line's code the proxy answers to a tunnel request with the
    // credentials, 0 when there is none.
    static int tunnelStatus(const QUrl &url, const QNetworkProxy &proxy, int timeoutSeconds);
    static QString replyError(QNetworkReply *reply, bool throughProxy);
    static QString decodeBody(QNetworkReply *reply, const QByteArray &bytes);

    std::function<VersionCheckSettings()> m_settings;
    QTimer m_timer;
    QString m_programFileVersion;
    QString m_errorString;
    QString m_serverVersion;
    QString m_noticeText;
    QString m_secret; // the proxy password of the running check, kept out of every text
    bool m_busy = false;
};

#endif // PELICAR_VERSIONCHECK_H
