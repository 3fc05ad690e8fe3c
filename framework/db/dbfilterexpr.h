#pragma once
// Record-set filter expressions, as data sets take them ("Person LIKE 'b*'
// OR CardNo = '3'", "[Room No] IS NOT NULL AND NOT Passed = TRUE"): parsed
// once into a tree over field indexes, then evaluated against a row's
// values or turned into SQL with bound parameters.
//
// Grammar: OR binds loosest, then AND, then NOT; parentheses group. A
// comparison is a field name (plain or in brackets), one of = <> != < > <=
// >= LIKE, and a literal: a text in single quotes (a doubled quote stands
// for one), a date or time in #...#, a number, TRUE, FALSE or NULL. "= NULL",
// "<> NULL", "IS NULL" and "IS NOT NULL" test for null. LIKE takes * or %
// for any run of characters and _ for one, without regard to case.

#include "dbconnection.h"

#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

struct TFilterNode {
    enum Kind { And, Or, Not, Cmp, IsNull } kind = Cmp;
    std::shared_ptr<TFilterNode> a, b;  // operands of And and Or; a of Not
    int field = -1;                     // Cmp and IsNull
    QString op;                         // Cmp: = <> < > <= >= LIKE; IsNull: "=" is null, "<>" is not
    QVariant value;                     // Cmp
};
using TFilterExpr = std::shared_ptr<TFilterNode>;

// fieldOf gives the index of a named field (and throws for an unknown
// one); normalize, when given, puts a comparison's literal in the form of
// its field. A malformed expression raises EDatabaseError "Filter cannot
// be opened: <text>".
TFilterExpr ParseFilterExpr(const QString &text, const std::function<int(const QString &)> &fieldOf,
                            const std::function<QVariant(int field, const QVariant &value)> &normalize = {});

// Whether a row (values by field index) passes. A null value passes only
// the null tests.
bool EvalFilterExpr(const TFilterNode &node, const std::vector<QVariant> &values);

// The expression as a WHERE condition: columnOf gives the checked column
// name of a field; literals are appended to params.
QString FilterExprToSQL(const TFilterNode &node, const std::function<QString(int field)> &columnOf,
                        TSqlParams &params);

// The order of data-set values (sorting, filter comparisons): null first;
// texts without regard to case, then with it.
int CompareDbValues(const QVariant &a, const QVariant &b);
