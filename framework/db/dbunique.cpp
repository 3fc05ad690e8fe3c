/*
 * Turns uniqueness rules into database indexes, and a driver's refusal back into the rule behind
 * it. EnsureUniqueIndexes registers its rules, then, where the table exists and the index does
 * not, looks for repeated values and creates the index only if it finds none. The registry is
 * shared by the whole process under one mutex; UniqueRuleOfViolation searches it, so a refusal can
 * be matched only after its rule was registered. Rule texts enter the SQL exactly as written.
 */
#include "dbunique.h"
#include "placeholders.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"

#include <QRegularExpression>

#include <algorithm>
#include <mutex>

namespace {

struct TRuleRegistry {
    std::mutex Lock;
    std::vector<TUniqueRule> Rules;
};

TRuleRegistry &Registry()
{
    // Built on first use, so a registration made during another file's static initialisation still
    // finds it constructed.
    static TRuleRegistry registry;
    return registry;
}

// The index and the GROUP BY of Repeats both use this expression, so the search compares values
// just as the index will. A NoCase key on Name gives lower(Name).
QString KeyExpression(const TUniqueKey &k)
{
    return k.NoCase ? QStringLiteral("lower(%1)").arg(k.Column) : k.Column;
}

QString CreateStatement(const TUniqueRule &r)
{
    QStringList keys;
    for (const TUniqueKey &k : r.Keys)
        keys << KeyExpression(k);
    QString sql = QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                      .arg(r.Index, r.Table, keys.join(QStringLiteral(", ")));
    if (!r.Where.isEmpty())
        sql += QStringLiteral(" WHERE ") + r.Where;
    return sql;
}

// The values the rule's rows hold more than once (a null key never
// collides), as stored: a value compared without case shows one of its
// spellings.
std::vector<TRepeatedValue> Repeats(TMyADOConnection &conn, const TUniqueRule &r)
{
    QStringList shown, groups, conditions;
    for (const TUniqueKey &k : r.Keys) {
        // A column grouped by its lower() form cannot be selected bare in PostgreSQL, so MIN picks
        // one spelling: Ab and ab form one group, shown as either.
        shown << (k.NoCase ? QStringLiteral("MIN(%1)").arg(k.Column) : k.Column);
        groups << KeyExpression(k);
        // GROUP BY would gather nulls into one group and report them, while a unique index lets
        // them repeat.
        conditions << k.Column + QStringLiteral(" IS NOT NULL");
    }
    // The parentheses keep an OR inside Where from loosening the null conditions joined to it by
    // AND.
    if (!r.Where.isEmpty())
        conditions << QLatin1Char('(') + r.Where + QLatin1Char(')');
    const QString sql =
        QStringLiteral("SELECT %1, COUNT(*) FROM %2 WHERE %3 GROUP BY %4 HAVING COUNT(*) > 1 ORDER BY %4")
            .arg(shown.join(QStringLiteral(", ")), r.Table, conditions.join(QStringLiteral(" AND ")),
                 groups.join(QStringLiteral(", ")));
    std::vector<TRepeatedValue> out;
    auto ds = conn.OpenSQL(sql);
    // The count is selected after the n key columns, so with two keys the values are fields 0 and
    // 1 and the count is field 2.
    const int n = int(r.Keys.size());
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TRepeatedValue v;
        v.Index = r.Index;
        v.Table = r.Table;
        // What may be unset, and calling an empty std::function throws; the table name stands in.
        v.What = r.What ? r.What() : r.Table;
        for (int i = 0; i < n; ++i)
            v.Values << ds->Fields(i)->Value().toString();
        v.Rows = ds->Fields(n)->AsInteger();
        out.push_back(v);
    }
    return out;
}

}  // namespace

void RegisterUniqueRules(const std::vector<TUniqueRule> &rules)
{
    TRuleRegistry &reg = Registry();
    std::lock_guard lock(reg.Lock);
    for (const TUniqueRule &r : rules) {
        auto it = std::find_if(reg.Rules.begin(), reg.Rules.end(), [&r](const TUniqueRule &known) {
            return known.Index.compare(r.Index, Qt::CaseInsensitive) == 0;
        });
        if (it != reg.Rules.end())
            *it = r;
        else
            reg.Rules.push_back(r);
    }
}

bool IsUniqueViolation(TDbEngine engine, const QString &nativeCode, const QString &driverText)
{
    // PostgreSQL's code does not depend on the language of its messages; for SQLite the message
    // text decides.
    if (engine == TDbEngine::PostgreSQL)
        return nativeCode == QLatin1String("23505");
    return driverText.contains(QLatin1String("UNIQUE constraint failed"));
}

std::optional<TUniqueRule> UniqueRuleOfViolation(const QString &driverText)
{
    // PostgreSQL: ... violates unique constraint "name"; SQLite: UNIQUE
    // constraint failed: index 'name', or: Table.Col1, Table.Col2.
    static const QRegularExpression named(QStringLiteral("unique constraint \"([^\"]+)\"|index '([^']+)'"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression columns(QStringLiteral("UNIQUE constraint failed: ([A-Za-z0-9_., ]+)"));
    QString index;
    QStringList cols;
    // The named form must be tried first: on SQLite's "UNIQUE constraint failed: index 'x'" the
    // column pattern would match too, and take "index" for a column.
    if (const auto m = named.match(driverText); m.hasMatch()) {
        // Only one alternative of the pattern captures: PostgreSQL's double-quoted name fills
        // group 1, SQLite's single-quoted one group 2.
        index = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    } else if (const auto c = columns.match(driverText); c.hasMatch()) {
        for (const QString &part : c.captured(1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            cols << part.trimmed();
    } else {
        return std::nullopt;
    }
    TRuleRegistry &reg = Registry();
    std::lock_guard lock(reg.Lock);
    for (const TUniqueRule &r : reg.Rules) {
        // With a name at hand only the name decides; the column comparison below is for messages
        // that list columns.
        if (!index.isEmpty()) {
            if (r.Index.compare(index, Qt::CaseInsensitive) == 0)
                return r;
            continue;
        }
        if (cols.size() != qsizetype(r.Keys.size()))
            continue;
        bool same = true;
        // Columns must agree in number and order, each as Table.Column: a rule on Cards with keys
        // No and Site matches "Cards.No, Cards.Site". A NoCase key rules the match out, because
        // SQLite reports an index on an expression by name.
        for (size_t i = 0; same && i < r.Keys.size(); ++i)
            same =
                !r.Keys[i].NoCase && cols[qsizetype(i)].compare(r.Table + QLatin1Char('.') + r.Keys[i].Column,
                                                                Qt::CaseInsensitive) == 0;
        if (same)
            return r;
    }
    return std::nullopt;
}

bool IndexExists(TMyADOConnection &conn, const QString &name)
{
    // CreateStatement writes the name unquoted, which PostgreSQL folds to lower case, so the
    // catalogue is asked for the lower-case form; SQLite keeps the name as written.
    return conn.Dialect().IsSQLite()
               ? conn.SQLExist(
                     QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), {name})
               : conn.SQLExist(QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = current_schema() "
                                              "AND indexname = ?"),
                               {name.toLower()});
}

std::vector<TRepeatedValue> EnsureUniqueIndexes(TMyADOConnection &conn, const std::vector<TUniqueRule> &rules)
{
    RegisterUniqueRules(rules);
    std::vector<TRepeatedValue> repeated;
    for (const TUniqueRule &r : rules) {
        // A missing table is no failure: the rule is skipped here but stays registered.
        if (!conn.TableExists(r.Table) || IndexExists(conn, r.Index))
            continue;
        // The search for repeats and the creation share this transaction. When repeats are found,
        // the continue leaves it to the destructor to roll back, which loses nothing as only reads
        // were done.
        TDbTransaction trans(conn);
        std::vector<TRepeatedValue> found = Repeats(conn, r);
        if (!found.empty()) {
            for (const TRepeatedValue &v : found)
                qCWarning(lcDb).noquote()
                    << QStringLiteral("%1 (%2) holds %3 in %4 rows: the unique index %5 "
                                      "is made once the repeats are mended")
                           .arg(v.Table, v.What, v.Values.join(QStringLiteral(", ")))
                           .arg(v.Rows)
                           .arg(v.Index);
            repeated.insert(repeated.end(), found.begin(), found.end());
            continue;
        }
        // When the creation throws, make is destroyed and its savepoint rolled back before the
        // handler runs; without that, PostgreSQL would refuse the handler's IndexExists query.
        try {
            TDbTransaction make(conn);  // a savepoint: a failure leaves the outer one usable
            conn.ExecSQL(CreateStatement(r));
            make.Commit();
        } catch (const EDatabaseError &e) {
            // Another program of the suite may have made it just now.
            if (!IndexExists(conn, r.Index))
                throw;
            qCDebug(lcDb) << "unique index" << r.Index << "made by another program meanwhile:" << e.what();
        }
        trans.Commit();
        qCInfo(lcDb) << "unique index" << r.Index << "made";
    }
    conn.RefreshSchemaInfo();
    return repeated;
}

QString RepeatedValuesText(const std::vector<TRepeatedValue> &repeated)
{
    if (repeated.empty())
        return QString();
    constexpr size_t kShown = 20;
    QStringList lines{DBText(DB_RepeatedValues)};
    for (size_t i = 0; i < repeated.size() && i < kShown; ++i) {
        const TRepeatedValue &v = repeated[i];
        lines << FillPlaceholders(DBText(DB_RepeatedValueLine),
                                  {v.What + QLatin1Char(' ') + v.Values.join(QStringLiteral(" / "))},
                                  {v.Rows});
    }
    // With 25 repeats the text has the heading, 20 value lines and "... (5)".
    if (repeated.size() > kShown)
        lines << QStringLiteral("... (%1)").arg(repeated.size() - kShown);
    return lines.join(QLatin1Char('\n'));
}
