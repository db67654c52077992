#pragma once

#include <QByteArray>
#include <QString>

// The bearer token of the HTTP API (RFC 6750): made from the system's
// cryptographic random source, judged by its length, and compared in
// constant time so that the answer's timing tells nothing about it.
class ApiToken
{
public:
    // A token shorter than this is refused: too easy to guess.
    static constexpr int MinimumLength = 32;

    // 32 random octets as base64url without padding (43 characters).
    static QString generate();
    static bool isAcceptable(const QString &token);

    // The token of an "Authorization: Bearer <token>" header value; empty
    // when the value is not of that form.
    static QByteArray fromAuthorization(const QByteArray &headerValue);

    // Whether given equals expected; the time taken depends on neither.
    static bool matches(const QByteArray &expected, const QByteArray &given);
};
