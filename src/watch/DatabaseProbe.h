#pragma once

#include <QString>

// One probe class of the database list (the "COM" column): Connect() tries
// the target described by the connection string and returns false with
// errorString() set when it cannot be reached. It blocks for at most the
// time-out and is run on the watch's worker thread.
class DatabaseProbe
{
public:
    virtual ~DatabaseProbe() = default;

    void setTimeout(int seconds) { m_timeout = seconds > 0 ? seconds : 1; }
    int timeout() const { return m_timeout; }

    virtual bool Connect(const QString &connectionString) = 0;
    QString errorString() const { return m_errorString; }

protected:
    bool fail(const QString &text)
    {
        m_errorString = text;
        return false;
    }

private:
    int m_timeout = 10;
    QString m_errorString;
};
