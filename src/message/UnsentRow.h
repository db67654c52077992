#pragma once

#include <QString>

#include <utility>

// A row of the unsent queue as a value: what a message that failed is kept
// as, and what a retry of it names (rows are told apart by their values; the
// grid lets every field be edited).
struct UnsentRow
{
    UnsentRow() = default;
    UnsentRow(QString aData, QString aNomer, QString aTextSms, QString aNameFile, QString aParts = {},
        QString aOrigin = {})
        : data(std::move(aData))
        , nomer(std::move(aNomer))
        , textSms(std::move(aTextSms))
        , nameFile(std::move(aNameFile))
        , parts(std::move(aParts))
        , origin(std::move(aOrigin))
    {
    }

    QString data;
    QString nomer;
    QString textSms;
    QString nameFile;
    // The parts of a long message already confirmed (PartsNote text);
    // empty when none went.
    QString parts;
    // What brought the message (OutgoingMessage::originName): its id is
    // unique only within it. Empty in rows of older files.
    QString origin;

    friend bool operator==(const UnsentRow &, const UnsentRow &) = default;
};
