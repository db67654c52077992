/*
 * Tests a file by reading it and, when that fails, renames it so that its name is free again. The
 * reason text doubles as the failure flag: while it is empty, the read counts as good.
 */
#include "SetAside.h"

#include <QFile>
#include <QJsonDocument>
#include <QFileInfo>

QString SetAside::moveAside(const QString &fileName)
{
    QString aside;
    for (int n = 1;; ++n) {
        aside = fileName + QStringLiteral(".bad") + QString::number(n);
        if (!QFileInfo::exists(aside))
            break;
    }
    // QFile::rename() does not replace an existing file, so a name taken since the check above
    // gives an empty result.
    return QFile::rename(fileName, aside) ? aside : QString();
}

bool SetAside::readJsonObject(const QString &fileName, QJsonObject *root, QString *error)
{
    *root = QJsonObject();
    QFile file(fileName);
    if (!file.exists())
        return true;
    QString why;
    if (!file.open(QIODevice::ReadOnly)) {
        why = file.errorString();
    } else {
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        // Closed before the rename below, which Windows can refuse while the file is open.
        file.close();
        // A valid array such as [1] parses without error yet is no object, hence the separate
        // reason.
        if (doc.isObject())
            *root = doc.object();
        else
            why = parseError.error == QJsonParseError::NoError ? QStringLiteral("не объект JSON")
                                                               : parseError.errorString();
    }
    if (why.isEmpty())
        return true;
    const QString aside = moveAside(fileName);
    if (error)
        *error = aside.isEmpty() ? QStringLiteral("%1: %2").arg(fileName, why)
                                 : QStringLiteral("%1: %2; файл переименован в %3").arg(fileName, why, aside);
    return false;
}
