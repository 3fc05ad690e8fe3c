/*
 * Turns a text filter into a tree of conditions, then either evaluates that tree against one row
 * of values or renders it as an SQL condition with bound parameters. ParseFilterExpr runs the
 * parser and, when given a normalize function, converts the literals to their fields' own form.
 * Both consumers walk the same tree recursively, with fields known by the index that the caller's
 * lookup returned. CompareDbValues supplies the ordering for evaluation, so its null and case
 * rules shape the results of < and >.
 */
#include "dbfilterexpr.h"

#include "dberror.h"

#include <QRegularExpression>

namespace {

// Recursive descent over one shared position p: Or calls And, And calls Factor, and Factor calls
// Or again inside parentheses. An instance parses once, since p is not reset, and it holds the
// text by reference, so the text must outlive it.
class TFilterParser {
public:
    TFilterParser(const QString &text, const std::function<int(const QString &)> &fieldIndex)
        : s(text), fieldOf(fieldIndex)
    {}
    using Node = TFilterExpr;
    using N = TFilterNode;

    Node Parse()
    {
        // A complete condition may still leave text behind: "a = 1 b = 2" stops before b and is
        // rejected rather than silently shortened.
        Node n = Or();
        Skip();
        if (p < s.size())
            Fail();
        return n;
    }

private:
    const QString &s;
    std::function<int(const QString &)> fieldOf;
    int p = 0;

    // Must not return: the callers index the text or use their results right after a failed check.
    [[noreturn]] void Fail() const { DatabaseError(QStringLiteral("Filter cannot be opened: %1").arg(s)); }
    void Skip()
    {
        while (p < s.size() && s.at(p).isSpace())
            ++p;
    }
    // Consumes the word if it stands next, in either case. On a mismatch just the blanks are
    // skipped, so the caller can try another word.
    bool Keyword(const char *kw)
    {
        Skip();
        const QLatin1String k(kw);
        if (s.mid(p, k.size()).compare(k, Qt::CaseInsensitive) != 0)
            return false;
        // The word must end here, or a longer name would be cut: OR is not taken from "ORDER".
        const int e = p + int(k.size());
        if (e < s.size() && (s.at(e).isLetterOrNumber() || s.at(e) == QLatin1Char('_')))
            return false;
        p = e;
        return true;
    }
    // One level of binary operators: operands from next, joined by kw from
    // the left.
    Node Joined(const char *kw, N::Kind kind, Node (TFilterParser::*next)())
    {
        // Groups from the left: "a=1 OR b=2 OR c=3" becomes ((a OR b) OR c). Since the operands of
        // OR are whole AND chains, AND binds tighter.
        Node n = (this->*next)();
        while (Keyword(kw)) {
            auto o = std::make_shared<N>();
            o->kind = kind;
            o->a = n;
            o->b = (this->*next)();
            n = o;
        }
        return n;
    }
    Node Or() { return Joined("OR", N::Or, &TFilterParser::And); }
    Node And() { return Joined("AND", N::And, &TFilterParser::Factor); }
    Node Factor()
    {
        // NOT takes a single factor, so "NOT a=1 AND b=2" means (NOT a=1) AND b=2. The recursion
        // allows NOT NOT.
        if (Keyword("NOT")) {
            auto o = std::make_shared<N>();
            o->kind = N::Not;
            o->a = Factor();
            return o;
        }
        Skip();
        if (p < s.size() && s.at(p) == QLatin1Char('(')) {
            ++p;
            Node n = Or();
            Skip();
            if (p >= s.size() || s.at(p) != QLatin1Char(')'))
                Fail();
            ++p;
            return n;
        }
        // The kind is left as constructed for a comparison and is changed just for null tests.
        auto n = std::make_shared<N>();
        n->field = fieldOf(Ident());
        if (Keyword("IS")) {
            n->kind = N::IsNull;
            n->op = Keyword("NOT") ? QStringLiteral("<>") : QStringLiteral("=");
            if (!Keyword("NULL"))
                Fail();
            return n;
        }
        Skip();
        // Two-character operators come first; otherwise "<=" would match as "<" and leave "=" to
        // spoil the literal.
        static const char *const ops[] = {"<>", "!=", "<=", ">=", "=", "<", ">"};
        for (const char *o : ops) {
            if (s.mid(p, int(qstrlen(o))) == QLatin1String(o)) {
                n->op = QString::fromLatin1(o) == QLatin1String("!=") ? QStringLiteral("<>")
                                                                      : QString::fromLatin1(o);
                p += int(qstrlen(o));
                break;
            }
        }
        if (n->op.isEmpty()) {
            if (!Keyword("LIKE"))
                Fail();
            n->op = QStringLiteral("LIKE");
        }
        n->value = Literal();
        // "= NULL" and "<> NULL" become the same nodes as IS NULL and IS NOT NULL. An ordering or
        // LIKE against NULL is an error.
        if (n->value.isNull()) {
            if (n->op != QLatin1String("=") && n->op != QLatin1String("<>"))
                Fail();
            n->kind = N::IsNull;
        }
        return n;
    }
    QString Ident()
    {
        Skip();
        // Brackets admit names that the plain form cannot read, such as [Order No] or a field
        // called [NOT].
        if (p < s.size() && s.at(p) == QLatin1Char('[')) {
            const int e = int(s.indexOf(QLatin1Char(']'), p));
            if (e < 0)
                Fail();
            const QString name = s.mid(p + 1, e - p - 1);
            p = e + 1;
            return name;
        }
        const int start = p;
        while (p < s.size() && (s.at(p).isLetterOrNumber() || s.at(p) == QLatin1Char('_')))
            ++p;
        if (p == start)
            Fail();
        return s.mid(start, p - start);
    }
    QVariant Literal()
    {
        Skip();
        if (p >= s.size())
            Fail();
        const QChar q = s.at(p);
        // Both quoted forms yield text, also #...#; turning it into a date is left to normalize. A
        // doubled apostrophe stands for one, so 'O''Brien' gives O'Brien, while # has no such
        // escape.
        if (q == QLatin1Char('\'') || q == QLatin1Char('#')) {
            QString out;
            ++p;
            while (true) {
                if (p >= s.size())
                    Fail();
                if (s.at(p) == q) {
                    if (q == QLatin1Char('\'') && p + 1 < s.size() && s.at(p + 1) == q) {
                        out += q;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                out += s.at(p++);
            }
            return out;
        }
        if (Keyword("NULL"))
            return QVariant();
        if (Keyword("TRUE"))
            return true;
        if (Keyword("FALSE"))
            return false;
        // Gathers digits, points and signs loosely and lets the conversions judge them: "1-2"
        // fails both. Exponents are not read, so "1e5" stops after 1 and the rest is rejected by
        // Parse.
        const int start = p;
        while (p < s.size() && (s.at(p).isDigit() || s.at(p) == QLatin1Char('.') ||
                                s.at(p) == QLatin1Char('-') || s.at(p) == QLatin1Char('+')))
            ++p;
        bool ok = false;
        const QString num = s.mid(start, p - start);
        // The integer is tried first to keep 64-bit values exact; 12.5, or a number beyond 64
        // bits, falls through to double.
        const qint64 i = num.toLongLong(&ok);
        if (ok)
            return i;
        const double d = num.toDouble(&ok);
        if (!ok)
            Fail();
        return d;
    }
};

// Translates a LIKE pattern to an anchored expression: "a_c*" becomes a.c.* and must cover the
// whole text. Other characters are escaped, so a point matches just a point, and wildcards also
// cross line breaks.
QRegularExpression LikePattern(const QString &pattern)
{
    QString re;
    for (QChar c : pattern) {
        if (c == QLatin1Char('%') || c == QLatin1Char('*'))
            re += QStringLiteral(".*");
        else if (c == QLatin1Char('_'))
            re += QLatin1Char('.');
        else
            re += QRegularExpression::escape(QString(c));
    }
    return QRegularExpression(QRegularExpression::anchoredPattern(re),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::DotMatchesEverythingOption);
}
}  // namespace

TFilterExpr ParseFilterExpr(const QString &text, const std::function<int(const QString &)> &fieldOf,
                            const std::function<QVariant(int, const QVariant &)> &normalize)
{
    TFilterExpr node = TFilterParser(text, fieldOf).Parse();
    if (!normalize)
        return node;
    // Walks the children first and replaces literals in place. LIKE patterns are left out because
    // "12%" is no value of a numeric field; null tests have no literal to convert.
    std::function<void(TFilterNode &)> fix = [&](TFilterNode &n) {
        if (n.a)
            fix(*n.a);
        if (n.b)
            fix(*n.b);
        if (n.kind == TFilterNode::Cmp && n.op != QLatin1String("LIKE"))
            n.value = normalize(n.field, n.value);
    };
    fix(*node);
    return node;
}

// The row must be laid out by the same field indexes as the tree, as they address values directly.
bool EvalFilterExpr(const TFilterNode &n, const std::vector<QVariant> &values)
{
    switch (n.kind) {
    case TFilterNode::And:
        return EvalFilterExpr(*n.a, values) && EvalFilterExpr(*n.b, values);
    case TFilterNode::Or:
        return EvalFilterExpr(*n.a, values) || EvalFilterExpr(*n.b, values);
    case TFilterNode::Not:
        return !EvalFilterExpr(*n.a, values);
    case TFilterNode::IsNull:
        return values[size_t(n.field)].isNull() == (n.op == QLatin1String("="));
    case TFilterNode::Cmp:
        break;
    }
    const QVariant &v = values[size_t(n.field)];
    // A null value fails every comparison, <> included, so a surrounding NOT turns it into true.
    if (v.isNull())
        return false;
    if (n.op == QLatin1String("LIKE"))
        return LikePattern(n.value.toString()).match(v.toString()).hasMatch();
    const int c = CompareDbValues(v, n.value);
    // Equality goes by QVariant's own ==, which is case-sensitive for texts; the ordering
    // operators use CompareDbValues.
    const bool exact = v == n.value;
    if (n.op == QLatin1String("="))
        return exact;
    if (n.op == QLatin1String("<>"))
        return !exact;
    if (n.op == QLatin1String("<"))
        return c < 0;
    if (n.op == QLatin1String(">"))
        return c > 0;
    if (n.op == QLatin1String("<="))
        return c <= 0;
    return c >= 0;
}

// Appends its values to params, one for each placeholder written. Every node is parenthesized,
// which keeps the tree's grouping in the SQL. Text from columnOf goes in unchanged, so it must
// already be a valid column expression.
QString FilterExprToSQL(const TFilterNode &n, const std::function<QString(int)> &columnOf, TSqlParams &params)
{
    switch (n.kind) {
    case TFilterNode::And:
    case TFilterNode::Or: {
        // Left before right: the placeholders take the values in order.
        const QString left = FilterExprToSQL(*n.a, columnOf, params);
        const QString right = FilterExprToSQL(*n.b, columnOf, params);
        // The arguments are substituted in one call, so a "%1" inside the left part is not
        // expanded again.
        return QStringLiteral("(%1 %2 %3)")
            .arg(left, n.kind == TFilterNode::And ? QStringLiteral("AND") : QStringLiteral("OR"), right);
    }
    case TFilterNode::Not:
        return QStringLiteral("(NOT %1)").arg(FilterExprToSQL(*n.a, columnOf, params));
    default:
        break;
    }
    const QString col = columnOf(n.field);
    if (n.kind == TFilterNode::IsNull)
        return QStringLiteral("(%1 IS %2NULL)")
            .arg(col, n.op == QLatin1String("=") ? QString() : QStringLiteral("NOT "));
    if (n.op == QLatin1String("LIKE")) {
        // The pattern means what it means against a row: * and % any run,
        // _ one character; only the escape character itself is escaped.
        QString pat = n.value.toString();
        pat.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        pat.replace(QLatin1Char('*'), QLatin1Char('%'));
        params << pat;
        // Lowering both sides makes the match ignore case, as LikePattern does.
        return QStringLiteral("(lower(%1) LIKE lower(?)%2)").arg(col, TDbDialect::LikeEscapeClause());
    }
    // The operator can go into the text directly because the parser stores just its own fixed
    // spellings; the literal is bound.
    params << n.value;
    return QStringLiteral("(%1 %2 ?)").arg(col, n.op);
}

// Negative, zero or positive; texts may return other magnitudes than 1, so test the sign. The type
// of a picks the comparison and b is converted to it.
int CompareDbValues(const QVariant &a, const QVariant &b)
{
    // Nulls equal each other and sort before any value.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (a.typeId()) {
    case QMetaType::QString: {
        // Case decides just between texts that are otherwise equal: "abc" comes before "B", yet
        // "ABC" and "abc" do not compare as 0.
        const int c = a.toString().compare(b.toString(), Qt::CaseInsensitive);
        return c != 0 ? c : a.toString().compare(b.toString());
    }
    case QMetaType::LongLong:
    case QMetaType::Int:
    case QMetaType::Bool: {
        const qint64 x = a.toLongLong(), y = b.toLongLong();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case QMetaType::QDate:
        return a.toDate() < b.toDate() ? -1 : (a.toDate() > b.toDate() ? 1 : 0);
    case QMetaType::QTime:
        return a.toTime() < b.toTime() ? -1 : (a.toTime() > b.toTime() ? 1 : 0);
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime() ? -1 : (a.toDateTime() > b.toDateTime() ? 1 : 0);
    case QMetaType::QByteArray:
        return a.toByteArray() < b.toByteArray() ? -1 : (a.toByteArray() > b.toByteArray() ? 1 : 0);
    default:
        // Values without a defined order give 1 unless they are equal.
        return QVariant::compare(a, b) == QPartialOrdering::Less ? -1 : (a == b ? 0 : 1);
    }
}
