/*
 * Holds the modem's memory between AT commands: the constructor fills the storages, phone books
 * and a USSD answer, and resetVolatile puts the session settings back. Message calls take a
 * storage name and a location. The "MT" name has no map of its own, so its locations are turned
 * into "SM" or "ME" ones on the way in, and back into "MT" numbers on the way out. That numbering
 * rests on the total of "SM", so changing that total shifts the "MT" locations of messages in
 * "ME".
 */
#include "ModemSimState.h"

// Scans upwards from 1, so a gap left by a deletion is filled first: with 1, 2 and 4 taken the
// answer is 3.
int ModemSimStorage::firstFree() const
{
    for (int i = 1; i <= total; ++i) {
        if (!locations.contains(i))
            return i;
    }
    return 0;
}

namespace {
// Both name lookups below read this table, so a new quirk needs a row here to be switched on by
// name.
const struct
{
    const char *name;
    ModemSimQuirk quirk;
} kQuirks[] = {
    {"cpin-no-ok", ModemSimQuirk::CpinNoFinal},
    {"cmgd-keeps", ModemSimQuirk::CmgdKeeps},
    {"cusd-packed", ModemSimQuirk::CusdPacked},
    {"cusd-before-ok", ModemSimQuirk::CusdBeforeOk},
    {"no-ccid", ModemSimQuirk::NoCcid},
};
} // namespace

// Leaves *quirk untouched when the name is unknown.
bool ModemSimState::quirkByName(const QString &name, ModemSimQuirk *quirk)
{
    for (const auto &q : kQuirks) {
        if (name.compare(QLatin1String(q.name), Qt::CaseInsensitive) == 0) {
            *quirk = q.quirk;
            return true;
        }
    }
    return false;
}

QStringList ModemSimState::quirkNames()
{
    QStringList names;
    for (const auto &q : kQuirks)
        names << QString::fromLatin1(q.name);
    return names;
}

ModemSimState::ModemSimState()
    : model(ModemSimModel::generic())
{
    storages.insert("SM", ModemSimStorage{20, {}});
    storages.insert("ME", ModemSimStorage{100, {}});
    // The comparison with QByteArray is by content; comparing two char pointers would test
    // addresses instead.
    for (const char *name : {"SM", "ME", "FD", "ON", "EN"})
        phoneBooks.insert(name, ModemSimPhoneBook{name == QByteArray("SM") ? 250 : 100, {}});
    for (const char *name : {"DC", "RC", "MC", "LD"})
        phoneBooks.insert(name, ModemSimPhoneBook{10, {}});
    // The balance, so that a demo answers the usual code.
    ussdAnswers.insert("*100#", ModemSimUssdAnswer{QStringLiteral("Balance: 100.00 RUB"), true, 15, 0, false});
}

// Stored messages, the chosen storages, the SIM state, cfun and csca are not touched and survive
// the reset.
void ModemSimState::resetVolatile()
{
    echo = echoDefault;
    verbose = true;
    quiet = false;
    cmee = 0;
    cscs = "IRA";
    clip = false;
    crc = false;
    cmgf = 0;
    csms = 0;
    cnmiMode = cnmiMt = cnmiBm = cnmiDs = cnmiBfr = 0;
    ackExpected = false;
    cusdPresentation = 0;
}

bool ModemSimState::isStorageName(const QByteArray &name) const
{
    return name == "MT" || storages.contains(name);
}

int ModemSimState::storageUsed(const QByteArray &name) const
{
    if (name == "MT")
        return storages.value("SM").used() + storages.value("ME").used();
    // An unknown name yields a default storage, hence 0, without adding it to the map.
    return storages.value(name).used();
}

int ModemSimState::storageTotal(const QByteArray &name) const
{
    if (name == "MT")
        return storages.value("SM").total + storages.value("ME").total;
    return storages.value(name).total;
}

// Does no range check, so callers run validIndex first. With 20 places in "SM", "MT" location 20
// stays 20 in "SM" and 21 becomes 1 in "ME".
QByteArray ModemSimState::realStorage(const QByteArray &name, int *index) const
{
    if (name != "MT")
        return name;
    const int sm = storages.value("SM").total;
    if (*index <= sm)
        return "SM";
    *index -= sm;
    return "ME";
}

bool ModemSimState::validIndex(const QByteArray &name, int index) const
{
    return index >= 1 && index <= storageTotal(name);
}

// The pointer leads into the map itself: changes through it alter the stored message, and it must
// not be kept once that location is removed.
ModemSimMessage *ModemSimState::message(const QByteArray &name, int index)
{
    if (!validIndex(name, index))
        return nullptr;
    const QByteArray real = realStorage(name, &index);
    auto storage = storages.find(real);
    if (storage == storages.end())
        return nullptr;
    auto it = storage->locations.find(index);
    return it == storage->locations.end() ? nullptr : &it.value();
}

bool ModemSimState::removeMessage(const QByteArray &name, int index)
{
    if (!validIndex(name, index))
        return false;
    const QByteArray real = realStorage(name, &index);
    storages[real].locations.remove(index);
    // True for an empty location too; only an index out of range fails.
    return true;
}

int ModemSimState::storeMessage(const QByteArray &name, const ModemSimMessage &message)
{
    if (name == "MT") {
        // The SIM first, then the phone memory, numbered after the SIM.
        const int sm = storeMessage("SM", message);
        if (sm)
            return sm;
        const int me = storeMessage("ME", message);
        // A full "ME" must stay 0 here, since adding the offset would turn the failure into a
        // location. Location 3 of "ME" comes back as 23.
        return me ? me + storages.value("SM").total : 0;
    }
    auto storage = storages.find(name);
    // An unknown name gives the same 0 as a full storage.
    if (storage == storages.end())
        return 0;
    const int index = storage->firstFree();
    if (index)
        storage->locations.insert(index, message);
    return index;
}

QList<QPair<int, ModemSimMessage *>> ModemSimState::messages(const QByteArray &name)
{
    QList<QPair<int, ModemSimMessage *>> list;
    if (name == "MT") {
        const int sm = storages.value("SM").total;
        for (auto &pair : messages("SM"))
            list << pair;
        for (auto &pair : messages("ME"))
            list << qMakePair(pair.first + sm, pair.second);
        return list;
    }
    auto storage = storages.find(name);
    if (storage == storages.end())
        return list;
    // QMap iterates in key order, which gives the ascending locations.
    for (auto it = storage->locations.begin(); it != storage->locations.end(); ++it)
        list << qMakePair(it.key(), &it.value());
    return list;
}
