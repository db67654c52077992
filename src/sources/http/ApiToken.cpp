/*
 * Makes the access token, takes the one a caller sent out of its header, and compares the two as
 * SHA-256 digests.
 */
#include "ApiToken.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <array>

QString ApiToken::generate()
{
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char *>(words.data()), qsizetype(sizeof(words)));
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool ApiToken::isAcceptable(const QString &token)
{
    return token.size() >= MinimumLength;
}

QByteArray ApiToken::fromAuthorization(const QByteArray &headerValue)
{
    const QByteArray value = headerValue.trimmed();
    // The scheme is case-insensitive (RFC 7235 2.1).
    constexpr char scheme[] = "bearer ";
    // sizeof counts the closing zero, so the scheme with its space is 7 characters; a value of 7
    // or fewer has no token after it.
    if (value.size() <= qsizetype(sizeof(scheme) - 1) || !value.first(sizeof(scheme) - 1).toLower().startsWith(scheme))
        return {};
    return value.mid(sizeof(scheme) - 1).trimmed();
}

bool ApiToken::matches(const QByteArray &expected, const QByteArray &given)
{
    // With no token set nothing matches, not even an empty one.
    if (expected.isEmpty())
        return false;
    // Digests of equal length hide the length of the token as well.
    const QByteArray a = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    unsigned char diff = 0;
    // Runs through all 32 bytes without leaving early; one differing bit keeps diff non-zero.
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a.at(i) ^ b.at(i));
    return diff == 0;
}
