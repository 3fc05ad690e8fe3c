// Filter expressions as data sets take them (stored with a query or typed):
// any text parses or is refused with EDatabaseError; a parsed expression
// evaluates against rows and becomes SQL whose every literal is a bound
// parameter.

#include "dberror.h"
#include "dbfilterexpr.h"
#include "fuzzqt.h"

#include <QStringList>

#include <cstdlib>

namespace {

const QStringList &FieldNames()
{
    static const QStringList names{"Name", "Room", "Passed", "Note", "Room No"};
    return names;
}

int FieldOf(const QString &name)
{
    const int i = int(FieldNames().indexOf(name));
    if (i < 0)
        throw EDatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return i;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(FuzzBytes(data, size));
    TFilterExpr expr;
    try {
        expr = ParseFilterExpr(text, FieldOf);
    } catch (const EDatabaseError &) {
        return 0;
    }
    if (!expr)
        std::abort();
    const std::vector<QVariant> rows[] = {
        {QStringLiteral("Ann O'Neil"), qint64(101), true, QVariant(), qint64(101)},
        {QStringLiteral("bob"), qint64(7), false, QStringLiteral("x"), qint64(7)},
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
    };
    for (const std::vector<QVariant> &row : rows)
        (void)EvalFilterExpr(*expr, row);

    TSqlParams params;
    const QString sql = FilterExprToSQL(
        *expr, [](int field) { return QStringLiteral("c%1").arg(field); }, params);
    // No literal in the statement text: one placeholder per parameter and
    // no quote but the escape clause's.
    if (sql.count(u'?') != params.size())
        std::abort();
    if (QString(sql).remove(TDbDialect::LikeEscapeClause()).contains(u'\''))
        std::abort();
    return 0;
}
