#pragma once

#include <QString>
#include <QStringView>

#include <optional>

// The balance figure in the network's answer to a balance request (a USSD
// reply such as "Баланс:123,45р"). The operators' texts differ, so by
// default the figure is the first signed number of the reply; a modem
// section's BalancePattern, a regular expression with one capture group,
// names the part that holds it when the first number is something else.
//
// A number is a run of ASCII digits, whole units grouped by threes with a
// blank ("1 234,56", also the no-break and thin spaces) or not, and decimals
// after one comma or point followed by a digit. It is negative when a minus
// ("-", U+2212 or the dashes U+2012, U+2013) stands directly before its
// first digit and does not follow a letter or digit ("-5", "Баланс:-5"; not
// "X-5", nor "Баланс - 5", where the dash separates). A word is no sign:
// "Минус 5" reads 5. More than 15 whole digits are no figure (an account
// number, say) and the search goes on after them.
//
// Only the first MaxTextLength characters of a reply are read (an answer of
// the network holds at most 182), less the head of a number the bound would
// cut: a pattern is run on no more, and its
// matching is bounded by the engine's match limit, so a pattern that
// backtracks without end fails instead of hanging the line.
class BalanceReading
{
public:
    static constexpr qsizetype MaxTextLength = 1024;
    static constexpr int MaxWholeDigits = 15;

    // The figure of aText: with aPattern (as ModemSections::validBalancePattern
    // allows) the number in its capture group, else the first number. None
    // when there is no number, the pattern does not match or cannot be used.
    static std::optional<double> read(const QString &aText, const QString &aPattern = {});
    // The first number of aText as described above; none when there is none.
    static std::optional<double> firstNumber(QStringView aText);
};
