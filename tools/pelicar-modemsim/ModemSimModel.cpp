/*
 * Holds the table of simulated modem identities and picks the text each one gives to ATI queries.
 * Every table entry goes through make, and builtIn creates the whole list afresh on each call, so
 * callers get copies and share no state. The captions and byCaption functions walk that list,
 * while generic stands beside it as the default identity. Empty ATI fields are meaningful:
 * identityText reads them as a request for a fallback.
 */
#include "ModemSimModel.h"

namespace {

// Arguments left out stay empty, which is what selects the fallbacks in identityText. IMEI and
// IMSI are not set here, so every model keeps the class defaults.
ModemSimModel make(const char *caption, const char *manufacturer, const char *model,
                   const char *ati = "", const char *ati3 = "", const char *ati0 = "")
{
    ModemSimModel m;
    m.caption = QString::fromLatin1(caption);
    m.manufacturer = manufacturer;
    m.model = model;
    m.revision = "V 1.00";
    m.ati = ati;
    m.ati3 = ati3;
    m.ati0 = ati0;
    return m;
}

} // namespace

QByteArray ModemSimModel::identityText(int n) const
{
    // ATI3 is settled first and never falls back to ati. The "Wavecom Modem" entry has ati set but
    // ati3 empty, so it answers ATI3 with "V 1.00".
    if (n == 3)
        return ati3.isEmpty() ? revision : ati3;
    if (n == 0 && !ati0.isEmpty())
        return ati0;
    // ATI0 also lands here when ati0 is empty: "Nokia 6230i" then answers "Nokia" to both ATI and
    // ATI0.
    if (!ati.isEmpty())
        return ati;
    // Many modules answer ATI with their manufacturer, model and revision.
    return "Manufacturer: " + manufacturer + "\r\nModel: " + model + "\r\nRevision: " + revision;
}

ModemSimModel ModemSimModel::generic()
{
    ModemSimModel m = make("Generic", "Pelicar", "Virtual GSM Modem");
    m.revision = "1.0";
    return m;
}

QList<ModemSimModel> ModemSimModel::builtIn()
{
    // The detection replies each driver waits for are "<CR><LF>text<CR><LF><CR><LF>OK<CR><LF>"
    // (or a bare "<CR><LF>text<CR><LF>" for Wavecom and Sierra), so a text that merely
    // starts like another model's (for instance "Nokia Mobile Phones" against "Nokia")
    // never matches the other driver.
    return {
        make("Nokia 6230i", "Nokia", "Nokia 6230i", "Nokia", "Nokia 6230i"),
        make("Nokia 7110", "Nokia Mobile Phones", "NSE-5", "Nokia Mobile Phones", "NSE-5"),
        make("Nokia 6120", "Nokia", "Nokia 6120", "Nokia", "Nokia 6120"),
        make("Nokia 5310", "Nokia", "Nokia 5310 XpressMusic", "Nokia", "Nokia 5310 XpressMusic"),
        make("Nokia CS-10", "Nokia", "Nokia Internet Stick CS-10"),
        make("Samsung SGH-C120", "Samsung", "SGH-C120"),
        make("Sony Ericsson T630", "Sony Ericsson", "T630", "T630-T628", "T630-T628"),
        make("Siemens A65", "SIEMENS", "A65"),
        make("Siemens M35i[t]", "SIEMENS", "MC35i"),
        make("Wavecom Modem", "WAVECOM MODEM", "MULTIBAND  900E  1800", "WAVECOM MODEM", "", "WAVECOM MODEM"),
        make("Wavecom Wireless CPU", "WAVECOM WIRELESS CPU", "MULTIBAND  G850  900E  1800  1900",
             "WAVECOM WIRELESS CPU", "", "WAVECOM WIRELESS CPU"),
        make("BenQ M2x", "BenQ", "M22"),
        make("Huawei E220", "huawei", "E220"),
        make("Simcom SIM340", "SIMCOM_Ltd", "SIMCOM_SIM340"),
        make("iTegno (iWOW)", "iWOW", "TR-800"),
        make("Novatel Ovation MC950D", "Novatel Wireless Incorporated", "Ovation MC950D Card"),
        make("Sierra Wireless", "Sierra Wireless", "MC8775"),
        make("ZTE", "ZTE INCORPORATED", "MF626"),
    };
}

QStringList ModemSimModel::captions()
{
    QStringList list;
    for (const ModemSimModel &m : builtIn())
        list << m.caption;
    return list;
}

bool ModemSimModel::byCaption(const QString &caption, ModemSimModel *model)
{
    const QString wanted = caption.trimmed();
    // Generic is not part of builtIn, so it needs its own test; for the same reason captions does
    // not list it.
    if (wanted.compare(QLatin1String("Generic"), Qt::CaseInsensitive) == 0) {
        *model = generic();
        return true;
    }
    for (const ModemSimModel &m : builtIn()) {
        // The whole caption has to match: " siemens a65 " finds "Siemens A65", but "Siemens" alone
        // finds nothing and leaves *model untouched.
        if (m.caption.compare(wanted, Qt::CaseInsensitive) == 0) {
            *model = m;
            return true;
        }
    }
    return false;
}
