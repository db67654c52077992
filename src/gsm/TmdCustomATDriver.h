#pragma once

#include "TATCommand.h"
#include "TCommEventNew.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <memory>
#include <vector>

// The aIndex-th (1-based) comma-separated field of a driver line or a modem
// reply: double quotes and parentheses group text and are dropped, a
// parenthesised range such as (1-250) is one field, reading stops at a
// carriage return, the result is trimmed; a missing field is empty.
QString GetField(const QString &aLine, int aIndex);

// The raw bytes of the built-in driver text of that name (names compared
// without regard to case); empty when there is none.
QByteArray LoadResourceText(const QString &aName);

// Names of every built-in driver text, as stored.
QStringList BuiltinTextNames();

// One parsed AT driver: its command lines, response patterns and settings,
// read from the INF-like driver text:
//
//   HKR, <command name>, "<text>", <line>, <expected kind>, p1 .. p8
//   HKR, Responses, "<pattern>", <order>, <kind>, <flag>
//   HKR, Settings, <key>, <index>, "<value>", p1 .. p8
//   include = <built-in text name>
//   ; comment      // comment
class TmdCustomATDriver
{
public:
    template <typename T>
    struct Item
    {
        QString text; // the line after "HKR," (commands) or after the line kind
        std::unique_ptr<T> object;
    };

    TmdCustomATDriver();
    virtual ~TmdCustomATDriver();
    TmdCustomATDriver(const TmdCustomATDriver &) = delete;
    TmdCustomATDriver &operator=(const TmdCustomATDriver &) = delete;

    QString Caption() const { return fCaption; }
    void setCaption(const QString &c) { fCaption = c; }

    // A driver file holds at most MaxFileSize bytes, and one load follows at
    // most MaxIncludes include lines, nested ones counted (a built-in driver
    // needs four).
    static constexpr qint64 MaxFileSize = 1024 * 1024;
    static constexpr int MaxIncludes = 64;

    // Parses single-byte text in the ANSI code page, appending to what is
    // loaded. False when parsing failed or an include line was past
    // MaxIncludes (errorString() says so); lines parsed so far stay.
    bool LoadFromString(const QByteArray &aStr);
    // Reads a driver file, decoded as AnsiCodePage::decode() reads files.
    // False when the file cannot be read.
    bool LoadFromFile(const QString &aFileName);
    // Parses text up to its first NUL, appending to what is loaded.
    bool LoadFromText(const QString &aText);
    // Parses lines that are already text.
    bool LoadFromStrings(const QStringList &aLines);
    // Why the last load answered false; empty after one that succeeded.
    QString errorString() const { return fErrorString; }

    // The bytes of a driver file: a regular file of at most MaxFileSize
    // bytes. A FIFO, a device or a folder is refused without waiting on it.
    // False, with aError set, otherwise.
    static bool ReadFile(const QString &aFileName, QByteArray &aBytes, QString &aError);

    // "<cr>" and "<lf>" to CR and LF, every occurrence, case ignored.
    static QString ReplaceStr(const QString &aStr);

    // Feeds one received byte to the response patterns in list order and
    // answers the position of the first pattern it completes (all patterns
    // are then reset), or -1.
    virtual int IsResponse(char Ch);
    virtual void ResponsesResetState();

    int IndexOfSetting(int aID, int aLine) const;
    int IndexOfCommand(int aID, int aLine) const;

    int CommandCount() const { return int(slCommands.size()); }
    int ResponseCount() const { return int(slResponses.size()); }
    int SettingCount() const { return int(slSettings.size()); }
    TATCommand *Commands(int i) const { return slCommands.at(size_t(i)).object.get(); }
    TCommEventNew *Responses(int i) const { return slResponses.at(size_t(i)).object.get(); }
    TATCommand *Settings(int i) const { return slSettings.at(size_t(i)).object.get(); }
    QString CommandText(int i) const { return slCommands.at(size_t(i)).text; }
    QString ResponseText(int i) const { return slResponses.at(size_t(i)).text; }
    QString SettingText(int i) const { return slSettings.at(size_t(i)).text; }

    // Moves every pattern of kind aTag to position aIndex and after it (the
    // one met last first). Nothing happens when aIndex is past the list or the
    // pattern there already has that kind.
    void ResponsesPromote(int aTag, int aIndex);

    void Clear();

protected:
    std::vector<Item<TATCommand>> slCommands;
    std::vector<Item<TCommEventNew>> slResponses;
    std::vector<Item<TATCommand>> slSettings;
    QString fCaption;
    QString fErrorString;
    int fIncludeCount = 0;

    // While the driver matches, the match positions of its patterns live in
    // the driver; this writes them back into the pattern objects
    // (Responses(i)->Reserved). Every pattern is at 1 after a match and after
    // ResponsesResetState anyway.
    void SyncResponseState();

private:
    void parseLines(const QStringList &lines, int depth);
    void parseText(const QByteArray &text, int depth);
    void responsesChanged();
    void rebuildMatcher();
    int stateOf(const std::vector<qint32> &positions);
    qint32 computeTransition(int state, unsigned char ch);

    // The matcher is a lazily built automaton over the joint match
    // positions of all patterns: each (joint state, byte) pair is worked out
    // once, pattern by pattern exactly as IsResponse defines it, and then
    // answered from a table. Rebuilt when the pattern list changes.
    bool fMatcherDirty = true;
    int fState = 0;
    std::vector<std::vector<qint32>> fStates;
    std::vector<qint32> fTransitions; // 256 per state: next | (match + 1) << 16, -1 unknown
    std::map<std::vector<qint32>, int> fStateIds;
};
