/*
 * Turns a class name into a new probe. Factories registered at run time are looked up first, then
 * TCP, HTTP and the SQL driver names. add() and create() share one mutex-guarded table and both
 * trim and lower-case the name, so " Tcp " and "TCP" are one class.
 */
#include "ProbeRegistry.h"

#include "HttpProbe.h"
#include "SqlDriverNames.h"
#include "SqlProbe.h"
#include "TcpProbe.h"

#include <QHash>
#include <QMutex>

namespace {
struct Added
{
    QMutex mutex;
    QHash<QString, ProbeRegistry::Factory> factories; // by the lower-case name
};

Added &added()
{
    // Built on first use, so add() works even during static initialisation.
    static Added a;
    return a;
}
} // namespace

bool ProbeRegistry::add(const QString &className, Factory factory)
{
    const QString key = className.trimmed().toLower();
    if (key.isEmpty())
        return false;
    // Refusing names from classNames() keeps added factories from hiding a built-in probe, as
    // create() asks the table first.
    for (const QString &builtIn : classNames())
        if (builtIn.toLower() == key)
            return false;
    Added &a = added();
    const QMutexLocker lock(&a.mutex);
    if (factory)
        a.factories.insert(key, std::move(factory));
    else
        a.factories.remove(key);
    return true;
}

std::unique_ptr<DatabaseProbe> ProbeRegistry::create(const QString &className)
{
    const QString name = className.trimmed();
    {
        // Probes are made on the watch's worker thread.
        Added &a = added();
        const QMutexLocker lock(&a.mutex);
        const auto it = a.factories.constFind(name.toLower());
        // The factory runs with the mutex held, so it must not call add() or create(): a QMutex is
        // not recursive.
        if (it != a.factories.cend())
            return (*it)();
    }
    if (name.compare(QLatin1String("TCP"), Qt::CaseInsensitive) == 0)
        return std::make_unique<TcpProbe>();
    if (name.compare(QLatin1String("HTTP"), Qt::CaseInsensitive) == 0)
        return std::make_unique<HttpProbe>();
    if (!SqlDriverNames::qtDriver(name).isEmpty())
        return std::make_unique<SqlProbe>(name);
    return nullptr;
}

QStringList ProbeRegistry::classNames()
{
    return QStringList{QStringLiteral("QPSQL"), QStringLiteral("PG"), QStringLiteral("PostgreSQL"),
                       QStringLiteral("QMYSQL"), QStringLiteral("QMARIADB"), QStringLiteral("MySQL"),
                       QStringLiteral("MariaDB"), QStringLiteral("QODBC"), QStringLiteral("ODBC"),
                       QStringLiteral("MSSQL"), QStringLiteral("QSQLITE"), QStringLiteral("SQLite"),
                       QStringLiteral("TCP"), QStringLiteral("HTTP")};
}
