// The condition lines a saved filter keeps: whatever the stored text holds,
// its lines read into conditions, the conditions become a where text whose
// values are all bound parameters, and conditions written as lines read
// back as they were.

#include "dbconnection.h"
#include "filtercondition.h"
#include "fuzzqt.h"

#include <cstdlib>

namespace {

struct TColumn {
    const char *Name;
    TFilterKind Kind;
};

constexpr TColumn kColumns[] = {
    {"Name", TFilterKind::Text},      {"Room", TFilterKind::Integer}, {"Rate", TFilterKind::Float},
    {"Passed", TFilterKind::Boolean}, {"Day", TFilterKind::Date},     {"At", TFilterKind::Time},
    {"Stamp", TFilterKind::DateTime}, {"Note", TFilterKind::Memo},    {"Photo", TFilterKind::Unsupported},
};

bool SameRows(const QList<TConditionLine> &lines, const QList<TFilterRow> &rows)
{
    if (lines.size() != rows.size())
        return false;
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (lines[i].FieldNo != rows[i].FieldNo || lines[i].Operator != rows[i].Operator ||
            lines[i].Value != rows[i].Value)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString stored = QString::fromUtf8(FuzzBytes(data, size));
    QList<TFilterRow> rows;
    for (const TConditionLine &line : ParseConditionLines(stored)) {
        for (const TColumn &c : kColumns) {
            if (line.FieldNo == QLatin1String(c.Name)) {
                rows << TFilterRow{line.FieldNo, c.Kind, line.Operator, line.Value};
                break;
            }
        }
    }

    const TFilterSQL sql = BuildFilterSQL(rows);
    if (sql.Where.count(u'?') != sql.Params.size() ||
        QString(sql.Where).remove(TDbDialect::LikeEscapeClause()).contains(u'\''))
        std::abort();

    // Rows as the dialog keeps them (an operator of its type's list, a
    // value) go out as lines and come back unchanged.
    QList<TFilterRow> complete;
    for (const TFilterRow &row : rows)
        if (!row.Value.isEmpty() && FilterOperators(row.Kind).contains(row.Operator))
            complete << row;
    if (!SameRows(ParseConditionLines(BuildConditionLines(complete)), complete))
        std::abort();
    return 0;
}
