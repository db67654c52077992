#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The model drivers built into the program, registered with every GSM
// session: the first whose detection lines the modem answers is used.
namespace BuiltinDrivers {
// In registration order: caption and resource name.
QList<QPair<QString, QString>> list();
} // namespace BuiltinDrivers
