#include "StandardTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QString StandardTranslations::folder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QString StandardTranslations::catalogue()
{
    // The meta catalogue: qtbase and the other modules' Russian texts.
    return QStringLiteral("qt_ru");
}

bool StandardTranslations::install(QCoreApplication *app)
{
    auto *translator = new QTranslator(app);
    if (!translator->load(catalogue(), folder()) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}
