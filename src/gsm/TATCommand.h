#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// One command line or one settings line of an AT driver.
//
//   command line:  HKR, <name>, <text>, <line>, <expected kind>, p1 .. p8
//   settings line: HKR, Settings, <key>, <index>, <value>, p1 .. p8
class TATCommand
{
public:
    QString fName;        // command name (gsmInit, ...) or settings key
    QString fCommand;     // command text with placeholders, or the setting's value
    qint32 idExpectedReply = 0; // response kind that ends this line successfully
    qint32 idOrder = 0;   // line number within the command, or index of the value
    qint32 idCmd = 0;     // numeric id, filled in when the driver is registered
    std::array<quint8, 8> Data {}; // parameters p1..p8
};
