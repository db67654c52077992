/*
 * Keeps number and line pairs in a NewestRecord, keyed by the normalised number. Reading and
 * writing clean the number the same way, so different spellings of one number meet in one entry.
 */
#include "StickyNumbers.h"

#include "NewestRecord.h"
#include "RecipientNumber.h"

StickyNumbers::StickyNumbers(QObject *parent, int kept)
    : QObject(parent)
    , m_record(new NewestRecord({{QStringLiteral("Number"), LocalField::String, RecipientNumber::MaxDigits + 1},
                                 {QStringLiteral("Line"), LocalField::String, 64}},
                                kept, this))
{
}

bool StickyNumbers::load(const QString &fileName)
{
    return m_record->load(fileName);
}

QString StickyNumbers::lineOf(const QString &number) const
{
    const std::optional<QString> key = RecipientNumber::normalised(number);
    return key ? m_record->values(*key).value(0) : QString();
}

bool StickyNumbers::remember(const QString &number, const QString &line)
{
    const std::optional<QString> key = RecipientNumber::normalised(number);
    // Nothing to note counts as success: false is left for a failed write. An empty line name is
    // skipped too, since lineOf() returns empty for an unknown number.
    if (!key || line.isEmpty())
        return true;
    return m_record->add({*key, line});
}

int StickyNumbers::count() const
{
    return m_record->count();
}

QString StickyNumbers::errorString() const
{
    return m_record->errorString();
}
