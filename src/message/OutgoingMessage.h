#pragma once

#include "UnsentRow.h"

#include <QMetaType>
#include <QString>

#include <optional>

// One outgoing message, whatever brought it: it carries its own identity
// from the producer to the modem and back, so that every signal about it
// names it and no listener has to ask which message is "in hand".
struct OutgoingMessage
{
    // What brought the message. The id is unique only within one origin: a
    // file name and an API id may be the same text.
    enum class Origin {
        Folder, // a .sms file of the outgoing folder; id: the file name
        Http,   // POST /api/v1/messages; id: the API id
        Sql,    // a row of the SQL outbox; id: the row id (the row stays its durable record)
        Unsent, // a row of the unsent queue that does not say what brought it; id: its NameFile
        Alert,  // a database alert to an administrator; no id
        Test,   // the modem page's test message; no id
        Email,  // a letter of the mailbox; id: mail-<UIDVALIDITY>-<UID>
    };

    Origin origin = Origin::Folder;
    QString id;
    QString number;
    QString text;
    // Given by the dispatch when it takes the message: unique in this run,
    // never 0. Tells two messages with the same id apart.
    quint64 serial = 0;
    // The send journal's entry (0: not journalled).
    qint64 journalId = 0;
    // The parts the modem confirmed in an earlier try (PartsNote text).
    QString parts;
    // The unsent queue's row the message is a retry of (its origin stays
    // what first brought it), or the row it was filed as.
    std::optional<UnsentRow> unsentRow;
    bool retry = false;
    // Asked to go before every message of normal priority ("priority":
    // "high" of the API, the SQL outbox's priority column).
    bool high = false;
    // The modem (line name) it must go through; empty: any allowed one.
    QString modem;
    // The line that took it (set by the dispatch when a line starts it).
    QString line;

    // "folder", "http", "sql", "unsent", "alert", "test", "email".
    static QString originName(Origin origin);
    QString originName() const { return originName(origin); }
    // The origin a name stands for; Unsent for an unknown name.
    static Origin originFromName(const QString &name);
    // Journalled before it is acknowledged, so that a stop or a crash loses
    // nothing: every message but an SQL outbox row (the row is its record)
    // and a retry (the queue's row is).
    bool journalled() const;
    // Filed in the unsent queue when both tries fail.
    bool queuedWhenUnsent() const { return journalled(); }
    // Filed in the unsent queue, not dropped, when the modem's port is
    // closed: a message whose source is gone already. An alert or a test
    // message is said and dropped, as a click with the modem away does
    // nothing.
    bool keptWhenPortClosed() const;
    // Goes before every waiting message of normal priority: asked for, or
    // an alert or the test message, which must not wait behind a backlog.
    bool isHigh() const { return high || origin == Origin::Alert || origin == Origin::Test; }
};

Q_DECLARE_METATYPE(OutgoingMessage)
