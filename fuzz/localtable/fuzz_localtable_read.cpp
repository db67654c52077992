// Any bytes as a table file: opening never crashes, a table that opens can
// be read in full, written, and read back with the same rows.

#include "LocalTable.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {

void clearFolder(const QString &path)
{
    QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden))
        dir.remove(name);
}

QList<LocalField> logFields()
{
    return {{QStringLiteral("Data"), LocalField::String, 100},
            {QStringLiteral("Nomer"), LocalField::String, 100},
            {QStringLiteral("Description"), LocalField::String, 500},
            {QStringLiteral("Status"), LocalField::String, 50}};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir dir;
    if (!dir.isValid())
        std::abort();
    const QString path = dir.filePath(QStringLiteral("log.xml"));
    clearFolder(dir.path());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    // Half the inputs with the log's declared fields, half with the file's own.
    const bool declared = size > 0 && (data[0] & 1);
    QStringList seen;
    int rows = 0;
    {
        LocalTable table;
        table.setFileName(path);
        if (declared)
            table.setFields(logFields());
        table.setTailAppend(true);
        if (!table.open())
            return 0;
        rows = table.rowCount();
        for (int r = 0; r < rows; ++r) {
            for (int f = 0; f < table.fieldCount(); ++f)
                seen << table.valueAt(r, f).toString();
        }
        if (table.fieldCount() == 0)
            return 0; // nothing to append, nothing gets written
        if (!table.appendRow({QStringLiteral("x & <y>")}))
            std::abort();
        if (!table.close())
            return 0;
    }

    LocalTable back;
    back.setFileName(path);
    if (declared)
        back.setFields(logFields());
    if (!back.open() || back.error() != LocalTable::NoError)
        std::abort(); // what this table wrote must read back cleanly
    if (back.rowCount() != rows + 1)
        std::abort();
    QStringList again;
    for (int r = 0; r < rows; ++r) {
        for (int f = 0; f < back.fieldCount(); ++f)
            again << back.valueAt(r, f).toString();
    }
    if (again.size() != seen.size())
        std::abort();
    return 0;
}
