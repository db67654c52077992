#ifndef MODEMSIMMODEL_H
#define MODEMSIMMODEL_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Identity of one simulated modem model: the texts it gives to the identity
// queries (ATI, ATI0, ATI3, +CGMI, +CGMM, +CGMR, +CGSN, +CIMI). For each of the
// eighteen built-in drivers the texts are chosen so that the driver's detection
// lines find exactly that driver, and no driver registered before it.
class ModemSimModel
{
public:
    QString caption;          // driver caption, or "Generic" for the default model
    QByteArray manufacturer;  // +CGMI / +GMI
    QByteArray model;         // +CGMM / +GMM
    QByteArray revision;      // +CGMR / +GMR
    QByteArray imei = "356938035643809";   // +CGSN (a valid Luhn IMEI)
    QByteArray imsi = "250991234567890";   // +CIMI
    QByteArray ati;           // ATI (empty: manufacturer, model and revision lines)
    QByteArray ati0;          // ATI0 (empty: as ATI)
    QByteArray ati3;          // ATI3 (empty: the revision)

    // Lines of the information text of ATI, ATI0 and ATI3 for this model.
    QByteArray identityText(int n) const;

    static ModemSimModel generic();
    // The model whose caption equals caption (case ignored); false when none.
    static bool byCaption(const QString &caption, ModemSimModel *model);
    // Captions of the built-in driver models, in driver registration order.
    static QStringList captions();
    static QList<ModemSimModel> builtIn();
};

#endif // MODEMSIMMODEL_H
