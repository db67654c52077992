#include "SqlDriverNames.h"

#include <QSqlDatabase>

namespace {
struct Alias
{
    const char *name;
    const char *driver;
};

constexpr Alias kAliases[] = {
    {"QPSQL", "QPSQL"},   {"PG", "QPSQL"},         {"PostgreSQL", "QPSQL"}, {"QMYSQL", "QMYSQL"},
    {"QMARIADB", "QMYSQL"}, {"MySQL", "QMYSQL"},   {"MariaDB", "QMYSQL"},   {"QODBC", "QODBC"},
    {"ODBC", "QODBC"},    {"MSSQL", "QODBC"},      {"QSQLITE", "QSQLITE"},  {"SQLite", "QSQLITE"},
};
} // namespace

QString SqlDriverNames::qtDriver(const QString &identifier)
{
    const QString id = identifier.trimmed();
    for (const Alias &a : kAliases) {
        if (id.compare(QLatin1String(a.name), Qt::CaseInsensitive) == 0)
            return QLatin1String(a.driver);
    }
    return {};
}

bool SqlDriverNames::isMsSql(const QString &identifier)
{
    return identifier.trimmed().compare(QLatin1String("MSSQL"), Qt::CaseInsensitive) == 0;
}

QStringList SqlDriverNames::available()
{
    const QStringList drivers = QSqlDatabase::drivers();
    QStringList list = drivers;
    for (const Alias &a : kAliases) {
        const QString name = QLatin1String(a.name);
        if (drivers.contains(QLatin1String(a.driver)) && !list.contains(name))
            list.append(name);
    }
    return list;
}
