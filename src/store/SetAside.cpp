#include "SetAside.h"

#include <QFile>
#include <QFileInfo>

QString SetAside::moveAside(const QString &fileName)
{
    QString aside;
    for (int n = 1;; ++n) {
        aside = fileName + QStringLiteral(".bad") + QString::number(n);
        if (!QFileInfo::exists(aside))
            break;
    }
    return QFile::rename(fileName, aside) ? aside : QString();
}
