#pragma once

#include <QObject>
#include <QString>

class NewestRecord;

// Which line each recipient last went through, so that a number keeps its
// SIM: the line that last sent to it, or whose SIM last received from it.
// The newest Kept numbers are remembered across restarts, in a NewestRecord
// (readable by its owner only: the numbers are people's).
//
// A number is known by its cleaned form (RecipientNumber): "+7 916 123-45-67"
// and "+79161234567" are one number; "89161234567" is another.
class StickyNumbers : public QObject
{
    Q_OBJECT
public:
    static constexpr int Kept = 100000;

    explicit StickyNumbers(QObject *parent = nullptr, int kept = Kept);

    // Reads the file; a missing file is an empty record (false with
    // errorString() when it cannot be read).
    bool load(const QString &fileName);
    // The line the number last went through; empty when none is known (or
    // the text is no number).
    QString lineOf(const QString &number) const;
    // Notes that the number went through line (a send to it, or a message
    // received from it) and writes it; false with errorString() when the
    // write failed (it is known in memory all the same). A text that is no
    // number is not noted (true).
    bool remember(const QString &number, const QString &line);
    int count() const;
    QString errorString() const;

private:
    NewestRecord *m_record;
};
