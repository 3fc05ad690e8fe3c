#pragma once
// Values the windows keep unique (a card number, an account ID, a top
// device's IP...) are held unique by the database itself: each rule is a
// unique index, partial where the rule covers part of a table, on the
// columns as the window compares them (lower() where it compares without
// case). The window's own check stays, for its message; a write that two
// programs race past the check is refused by the index, and the data layer
// then raises EDbUniqueViolation with the rule's refusal, the text that
// window gives when the two saves come one after the other.
//
// A database made before a rule may already hold a value twice. Its
// start-up patch (EnsureUniqueIndexes) then keeps every row, makes no index
// for that rule, and returns the repeated values, which the program logs
// and shows to its operator to mend; a later start makes the index once no
// value repeats.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class TMyADOConnection;
enum class TDbEngine;

struct TUniqueKey {
    QString Column;
    bool NoCase = false;  // compared as lower(Column)
};

struct TUniqueRule {
    QString Index;  // the index's name
    QString Table;
    std::vector<TUniqueKey> Keys;
    QString Where;                     // the rows the rule covers; empty: every row
    std::function<QString()> What;     // the value's name for the operator ("Card No.")
    std::function<QString()> Refusal;  // what the window says when the value is taken
};

// Makes the rules known to this program, so that a write their index
// refuses raises their refusal; a rule of the same index replaces the
// earlier one.
void RegisterUniqueRules(const std::vector<TUniqueRule> &rules);
// The registered rule whose index refused a write, from the driver's
// message (PostgreSQL names the index; SQLite names an expression index,
// else the table's columns); none when none of the rules did.
std::optional<TUniqueRule> UniqueRuleOfViolation(const QString &driverText);
// Whether the driver's error is a unique index's refusal.
bool IsUniqueViolation(TDbEngine engine, const QString &nativeCode, const QString &driverText);

bool IndexExists(TMyADOConnection &conn, const QString &name);

// A value that rows of a rule's table hold more than once.
struct TRepeatedValue {
    QString Index, Table, What;
    QStringList Values;  // one per key, as stored
    qint64 Rows = 0;
};

// Registers the rules, then makes the index of each that the database
// lacks, unless the rows it covers repeat a value: those values come back
// (and are logged), no row is changed, and that rule waits for a later
// start. Each index is made in a transaction of its own; another program
// making the same index at the same moment is no failure.
std::vector<TRepeatedValue> EnsureUniqueIndexes(TMyADOConnection &conn,
                                                const std::vector<TUniqueRule> &rules);
// The repeated values for the operator: a heading, then one line per value
// ("Card No. 00001234: 2 rows"), at most a screenful.
QString RepeatedValuesText(const std::vector<TRepeatedValue> &repeated);
