#pragma once

#include "ModemLine.h"

#include <QDateTime>

// One modem line as the HTTP API's status and the metrics show it: what the
// line last said of itself, the SMS parts it sent today against its daily
// limit, and the end of its rest after failed sends.
struct LineSummary
{
    ModemLine::Facts facts;
    int partsToday = 0;
    int dailyLimit = 0; // 0: none
    QDateTime restingUntil; // null: not resting
};
