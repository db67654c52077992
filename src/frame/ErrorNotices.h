#pragma once

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class ActivityLog;

// Error lines of the activity log passed on as notices (the tray's balloon)
// while nobody looks at the window, at most one a minute: a modem that is
// gone, or a database that is down, must not flood the desktop.
class ErrorNotices : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds Interval{ 60 };

    explicit ErrorNotices(ActivityLog *log, QObject *parent = nullptr);

    // Notices are given only while this answers true (the window is hidden).
    void setActive(std::function<bool()> active);
    // For tests: the time source.
    void setClock(std::function<Clock::time_point()> clock);

    void onEntry(const QString &message, const QString &status);

signals:
    void notice(const QString &message);

private:
    std::function<bool()> m_active;
    std::function<Clock::time_point()> m_clock;
    std::optional<Clock::time_point> m_last;
};
