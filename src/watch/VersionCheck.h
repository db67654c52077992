#pragma once

#include "VersionCheckSettings.h"

#include <QNetworkProxy>
#include <QObject>
#include <QUrl>
#include <QString>
#include <QTimer>
#include <QVersionNumber>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpSocket;

// The new-version check: downloads the maker's version text over HTTP(S),
// optionally through a proxy with basic authentication, and compares its
// first line with the program's own file version. A higher version is
// reported through newVersionFound (the notice window shows the text); every
// failure is one error line. The daily timer runs while the option is on.
//
// A check never waits: start() sends the request and returns, the answer is
// handled when it comes and finished() ends the check. So no check runs
// inside the settings load or holds up a send's wait. A check asked for
// while one is in hand is skipped.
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

    // Starts one check; false when one is in hand already.
    bool start();
    bool isRunning() const;
    // One check, waiting for its end in an event loop of its own (for a
    // caller that wants the answer at once). True when the version file was
    // read and its first line is a version (whether higher or not); false
    // with errorString() otherwise.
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
    // The check has ended; ok as GetNewWersion() answers.
    void finished(bool ok);

private:
    bool fail(const QString &reason);
    bool buildProxy(const VersionCheckSettings &settings, QNetworkProxy *proxy, QString *reason) const;
    void onDeadline();
    void onReply();
    // Asks the proxy for a tunnel with the credentials, to tell by the
    // status line's code whether it refused them.
    void askTunnel(const QString &reason);
    // Reads what came of the body, up to MaxBodyBytes (the reply in hand
    // when none is named).
    void takeBody(QNetworkReply *reply = nullptr);
    void tunnelAnswered();
    void conclude(const std::optional<QString> &body, const QString &reason);
    bool finish(bool ok);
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
    bool m_lastResult = false;

    // The check in hand.
    QTimer m_deadline;
    QTimer m_tunnelDeadline;
    QNetworkAccessManager *m_manager = nullptr;
    QNetworkReply *m_reply = nullptr;
    QTcpSocket *m_tunnel = nullptr;
    QByteArray m_tunnelAnswer;
    QString m_tunnelReason;
    QUrl m_url;
    QNetworkProxy m_proxy;
    int m_seconds = 0;
    bool m_timedOut = false;
    QByteArray m_body;
    bool m_cut = false;
};
