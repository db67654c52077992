/*
 * Supplies the fixed table of built-in drivers as caption and resource name pairs. Each call
 * builds a new list, so a caller may alter its copy without affecting another.
 */
#include "BuiltinDrivers.h"

QList<QPair<QString, QString>> BuiltinDrivers::list()
{
    // The row order is the registration order, so moving a row can change which driver is chosen
    // for a modem that answers the detection lines of several. Caption and resource name do not
    // follow from each other by a rule; both must be written out in a new row.
    return {
        { QStringLiteral("Nokia 6230i"), QStringLiteral("mdgsm_Nokia6230i") },
        { QStringLiteral("Nokia 7110"), QStringLiteral("mdgsm_Nokia7110") },
        { QStringLiteral("Nokia 6120"), QStringLiteral("mdgsm_Nokia6120") },
        { QStringLiteral("Nokia 5310"), QStringLiteral("mdgsm_Nokia5310") },
        { QStringLiteral("Nokia CS-10"), QStringLiteral("mdgsm_NokiaCS10") },
        { QStringLiteral("Samsung SGH-C120"), QStringLiteral("mdgsm_Samsung_SGH_C120") },
        { QStringLiteral("Sony Ericsson T630"), QStringLiteral("mdgsm_SET630") },
        { QStringLiteral("Siemens A65"), QStringLiteral("mdgsm_Siemens_A65") },
        { QStringLiteral("Siemens M35i[t]"), QStringLiteral("mdgsm_Siemens_MC35i") },
        { QStringLiteral("Wavecom Modem"), QStringLiteral("mdgsm_Wavecom_MULTIBAND_900E") },
        { QStringLiteral("Wavecom Wireless CPU"), QStringLiteral("mdgsm_Wavecom_Wireless_CPU") },
        { QStringLiteral("BenQ M2x"), QStringLiteral("mdgsm_BenQ_M22") },
        { QStringLiteral("Huawei E220"), QStringLiteral("mdgsm_Huawei_E220") },
        { QStringLiteral("Simcom SIM340"), QStringLiteral("mdgsm_Simcom_SIM340") },
        { QStringLiteral("iTegno (iWOW)"), QStringLiteral("mdgsm_iTegno_iWOW") },
        { QStringLiteral("Novatel Ovation MC950D"), QStringLiteral("mdgsm_Novatel_Ovation_MC950") },
        { QStringLiteral("Sierra Wireless"), QStringLiteral("mdgsm_Sierra_Wireless") },
        { QStringLiteral("ZTE"), QStringLiteral("mdgsm_ZTE") },
    };
}
