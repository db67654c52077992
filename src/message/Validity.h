#pragma once

#include <QtGlobal>

// The relative validity period every submitted part carries (TP-VP, TS
// 23.040 9.2.3.12.1: four days, TmdPduSms's default). A message not
// delivered by then is dropped by the service centre: neither its missing
// parts nor its status report come after it.
struct Validity
{
    static constexpr qint64 Seconds = 4 * 24 * 3600;
};
