#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

// The program's one text-encoding module.
//
// The process-wide single-byte code page that stands for the system's ANSI
// code page: driver texts, modem traffic, the GSM log, the tables and INI
// files of the earlier Windows program and every other single-byte text go
// through it. The default is windows-1251.
//
// Conversions use tables built once per code page, so a character the code
// page cannot hold always becomes '?' and never 0x1A (an encoder's usual
// substitute, and the modem's Ctrl-Z that ends a PDU).
class AnsiCodePage
{
public:
    // How decode() read a file's bytes.
    enum TextEncoding {
        Ascii,    // no byte above 0x7F: every rule reads it alike
        CodePage, // neither a byte-order mark nor valid UTF-8
        Utf8,     // valid UTF-8 without a mark
        Utf8Bom,
        Utf16LE,  // mark FF FE
        Utf16BE   // mark FE FF
    };

    // Decodes the bytes of a text file written by any program: a byte-order
    // mark (UTF-8, UTF-16LE, UTF-16BE) names the encoding and is dropped;
    // without one, valid UTF-8 is UTF-8 (what Linux programs write) and
    // anything else is the code page (what Windows programs write). *text
    // always receives a reading (malformed sequences as U+FFFD); the answer
    // is false when the bytes are not well-formed in the encoding their mark
    // announces. A second mark after the first is kept as text.
    static bool decode(QByteArrayView bytes, QString *text, TextEncoding *encoding = nullptr);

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
