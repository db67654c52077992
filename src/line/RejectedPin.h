#pragma once

#include <QString>

// The SIM PIN that the SIM refused, remembered across restarts so that the
// gateway never offers it again by itself: every refusal spends one of the
// SIM's three tries (TS 27.007 +CPIN), and a start-up or a reconnection
// repeating it would lock the SIM. Only a salted hash is kept, in a file of
// its own readable by its owner only.
class RejectedPin
{
public:
    explicit RejectedPin(const QString &fileName = QString());

    void setFileName(const QString &fileName);
    QString fileName() const { return m_fileName; }

    // Whether pin is the one the SIM refused. An empty PIN never matches.
    bool matches(const QString &pin) const;
    // Remembers pin as refused (it replaces an earlier one); false when the
    // file could not be written.
    bool remember(const QString &pin);
    // The SIM took a PIN: nothing is refused any more.
    void forget();

private:
    static QByteArray digest(const QByteArray &salt, const QString &pin);

    QString m_fileName;
};
