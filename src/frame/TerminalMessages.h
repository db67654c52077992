#pragma once

#include <QString>

// Qt's debug and warning messages (the modem stack's diagnostic category
// among them) reach standard error or the journal one line each: a text
// from outside inside a message (a status report's alphanumeric address, a
// file name) has its control and bidirectional characters escaped as the
// activity log's are, so it can neither split a line nor drive the terminal.
class TerminalMessages
{
public:
    // Installs the escaping in front of the message handler in force.
    static void install();
    static QString escaped(const QString &message);
};
