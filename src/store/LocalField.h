#pragma once

#include <QList>
#include <QString>

// One declared column of a LocalTable.
//
// The types are those of the data-packet XML files: `String` is written as
// fieldtype "string" (its size counts characters; the file is UTF-8),
// `WideString` as "string.uni", `Integer` as "i4", `DateTime` as "dateTime"
// (values like 20091120T14:30:00000) and `Binary` as "bin.hex" with
// SUBTYPE="Binary". A size of 0 means "no limit" for the text types.
struct LocalField
{
    enum Type {
        String,
        WideString,
        Integer,
        DateTime,
        Binary
    };

    QString name;
    Type type = String;
    int size = 0;

    friend bool operator==(const LocalField &a, const LocalField &b)
    {
        return a.name == b.name && a.type == b.type && a.size == b.size;
    }
};

using LocalFieldList = QList<LocalField>;
