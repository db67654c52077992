#include "ProbeRegistry.h"

#include "HttpProbe.h"
#include "SqlDriverNames.h"
#include "SqlProbe.h"
#include "TcpProbe.h"

std::unique_ptr<DatabaseProbe> ProbeRegistry::create(const QString &className)
{
    const QString name = className.trimmed();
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
