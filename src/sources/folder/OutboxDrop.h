#pragma once

#include <QString>

// Hands a message to the outgoing folder as another program would, for the
// command line: the ".sms" file is written and flushed under a name the
// folder monitor does not take, then renamed into place, so the monitor sees
// the whole message or nothing.
class OutboxDrop
{
public:
    // Checks the message as the folder monitor would read it back: a
    // number, a text of one line within the part limit. Empty when fine.
    static QString check(const QString &number, const QString &text);

    // Writes "<number>\n<text>\n" in UTF-8 with a byte-order mark into
    // folder. Returns the file's path, or empty with errorString set.
    static QString write(const QString &folder, const QString &number, const QString &text,
                         QString *errorString = nullptr);
};
