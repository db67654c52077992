#pragma once

#include <QByteArray>
#include <QString>

// The process-wide single-byte code page that stands for the system's ANSI
// code page: driver texts, modem traffic, the GSM log and every other
// single-byte text go through it. The default is windows-1251.
//
// Conversions use tables built once per code page, so a character the code
// page cannot hold always becomes '?' and never 0x1A (an encoder's usual
// substitute, and the modem's Ctrl-Z that ends a PDU).
class AnsiCodePage
{
public:
    // Selects the code page by name (any name the platform's converters know,
    // for example "windows-1251", "CP1252", "ISO-8859-5"). Answers false and
    // keeps the current code page when the name is unknown or the encoding is
    // not single-byte.
    static bool setName(const QByteArray &name);
    static QByteArray name();

    static QString toUnicode(const QByteArray &bytes);
    static QByteArray fromUnicode(const QString &text);

    // One character each way; handy for byte-at-a-time parsers.
    static QChar toUnicode(char byte);
    static char fromUnicode(QChar ch);

private:
    AnsiCodePage() = delete;
};
