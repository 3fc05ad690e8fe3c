#include "dbdataset.h"

#include "dbstrings.h"
#include "utils.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>

// ---- process-wide state -----------------------------------------------------

TMyDBRuntimeProperty &DBRuntimeProperty()
{
    static TMyDBRuntimeProperty prop;
    return prop;
}

namespace {
QMutex GNamesLock;
QHash<QString, QString> &CanonicalNames()
{
    static QHash<QString, QString> names;
    return names;
}

void CollectNames(const QString &text, QHash<QString, QString> &into)
{
    static const QRegularExpression word(QStringLiteral("[A-Za-z_][A-Za-z0-9_]*"));
    auto it = word.globalMatch(text);
    while (it.hasNext()) {
        const QString w = it.next().captured(0);
        if (w != w.toLower() && !into.contains(w.toLower()))
            into.insert(w.toLower(), w);
    }
}

const QString kTSP = QStringLiteral("SYS_TSP");

int CompareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (a.typeId()) {
    case QMetaType::QString: {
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
        return QVariant::compare(a, b) == QPartialOrdering::Less ? -1 : (a == b ? 0 : 1);
    }
}

TFieldType TypeFromDecl(const QString &declared, int &size)
{
    using T = TFieldType;
    QString d = declared.trimmed().toLower();
    size = 0;
    static const QRegularExpression sized(QStringLiteral("^([a-z ]+)\\s*\\(\\s*(\\d+)"));
    const auto m = sized.match(d);
    if (m.hasMatch()) {
        size = m.captured(2).toInt();
        d = m.captured(1).trimmed();
    }
    if (d == QLatin1String("boolean") || d == QLatin1String("bool") || d == QLatin1String("bit") ||
        d == QLatin1String("qflag"))
        return T::ftBoolean;
    if (d == QLatin1String("smallint") || d == QLatin1String("tinyint"))
        return T::ftSmallint;
    if (d == QLatin1String("bigint"))
        return T::ftLargeint;
    if (d == QLatin1String("integer") || d == QLatin1String("int"))
        return T::ftInteger;
    if (d == QLatin1String("timestamp") || d == QLatin1String("datetime"))
        return T::ftDateTime;
    if (d == QLatin1String("date"))
        return T::ftDate;
    if (d == QLatin1String("time"))
        return T::ftTime;
    if (d == QLatin1String("money"))
        return T::ftCurrency;
    if (d.contains(QLatin1String("real")) || d.contains(QLatin1String("double")) ||
        d.contains(QLatin1String("float")) || d.contains(QLatin1String("numeric")) ||
        d.contains(QLatin1String("decimal"))) {
        size = 0;
        return T::ftFloat;
    }
    if (d == QLatin1String("blob") || d == QLatin1String("bytea")) {
        size = 0;
        return T::ftBlob;
    }
    if (d == QLatin1String("binary"))
        return T::ftBytes;
    if (d == QLatin1String("varbinary"))
        return T::ftVarBytes;
    if (d == QLatin1String("char") || d == QLatin1String("nchar") || d == QLatin1String("character"))
        return T::ftFixedChar;
    if (d.contains(QLatin1String("char")))
        return T::ftString;
    if (d == QLatin1String("text") || d == QLatin1String("clob"))
        return T::ftMemo;
    return T::ftUnknown;
}

TFieldType TypeFromPostgres(const QSqlField &f, int &size)
{
    using T = TFieldType;
    size = 0;
    switch (f.typeID()) {
    case 16:
        return T::ftBoolean;
    case 17:
        return T::ftBlob;
    case 20:
        return T::ftLargeint;
    case 21:
        return T::ftSmallint;
    case 23:
        return T::ftInteger;
    case 25:
        return T::ftMemo;
    case 700:
    case 701:
    case 1700:
        return T::ftFloat;
    case 790:
        return T::ftCurrency;
    case 1042:
        size = qMax(0, f.length());
        return T::ftFixedChar;
    case 1043:
        size = qMax(0, f.length());
        return T::ftString;
    case 1082:
        return T::ftDate;
    case 1083:
        return T::ftTime;
    case 1114:
    case 1184:
        return T::ftDateTime;
    case 2950:
        size = 38;
        return T::ftGuid;
    default:
        return T::ftString;
    }
}

TFieldType TypeFromValue(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return TFieldType::ftLargeint;
    case QMetaType::Double:
        return TFieldType::ftFloat;
    case QMetaType::QByteArray:
        return TFieldType::ftBlob;
    case QMetaType::Bool:
        return TFieldType::ftBoolean;
    case QMetaType::QDate:
        return TFieldType::ftDate;
    case QMetaType::QTime:
        return TFieldType::ftTime;
    case QMetaType::QDateTime:
        return TFieldType::ftDateTime;
    default:
        return TFieldType::ftString;
    }
}
}  // namespace

void RegisterCanonicalNames(const QString &text)
{
    QMutexLocker lock(&GNamesLock);
    CollectNames(text, CanonicalNames());
}

// ---- filter expressions -----------------------------------------------------

struct TMyADODataSet::TFilterNode {
    enum Kind { And, Or, Not, Cmp, IsNull } kind = Cmp;
    std::shared_ptr<TFilterNode> a, b;
    int field = -1;
    QString op;
    QVariant value;
};

namespace {
class TFilterParser {
public:
    TFilterParser(const QString &text, const std::function<int(const QString &)> &fieldIndex)
        : s(text), fieldOf(fieldIndex)
    {}
    using Node = std::shared_ptr<TMyADODataSet::TFilterNode>;
    using N = TMyADODataSet::TFilterNode;

    Node Parse()
    {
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

    [[noreturn]] void Fail() const { DatabaseError(QStringLiteral("Filter cannot be opened: %1").arg(s)); }
    void Skip()
    {
        while (p < s.size() && s.at(p).isSpace())
            ++p;
    }
    bool Keyword(const char *kw)
    {
        Skip();
        const QLatin1String k(kw);
        if (s.mid(p, k.size()).compare(k, Qt::CaseInsensitive) != 0)
            return false;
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
        const int start = p;
        while (p < s.size() && (s.at(p).isDigit() || s.at(p) == QLatin1Char('.') ||
                                s.at(p) == QLatin1Char('-') || s.at(p) == QLatin1Char('+')))
            ++p;
        bool ok = false;
        const QString num = s.mid(start, p - start);
        const qint64 i = num.toLongLong(&ok);
        if (ok)
            return i;
        const double d = num.toDouble(&ok);
        if (!ok)
            Fail();
        return d;
    }
};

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

std::shared_ptr<TMyADODataSet::TFilterNode> TMyADODataSet::ParseFilter(const QString &expr) const
{
    auto node =
        TFilterParser(expr, [this](const QString &name) { return FieldByName(name)->Index(); }).Parse();
    // Literals take the form of their field.
    std::function<void(TFilterNode &)> fix = [&](TFilterNode &n) {
        if (n.a)
            fix(*n.a);
        if (n.b)
            fix(*n.b);
        if (n.kind == TFilterNode::Cmp && n.op != QLatin1String("LIKE"))
            n.value = Fields(n.field)->Normalize(n.value);
    };
    fix(*node);
    return node;
}

bool TMyADODataSet::EvalFilter(const TFilterNode &n, const TRow &row) const
{
    switch (n.kind) {
    case TFilterNode::And:
        return EvalFilter(*n.a, row) && EvalFilter(*n.b, row);
    case TFilterNode::Or:
        return EvalFilter(*n.a, row) || EvalFilter(*n.b, row);
    case TFilterNode::Not:
        return !EvalFilter(*n.a, row);
    case TFilterNode::IsNull:
        return row.Cur[size_t(n.field)].isNull() == (n.op == QLatin1String("="));
    case TFilterNode::Cmp:
        break;
    }
    const QVariant &v = row.Cur[size_t(n.field)];
    if (v.isNull())
        return false;
    if (n.op == QLatin1String("LIKE"))
        return LikePattern(n.value.toString()).match(v.toString()).hasMatch();
    const int c = CompareValues(v, n.value);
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

QString TMyADODataSet::FilterToSQL(const TFilterNode &n, const QString &table, TSqlParams &params) const
{
    switch (n.kind) {
    case TFilterNode::And:
        return QStringLiteral("(%1 AND %2)")
            .arg(FilterToSQL(*n.a, table, params), FilterToSQL(*n.b, table, params));
    case TFilterNode::Or:
        return QStringLiteral("(%1 OR %2)")
            .arg(FilterToSQL(*n.a, table, params), FilterToSQL(*n.b, table, params));
    case TFilterNode::Not:
        return QStringLiteral("(NOT %1)").arg(FilterToSQL(*n.a, table, params));
    default:
        break;
    }
    const QString col = FConn->CheckedColumnName(table, Fields(n.field)->FieldName);
    if (n.kind == TFilterNode::IsNull)
        return QStringLiteral("(%1 IS %2NULL)")
            .arg(col, n.op == QLatin1String("=") ? QString() : QStringLiteral("NOT "));
    if (n.op == QLatin1String("LIKE")) {
        QString pat = TDbDialect::EscapeLike(n.value.toString());
        pat.replace(QLatin1Char('*'), QLatin1Char('%'));
        params << pat;
        return QStringLiteral("(lower(%1) LIKE lower(?)%2)").arg(col, TDbDialect::LikeEscapeClause());
    }
    params << n.value;
    return QStringLiteral("(%1 %2 ?)").arg(col, n.op);
}

// ---- construction and fields ------------------------------------------------

TMyADODataSet::TMyADODataSet(TMyADOConnection *connection) : FConn(connection) {}

TMyADODataSet::~TMyADODataSet() = default;

void TMyADODataSet::AddFieldObject(TField *f, const QString &name, int size)
{
    std::unique_ptr<TField> owned(f);
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    f->FieldName = name;
    f->Size = size;
    f->FDataSet = this;
    f->FIndex = int(FFields.size());
    FFields.push_back(std::move(owned));
    FPersistentFields = true;
}

TField *TMyADODataSet::AddField(TFieldType type, const QString &name, int size)
{
    TField *f = CreateFieldForType(type);
    if (!f)
        DatabaseError(DBText(DB_NoSupportFieldType));
    AddFieldObject(f, name, size);
    return f;
}

TField *TMyADODataSet::FindField(const QString &name) const
{
    for (const auto &f : FFields)
        if (f->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

TField *TMyADODataSet::FieldByName(const QString &name) const
{
    TField *f = FindField(name);
    if (!f)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

// ---- open and close ---------------------------------------------------------

void TMyADODataSet::SetSort(const QString &sort)
{
    FSort = sort;
    if (Active()) {
        CheckBrowse();
        ApplySort();
        RebuildView();
        SetCursor(0);
        Changed();
    }
}

void TMyADODataSet::Open()
{
    if (Active())
        return;
    Reload(true);
}

void TMyADODataSet::Reload(bool opening)
{
    if (!FConn)
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    if (SQL.trimmed().isEmpty())
        DatabaseError(QStringLiteral("CommandText does not return a result set"));
    QSqlQuery q = FConn->Execute(SQL, Params);
    if (!q.isSelect())
        DatabaseError(QStringLiteral("CommandText does not return a result set"));
    const QSqlRecord rec = q.record();
    std::vector<std::vector<QVariant>> raw;
    while (q.next()) {
        std::vector<QVariant> r(size_t(rec.count()));
        for (int i = 0; i < rec.count(); ++i)
            r[size_t(i)] = q.value(i);
        raw.push_back(std::move(r));
    }
    q.finish();

    FRows.clear();
    FView.clear();
    FInsertedRow = nullptr;
    // A re-read keeps the fields (and what the caller set on them).
    const bool keepFields = FPersistentFields || (!opening && !FFields.empty());
    if (!keepFields) {
        FFields.clear();
        const QStringList decl = FConn->DeclaredColumnTypes(SQL);
        QHash<QString, QString> local;
        CollectNames(SQL, local);
        for (int i = 0; i < rec.count(); ++i) {
            const QSqlField qf = rec.field(i);
            int size = 0;
            TFieldType type;
            if (FConn->Engine() == TDbEngine::SQLite) {
                type = TypeFromDecl(i < decl.size() ? decl.at(i) : QString(), size);
                if (type == TFieldType::ftUnknown) {
                    type = TFieldType::ftString;
                    for (const auto &r : raw)
                        if (!r[size_t(i)].isNull()) {
                            type = TypeFromValue(r[size_t(i)]);
                            break;
                        }
                }
            } else {
                type = TypeFromPostgres(qf, size);
                if (type == TFieldType::ftInteger && FConn->IsFlagColumn(qf.tableName(), qf.name()))
                    type = TFieldType::ftBoolean;
            }
            QString name = qf.name();
            if (name == name.toLower()) {
                if (local.contains(name))
                    name = local.value(name);
                else {
                    QMutexLocker lock(&GNamesLock);
                    name = CanonicalNames().value(name, name);
                }
            }
            TField *f = CreateFieldForType(type);
            if (!f)
                DatabaseError(DBText(DB_NoSupportFieldType));
            f->FieldName = name;
            f->Size = size;
            // SQLite keeps every integer in 64 bits.
            if (auto *wide = dynamic_cast<TMyIntegerField *>(f); wide && FConn->Engine() == TDbEngine::SQLite)
                wide->Holds64Bits = true;
            f->FDataSet = this;
            f->FIndex = int(FFields.size());
            FFields.emplace_back(f);
        }
        FColumnOf.resize(FFields.size());
        for (size_t i = 0; i < FFields.size(); ++i)
            FColumnOf[i] = int(i);
    } else {
        FColumnOf.assign(FFields.size(), -1);
        for (size_t i = 0; i < FFields.size(); ++i) {
            const TField *f = FFields[i].get();
            if (f->FieldKind != TFieldKind::fkData)
                continue;
            for (int c = 0; c < rec.count(); ++c)
                if (rec.fieldName(c).compare(f->FieldName, Qt::CaseInsensitive) == 0)
                    FColumnOf[i] = c;
            if (FColumnOf[i] < 0)
                DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName));
        }
    }
    for (auto &r : raw) {
        auto row = std::make_unique<TRow>();
        row->Id = FNextId++;
        row->Cur.resize(FFields.size());
        for (size_t i = 0; i < FFields.size(); ++i) {
            const int c = FColumnOf[i];
            if (c >= 0 && !r[size_t(c)].isNull()) {
                row->Cur[i] = FFields[i]->Normalize(r[size_t(c)]);
                if (row->Cur[i].isNull()) {
                    row->Unreadable.resize(FFields.size());
                    row->Unreadable[i] = true;
                }
            }
        }
        row->Orig = row->Cur;
        FRows.push_back(std::move(row));
    }
    FInMemory = false;
    FState = TDataSetState::dsBrowse;
    if (opening && AfterOpen)
        AfterOpen(*this);
    ApplySort();
    RebuildView();
    SetCursor(0);
    if (opening)
        FLogStr.clear();
    Changed();
}

void TMyADODataSet::Close()
{
    if (!Active())
        return;
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        Cancel();
    FRows.clear();
    FView.clear();
    FCursor = -1;
    FBof = FEof = true;
    FState = TDataSetState::dsInactive;
    FInMemory = false;
    if (!FPersistentFields)
        FFields.clear();
    Changed();
}

void TMyADODataSet::Requery()
{
    CheckActive();
    CheckBrowse();
    if (FInMemory)
        return;
    Reload(false);
}

void TMyADODataSet::EnableControls()
{
    if (FDisableCount > 0 && --FDisableCount == 0)
        Changed();
}

void TMyADODataSet::CreateDataSet()
{
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    std::vector<TFieldDef> defs;
    for (const auto &f : FFields) {
        using T = TFieldType;
        TFieldDef d;
        d.Name = f->FieldName;
        d.DataType = f->DataType();
        d.Size = f->Size;
        d.Required = f->Required;
        switch (f->DataType()) {
        case T::ftUnknown:
            d.StorageType = QStringLiteral("adEmpty");
            break;
        case T::ftString:
        case T::ftWideString:
            d.StorageType = QStringLiteral("adVarChar");
            break;
        case T::ftFixedChar:
            d.StorageType = QStringLiteral("adChar");
            break;
        case T::ftSmallint:
            d.StorageType = QStringLiteral("adSmallInt");
            break;
        case T::ftInteger:
        case T::ftAutoInc:
            d.StorageType = QStringLiteral("adInteger");
            break;
        case T::ftWord:
            d.StorageType = QStringLiteral("adUnsignedSmallInt");
            break;
        case T::ftLargeint:
            d.StorageType = QStringLiteral("adBigInt");
            break;
        case T::ftBoolean:
            d.StorageType = QStringLiteral("adBoolean");
            break;
        case T::ftFloat:
            d.StorageType = QStringLiteral("adDouble");
            break;
        case T::ftCurrency:
        case T::ftBCD:
            d.StorageType = QStringLiteral("adCurrency");
            break;
        case T::ftDate:
            d.StorageType = QStringLiteral("adDBDate");
            break;
        case T::ftTime:
            d.StorageType = QStringLiteral("adDBTime");
            break;
        case T::ftDateTime:
            d.StorageType = QStringLiteral("adDBTimeStamp");
            break;
        case T::ftBytes:
            d.StorageType = QStringLiteral("adBinary");
            break;
        case T::ftVarBytes:
            d.StorageType = QStringLiteral("adVarBinary");
            break;
        case T::ftMemo:
            d.StorageType = QStringLiteral("adLongVarChar");
            break;
        case T::ftBlob:
        case T::ftGraphic:
        case T::ftFmtMemo:
        case T::ftParadoxOle:
        case T::ftDBaseOle:
        case T::ftTypedBinary:
            d.StorageType = QStringLiteral("adLongVarBinary");
            break;
        case T::ftVariant:
            d.StorageType = QStringLiteral("adVariant");
            break;
        case T::ftInterface:
            d.StorageType = QStringLiteral("adIUnknown");
            break;
        case T::ftIDispatch:
            d.StorageType = QStringLiteral("adIDispatch");
            break;
        case T::ftGuid:
            d.StorageType = QStringLiteral("adGUID");
            break;
        default:
            DatabaseError(
                QStringLiteral("No matching ADO data type for %1").arg(FieldTypeName(f->DataType())));
        }
        if (d.Size == 0 && (d.StorageType == QLatin1String("adLongVarChar") ||
                            d.StorageType == QLatin1String("adLongVarBinary")))
            d.Size = 2147483647;
        d.Attributes = d.Required ? 0 : 0x60;
        defs.push_back(d);
    }
    FFieldDefs = std::move(defs);
    FRows.clear();
    FView.clear();
    FColumnOf.assign(FFields.size(), -1);
    FInMemory = true;
    FState = TDataSetState::dsBrowse;
    SetCursor(0);
    FLogStr.clear();
    Changed();
}

// ---- view, sort, navigation -------------------------------------------------

bool TMyADODataSet::RowVisible(TRow *row)
{
    if (row->Status & rsDeleted)
        return false;
    if (FFilterGroup == TFilterGroup::fgPendingRecords && row->Status == rsUnmodified)
        return false;
    if (FFiltered) {
        if (FFilterExpr && !EvalFilter(*FFilterExpr, *row))
            return false;
        if (OnFilterRecord) {
            // The callback reads the row through the fields.
            const int saved = FCursor;
            const auto savedView = FView;
            FView = {row};
            FCursor = 0;
            const TDataSetState st = FState;
            FState = TDataSetState::dsBrowse;
            const bool ok = OnFilterRecord(*this);
            FState = st;
            FView = savedView;
            FCursor = saved;
            if (!ok)
                return false;
        }
    }
    return true;
}

void TMyADODataSet::RebuildView(TRow *keep)
{
    std::vector<TRow *> view;
    view.reserve(FRows.size());
    for (auto &r : FRows)
        if (r.get() == FInsertedRow || RowVisible(r.get()))
            view.push_back(r.get());
    FView = std::move(view);
    int idx = 0;
    if (keep) {
        auto it = std::find(FView.begin(), FView.end(), keep);
        if (it != FView.end())
            idx = int(it - FView.begin());
        else
            idx = qMin(FCursor, int(FView.size()) - 1);
    }
    SetCursor(qMax(0, idx));
}

void TMyADODataSet::ApplySort()
{
    if (FSort.trimmed().isEmpty())
        return;
    std::vector<std::pair<int, bool>> keys;
    for (const QString &part : FSort.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        QStringList words =
            part.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        if (words.isEmpty())
            continue;
        bool desc = false;
        if (words.size() > 1) {
            const QString dir = words.takeLast().toUpper();
            if (dir == QLatin1String("DESC"))
                desc = true;
            else if (dir != QLatin1String("ASC"))
                words << dir;
        }
        QString name = words.join(QLatin1Char(' '));
        if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
            name = name.mid(1, name.size() - 2);
        keys.emplace_back(FieldByName(name)->Index(), desc);
    }
    std::stable_sort(FRows.begin(), FRows.end(), [&keys](const auto &a, const auto &b) {
        for (const auto &[idx, desc] : keys) {
            const int c = CompareValues(a->Cur[size_t(idx)], b->Cur[size_t(idx)]);
            if (c != 0)
                return desc ? c > 0 : c < 0;
        }
        return false;
    });
}

TMyADODataSet::TRow *TMyADODataSet::CurrentRow() const
{
    if (FCursor < 0 || FCursor >= int(FView.size()))
        return nullptr;
    return FView[size_t(FCursor)];
}

void TMyADODataSet::SetCursor(int index)
{
    if (FView.empty()) {
        FCursor = -1;
        FBof = FEof = true;
    } else {
        FCursor = qBound(0, index, int(FView.size()) - 1);
        FBof = FEof = false;
    }
}

void TMyADODataSet::CheckActive() const
{
    if (!Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void TMyADODataSet::CheckBrowse()
{
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        Post();
}

void TMyADODataSet::Changed(TField *f)
{
    if (FDisableCount == 0 && OnDataChange)
        OnDataChange(*this, f);
}

void TMyADODataSet::Scrolled()
{
    if (AfterScroll)
        AfterScroll(*this);
    Changed();
}

void TMyADODataSet::First()
{
    CheckBrowse();
    SetCursor(0);
    FBof = true;
    Scrolled();
}

void TMyADODataSet::Last()
{
    CheckBrowse();
    SetCursor(int(FView.size()) - 1);
    FEof = true;
    Scrolled();
}

void TMyADODataSet::Next()
{
    CheckBrowse();
    FBof = false;
    if (FCursor + 1 < int(FView.size())) {
        ++FCursor;
        Scrolled();
    } else {
        FEof = true;
    }
}

void TMyADODataSet::Prior()
{
    CheckBrowse();
    FEof = false;
    if (FCursor > 0) {
        --FCursor;
        Scrolled();
    } else {
        FBof = true;
    }
}

void TMyADODataSet::SetRecNo(int recNo)
{
    CheckBrowse();
    SetCursor(recNo - 1);
    Scrolled();
}

TBookmark TMyADODataSet::GetBookmark() const
{
    const TRow *r = CurrentRow();
    return r ? r->Id : 0;
}

bool TMyADODataSet::BookmarkValid(TBookmark b) const
{
    return b != 0 && std::any_of(FView.begin(), FView.end(), [b](TRow *r) { return r->Id == b; });
}

void TMyADODataSet::GotoBookmark(TBookmark b)
{
    CheckBrowse();
    for (size_t i = 0; i < FView.size(); ++i)
        if (FView[i]->Id == b) {
            SetCursor(int(i));
            Scrolled();
            return;
        }
    DatabaseError(QStringLiteral("Record not found"));
}

bool TMyADODataSet::Locate(const QString &keyFields, const QVariantList &values, unsigned options)
{
    CheckBrowse();
    std::vector<TField *> fields;
    for (const QString &n : keyFields.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        fields.push_back(FieldByName(n.trimmed()));
    if (fields.empty() || int(fields.size()) != values.size())
        return false;
    for (size_t i = 0; i < FView.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < fields.size() && match; ++k) {
            const QVariant &v = FView[i]->Cur[size_t(fields[k]->Index())];
            const QVariant &want = values[int(k)];
            if (v.isNull() || want.isNull()) {
                match = v.isNull() && want.isNull();
                continue;
            }
            if (options & (loCaseInsensitive | loPartialKey)) {
                const QString a = v.toString(), b = want.toString();
                const auto cs = (options & loCaseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
                match = (options & loPartialKey) ? a.startsWith(b, cs) : a.compare(b, cs) == 0;
            } else {
                match = ValuesEqual(fields[k], v, want);
            }
        }
        if (match) {
            SetCursor(int(i));
            Scrolled();
            return true;
        }
    }
    return false;
}

bool TMyADODataSet::ValuesEqual(const TField *f, const QVariant &a, const QVariant &b) const
{
    if (a.isNull() || b.isNull())
        return false;
    return f->Normalize(a) == f->Normalize(b);
}

QVariant TMyADODataSet::RowValue(int row, int fieldIndex) const
{
    if (row < 0 || row >= int(FView.size()) || fieldIndex < 0 || fieldIndex >= FieldCount())
        return {};
    if (row == FCursor && (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert))
        return FBuffer[size_t(fieldIndex)];
    return FView[size_t(row)]->Cur[size_t(fieldIndex)];
}

// ---- field data -------------------------------------------------------------

QVariant TMyADODataSet::GetFieldData(const TField *field) const
{
    const size_t i = size_t(field->Index());
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return FBuffer[i];
    const TRow *r = CurrentRow();
    return r ? r->Cur[i] : QVariant();
}

void TMyADODataSet::SetFieldData(TField *field, const QVariant &value)
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    if (!FInternalWrite && !field->CanModify())
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    FBuffer[size_t(field->Index())] = value;
    FBufferModified = true;
    if (field->OnChange)
        field->OnChange(field);
    Changed(field);
}

// ---- editing ----------------------------------------------------------------

void TMyADODataSet::CaptureOldValues()
{
    if (!RecordLog)
        return;
    // Positions beyond the first 1001 fields are kept as well.
    FOldValues.assign(FFields.size(), QString());
    for (const auto &f : FFields)
        if (!IsBlobLike(f->DataType()))
            FOldValues[size_t(f->Index())] = f->Text();
}

void TMyADODataSet::Edit()
{
    CheckActive();
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return;
    if (FView.empty()) {
        Append();
        return;
    }
    CaptureOldValues();
    if (BeforeEdit)
        BeforeEdit(*this);
    FBuffer = CurrentRow()->Cur;
    FBufferModified = false;
    FState = TDataSetState::dsEdit;
    Changed();
}

void TMyADODataSet::Append()
{
    CheckBrowse();
    if (BeforeInsert)
        BeforeInsert(*this);
    auto row = std::make_unique<TRow>();
    row->Id = FNextId++;
    row->Cur.assign(FFields.size(), QVariant());
    row->Orig = row->Cur;
    row->Status = rsNew;
    FInsertedRow = row.get();
    FRows.push_back(std::move(row));
    FView.push_back(FInsertedRow);
    SetCursor(int(FView.size()) - 1);
    FBuffer = FInsertedRow->Cur;
    FBufferModified = false;
    FState = TDataSetState::dsInsert;
    try {
        if (OnNewRecord)
            OnNewRecord(*this);
        FInternalWrite = true;
        if (AutoGenKey)
            if (TField *k = FindField(KeyFieldName))
                k->SetData(QString::fromLatin1(GetNextRecordKey()));
        for (const auto &f : FFields)
            if (f->TakesDefault())
                f->AssignDefaultValue();
        StampAudit(true);
        FInternalWrite = false;
    } catch (...) {
        FInternalWrite = false;
        Cancel();
        throw;
    }
    Changed();
}

void TMyADODataSet::StampAudit(bool inserting)
{
    const bool was = FInternalWrite;
    FInternalWrite = true;
    const TMyDBRuntimeProperty &id = DBRuntimeProperty();
    const QDateTime now = FConn ? FConn->GetCurrTime() : QDateTime::currentDateTime();
    auto setText = [this, inserting](const char *name, const QString &v, bool always) {
        if (TField *f = FindField(QLatin1String(name)))
            if (always || inserting || f->IsNull())
                f->SetData(v.trimmed().isEmpty() ? QVariant() : QVariant(v));
    };
    setText("SYS_DeptID", id.DeptID, false);
    setText("SYS_NodeID", id.NodeID, false);
    setText("SYS_CreateID", id.UserID, false);
    setText("SYS_ModifyID", id.UserID, true);
    if (TField *f = FindField(QStringLiteral("SYS_CreateTime"))) {
        const TRow *row = inserting ? nullptr : CurrentRow();
        const bool unreadable =
            row && size_t(f->Index()) < row->Unreadable.size() && row->Unreadable[size_t(f->Index())];
        if (inserting || (f->IsNull() && !unreadable))
            f->SetData(now);
    }
    if (TField *f = FindField(QStringLiteral("SYS_ModifyTime")))
        f->SetData(now);
    FInternalWrite = was;
}

void TMyADODataSet::RunPostChecks()
{
    for (const auto &f : FFields)
        if (f->HasAllowEmpty() && !f->AllowEmpty && f->IsNull())
            DatabaseError(DBFormat(DBText(DB_InputFieldValue), f->DisplayName()));
    for (const auto &f : FFields) {
        if (!f->CheckedBeforePost())
            continue;
        QVariant v = f->Value();
        f->CheckField(v);
        if (f->IsNumeric())
            CheckZeroRule(f->SignRule(), f->IsNull() ? 0.0 : f->Value().toDouble(), f->DisplayName());
    }
}

void TMyADODataSet::LogChange(bool editing)
{
    if (!RecordLog)
        return;
    auto append = [this](const QString &block) {
        if (!FLogStr.isEmpty())
            FLogStr += QStringLiteral("\r\n");
        FLogStr += block;
    };
    if (editing) {
        QStringList lines;
        for (const auto &f : FFields) {
            if (!f->IsDisplayField || IsBlobLike(f->DataType()))
                continue;
            const QString old =
                size_t(f->Index()) < FOldValues.size() ? FOldValues[size_t(f->Index())] : QString();
            const QString now = f->Text();
            if (now != old)
                lines << f->DisplayName() + QStringLiteral(": ") + old + QStringLiteral(" ==> ") + now;
        }
        if (!lines.isEmpty())
            append(DBText(DB_ModifyedRecord) + QStringLiteral("\r\n") + lines.join(QStringLiteral("\r\n")));
    } else {
        QString block = DBText(DB_AddRecord);
        for (const auto &f : FFields)
            if (f->IsDisplayField && !IsBlobLike(f->DataType()))
                block += QStringLiteral("\r\n") + f->DisplayName() + QStringLiteral(" = ") + f->Text();
        append(block);
    }
}

void TMyADODataSet::Post()
{
    CheckActive();
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    const bool inserting = FState == TDataSetState::dsInsert;
    RunPostChecks();
    StampAudit(inserting);
    if (BeforePost)
        BeforePost(*this);
    TRow *row = inserting ? FInsertedRow : CurrentRow();
    const bool immediate = !FInMemory && FConn && LockType == TLockType::ltOptimistic;
    if (immediate) {
        const QVariant version = WriteRow(*row, FBuffer, inserting ? rsNew : rsModified);
        if (version.isValid())
            if (TField *t = FindField(kTSP))
                FBuffer[size_t(t->Index())] = t->Normalize(version);
    }
    // The log comes after the checks so that a refused post leaves none.
    LogChange(!inserting);
    row->Cur = FBuffer;
    if (immediate) {
        row->Orig = row->Cur;
        row->Status = rsUnmodified;
    } else if (!inserting && !(row->Status & rsNew)) {
        row->Status |= rsModified;
    }
    FInsertedRow = nullptr;
    FState = TDataSetState::dsBrowse;
    FBufferModified = false;
    RebuildView(row);
    if (AfterPost)
        AfterPost(*this);
    Changed();
}

void TMyADODataSet::Cancel()
{
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    if (FState == TDataSetState::dsInsert && FInsertedRow) {
        TRow *gone = FInsertedRow;
        FInsertedRow = nullptr;
        FView.erase(std::remove(FView.begin(), FView.end(), gone), FView.end());
        FRows.erase(
            std::remove_if(FRows.begin(), FRows.end(), [gone](const auto &r) { return r.get() == gone; }),
            FRows.end());
        SetCursor(FCursor);
    }
    FState = TDataSetState::dsBrowse;
    FBufferModified = false;
    if (AfterCancel)
        AfterCancel(*this);
    Changed();
}

void TMyADODataSet::Delete()
{
    CheckActive();
    if (FState == TDataSetState::dsInsert) {
        Cancel();
        return;
    }
    if (FState == TDataSetState::dsEdit)
        Cancel();
    TRow *row = CurrentRow();
    if (!row)
        DatabaseError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    CaptureOldValues();
    if (BeforeDelete)
        BeforeDelete(*this);
    const bool immediate = !FInMemory && FConn && LockType == TLockType::ltOptimistic;
    if (immediate && !(row->Status & rsNew))
        WriteRow(*row, row->Cur, rsDeleted);
    const int at = FCursor;
    if (immediate || (row->Status & rsNew)) {
        FRows.erase(
            std::remove_if(FRows.begin(), FRows.end(), [row](const auto &r) { return r.get() == row; }),
            FRows.end());
    } else {
        row->Status = rsDeleted;
    }
    RebuildView();
    SetCursor(at);
    if (AfterDelete)
        AfterDelete(*this);
    if (RecordLog) {
        QString block = DBText(DB_DelRecord);
        for (const auto &f : FFields)
            if (f->IsDisplayField && !IsBlobLike(f->DataType()))
                block +=
                    QStringLiteral("\r\n") + f->DisplayName() + QStringLiteral(" = ") +
                    (size_t(f->Index()) < FOldValues.size() ? FOldValues[size_t(f->Index())] : QString());
        if (!FLogStr.isEmpty())
            FLogStr += QStringLiteral("\r\n");
        FLogStr += block;
    }
    Changed();
}

unsigned TMyADODataSet::RecordStatus() const
{
    const TRow *r = FState == TDataSetState::dsInsert ? FInsertedRow : CurrentRow();
    return r ? r->Status : rsUnmodified;
}

int TMyADODataSet::PendingCount() const
{
    return int(std::count_if(FRows.begin(), FRows.end(), [this](const auto &r) {
        return r->Status != rsUnmodified && r.get() != FInsertedRow;
    }));
}

// ---- filter -----------------------------------------------------------------

void TMyADODataSet::ReapplyFilter()
{
    CheckBrowse();
    RebuildView(CurrentRow());
    Changed();
}

void TMyADODataSet::SetFilter(const QString &expr)
{
    auto parsed = expr.trimmed().isEmpty() ? nullptr : ParseFilter(expr);
    FFilterText = expr;
    FFilterExpr = parsed;
    if (Active() && FFiltered)
        ReapplyFilter();
}

void TMyADODataSet::SetFiltered(bool on)
{
    FFiltered = on;
    if (Active())
        ReapplyFilter();
}

void TMyADODataSet::SetFilterGroup(TFilterGroup group)
{
    FFilterGroup = group;
    if (Active())
        ReapplyFilter();
}

// ---- writing to the database ------------------------------------------------

QString TMyADODataSet::WriteTable() const
{
    QString table = ApplyType == TMyDatasetApplyType::atView ? BaseTable : UpdateTable;
    if (table.isEmpty()) {
        static const QRegularExpression from(QStringLiteral("\\bFROM\\s+([A-Za-z_][A-Za-z0-9_]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
        const auto m = from.match(SQL);
        if (m.hasMatch())
            table = m.captured(1);
    }
    if (table.isEmpty())
        DatabaseError(QStringLiteral("Insufficient base table information for updating or refreshing"));
    return FConn->CheckedTableName(table);
}

QStringList TMyADODataSet::WriteKeyFields() const
{
    if (!KeyFieldName.isEmpty())
        return {KeyFieldName};
    const QStringList pk = FConn->PrimaryKey(WriteTable());
    if (pk.isEmpty())
        DatabaseError(QStringLiteral("Insufficient key column information for updating or refreshing"));
    return pk;
}

QVariant TMyADODataSet::TSPOf(const std::vector<QVariant> &values) const
{
    const TField *t = FindField(kTSP);
    return t ? values[size_t(t->Index())] : QVariant();
}

QVariant TMyADODataSet::WriteRow(const TRow &row, const std::vector<QVariant> &values, unsigned status)
{
    const QString table = WriteTable();
    const QStringList columns = FConn->TableColumns(table);
    auto columnOf = [&columns](const QString &name) {
        for (const QString &c : columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return QString();
    };
    const QStringList keys = WriteKeyFields();
    QStringList where;
    TSqlParams keyParams;
    QVariantList newKey;
    for (const QString &k : keys) {
        const TField *kf = FieldByName(k);
        const QString col = columnOf(k);
        if (col.isEmpty())
            DatabaseError(QStringLiteral("Invalid column name '%1'").arg(k));
        where << col + QStringLiteral(" = ?");
        keyParams << row.Orig[size_t(kf->Index())];
        newKey << values[size_t(kf->Index())];
    }
    const bool tspWritten = FindField(kTSP) && !columnOf(kTSP).isEmpty();
    QStringList cols;
    TSqlParams params;
    for (const auto &f : FFields) {
        if (f->FieldKind != TFieldKind::fkData || !f->InUpdate || f->DataType() == TFieldType::ftAutoInc ||
            f->FieldName.compare(kTSP, Qt::CaseInsensitive) == 0)
            continue;
        const QString col = columnOf(f->FieldName);
        if (col.isEmpty())
            continue;
        const QVariant &v = values[size_t(f->Index())];
        if (status == rsNew
                ? v.isNull()
                : v == row.Orig[size_t(f->Index())] && v.isNull() == row.Orig[size_t(f->Index())].isNull())
            continue;
        cols << col;
        params << v;
    }
    if (status == rsNew) {
        if (cols.isEmpty())
            FConn->ExecSQL(QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table));
        else
            FConn->ExecSQL(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                               .arg(table, cols.join(QStringLiteral(", ")),
                                    QStringList(cols.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                           params);
    } else if (status & rsDeleted) {
        if (FConn->ExecSQL(
                QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND "))),
                keyParams) == 0)
            DatabaseError(DBText(DB_SaveDataError));
        return {};
    } else {
        if (cols.isEmpty())
            return {};
        QStringList sets;
        for (const QString &c : cols)
            sets << c + QStringLiteral(" = ?");
        if (FConn->ExecSQL(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                    .arg(table, sets.join(QStringLiteral(", ")), where.join(QStringLiteral(" AND "))),
                params + keyParams) == 0)
            DatabaseError(DBText(DB_SaveDataError));
    }
    if (!tspWritten)
        return {};
    QStringList newWhere;
    for (const QString &k : keys)
        newWhere << columnOf(k) + QStringLiteral(" = ?");
    return FConn->SQLValue(QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                               .arg(columnOf(kTSP), table, newWhere.join(QStringLiteral(" AND "))),
                           QVariant(), newKey);
}

void TMyADODataSet::ClearMarksAfterApply(std::vector<std::pair<TRow *, QVariant>> &versions)
{
    const TField *t = FindField(kTSP);
    for (auto &[row, version] : versions)
        if (t && version.isValid())
            row->Cur[size_t(t->Index())] = t->Normalize(version);
    FRows.erase(std::remove_if(FRows.begin(), FRows.end(),
                               [](const auto &r) { return (r->Status & rsDeleted) != 0; }),
                FRows.end());
    for (auto &r : FRows) {
        r->Orig = r->Cur;
        r->Status = rsUnmodified;
    }
}

void TMyADODataSet::ApplyUpdates()
{
    CheckBrowse();
    if (PendingCount() == 0)
        return;
    if (FInMemory || !FConn) {
        std::vector<std::pair<TRow *, QVariant>> none;
        TRow *cur = CurrentRow();
        ClearMarksAfterApply(none);
        RebuildView(cur);
        return;
    }
    if (ApplyType == TMyDatasetApplyType::atView)
        ApplyView();
    else
        ApplyTable();
}

void TMyADODataSet::ApplyTable()
{
    TRow *cur = CurrentRow();
    std::vector<std::pair<TRow *, QVariant>> versions;
    FConn->BeginTrans();
    try {
        for (auto &r : FRows)
            if (r->Status != rsUnmodified)
                versions.emplace_back(r.get(), WriteRow(*r, r->Cur, r->Status));
        FConn->CommitTrans();
    } catch (...) {
        FConn->RollbackTrans();
        throw;
    }
    // Marks go only once the database holds the changes.
    ClearMarksAfterApply(versions);
    RebuildView(cur);
    Changed();
}

void TMyADODataSet::CancelBatch()
{
    CheckActive();
    Cancel();
    TRow *cur = CurrentRow();
    FRows.erase(
        std::remove_if(FRows.begin(), FRows.end(), [](const auto &r) { return (r->Status & rsNew) != 0; }),
        FRows.end());
    for (auto &r : FRows) {
        r->Cur = r->Orig;
        r->Status = rsUnmodified;
    }
    RebuildView(cur);
    Changed();
}

QVariant TMyADODataSet::KeyOf(const TRow &row, bool original) const
{
    const TField *k = FieldByName(KeyFieldName);
    return (original ? row.Orig : row.Cur)[size_t(k->Index())];
}

void TMyADODataSet::ApplyView()
{
    if (KeyFieldName.isEmpty() || BaseTable.isEmpty())
        DatabaseError(QStringLiteral("Insufficient key column information for updating or refreshing"));
    const TField *keyField = FieldByName(KeyFieldName);
    // Where to stand afterwards.
    TRow *curRow = CurrentRow();
    const QString keyText = curRow ? curRow->Cur[size_t(keyField->Index())].toString() : QString();
    const TBookmark mark = curRow ? curRow->Id : 0;
    auto restore = [&](bool reread) {
        if ((reread || !mark) && !FView.empty() && curRow) {
            for (size_t i = 0; i < FView.size(); ++i)
                if (FView[i]->Cur[size_t(keyField->Index())].toString() == keyText) {
                    SetCursor(int(i));
                    return;
                }
        } else if (mark) {
            for (size_t i = 0; i < FView.size(); ++i)
                if (FView[i]->Id == mark) {
                    SetCursor(int(i));
                    return;
                }
        }
    };

    const QString table = FConn->CheckedTableName(BaseTable);
    const QStringList columns = FConn->TableColumns(table);
    auto columnOf = [&columns](const QString &name) {
        for (const QString &c : columns)
            if (c.compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return QString();
    };
    const QString keyCol = columnOf(KeyFieldName);
    if (keyCol.isEmpty())
        DatabaseError(QStringLiteral("Invalid column name '%1'").arg(KeyFieldName));
    const TField *tspField = FindField(kTSP);
    const QString tspCol = columnOf(kTSP);
    const bool checkVersion = tspField && !tspCol.isEmpty();

    std::vector<TRow *> pending;
    for (auto &r : FRows)
        if (r->Status != rsUnmodified)
            pending.push_back(r.get());

    std::vector<std::pair<TRow *, QVariant>> versions;
    FConn->BeginTrans();
    try {
        // The base rows of the pending records as they are now, locked
        // until the commit so that the check and the write are one step.
        QHash<QString, QVariant> baseVersion;  // key text -> SYS_TSP (null when none)
        QStringList readKeys;
        for (TRow *r : pending)
            if (!(r->Status & rsNew))
                readKeys << KeyOf(*r, true).toString();
        for (int at = 0; at < readKeys.size(); at += 500) {
            const QStringList chunk = readKeys.mid(at, 500);
            TSqlParams params;
            for (const QString &k : chunk)
                params << k;
            QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE %1 IN (%4)")
                              .arg(keyCol, checkVersion ? tspCol : QStringLiteral("NULL"), table,
                                   QStringList(chunk.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
            if (!FConn->Dialect().IsSQLite())
                sql += QStringLiteral(" FOR UPDATE");
            QSqlQuery q = FConn->Execute(sql, params);
            while (q.next())
                baseVersion.insert(q.value(0).toString(), q.value(1));
        }
        QStringList copyCols;
        std::vector<int> copyFields;
        for (const auto &f : FFields) {
            if (f->FieldKind != TFieldKind::fkData || !f->InUpdate ||
                f->FieldName.compare(kTSP, Qt::CaseInsensitive) == 0)
                continue;
            const QString col = columnOf(f->FieldName);
            if (col.isEmpty())
                continue;
            copyCols << col;
            copyFields.push_back(f->Index());
        }
        for (TRow *r : pending) {
            const QString readKey = KeyOf(*r, true).toString();
            TSqlParams values;
            for (int i : copyFields)
                values << r->Cur[size_t(i)];
            if (r->Status & (rsDeleted | rsModified)) {
                auto it = baseVersion.constFind(readKey);
                if (it == baseVersion.constEnd() || (r->Status & rsNew))
                    DatabaseError(DBText(DB_SaveDataError));
                if (checkVersion) {
                    const QVariant mine = r->Orig[size_t(tspField->Index())];
                    const QVariant theirs = it->isNull() ? QVariant() : tspField->Normalize(*it);
                    if (mine.isNull() != theirs.isNull() || mine != theirs)
                        DatabaseError(DBText(DB_DataModifyedByOtherProgram));
                }
            }
            if (r->Status & rsDeleted) {
                FConn->ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(table, keyCol), {readKey});
            } else if (r->Status & rsNew) {
                FConn->ExecSQL(
                    QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                        .arg(table, copyCols.join(QStringLiteral(", ")),
                             QStringList(copyCols.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
                    values);
            } else {
                // Only what the edit changed: a stored value the layer could
                // not read (held as empty) stays as it was.
                QStringList sets;
                TSqlParams changed;
                for (size_t c = 0; c < copyFields.size(); ++c) {
                    const QVariant &now = r->Cur[size_t(copyFields[c])],
                                   &was = r->Orig[size_t(copyFields[c])];
                    if (now == was && now.isNull() == was.isNull())
                        continue;
                    sets << copyCols.at(qsizetype(c)) + QStringLiteral(" = ?");
                    changed << now;
                }
                if (!sets.isEmpty())
                    FConn->ExecSQL(QStringLiteral("UPDATE %1 SET %2 WHERE %3 = ?")
                                       .arg(table, sets.join(QStringLiteral(", ")), keyCol),
                                   changed + TSqlParams{readKey});
            }
        }
        FConn->CommitTrans();
    } catch (...) {
        FConn->RollbackTrans();
        restore(false);
        throw;
    }
    // The database holds the changes now; the re-read replaces the cache.
    ClearMarksAfterApply(versions);
    DisableControls();
    try {
        Reload(false);
    } catch (...) {
        EnableControls();
        restore(false);
        throw;
    }
    EnableControls();
    restore(true);
    Changed();
}

// ---- own operations ---------------------------------------------------------

bool TMyADODataSet::UnderFindRecord(const QString &fieldName, const QVariant &value, const QString &keyField,
                                    const QVariant &keyValue)
{
    return UnderFindRecord3(fieldName, value, QString(), keyField, keyValue);
}

bool TMyADODataSet::UnderFindRecord3(const QString &fieldName, const QVariant &value,
                                     const QString &filterStr, const QString &keyField,
                                     const QVariant &keyValue)
{
    CheckActive();
    const TField *f = FieldByName(fieldName);
    const TField *kf = keyField.isEmpty() ? nullptr : FieldByName(keyField);
    if (value.isNull())
        return false;
    const auto filter = filterStr.trimmed().isEmpty() ? nullptr : ParseFilter(filterStr);
    const bool editing = FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert;
    TRow *editRow = FState == TDataSetState::dsInsert ? FInsertedRow : (editing ? CurrentRow() : nullptr);

    // Every row of the cache, as it stands now.
    QSet<QString> loadedKeys;
    for (const auto &r : FRows) {
        if (kf && !(r->Status & rsNew))
            loadedKeys.insert(r->Orig[size_t(kf->Index())].toString());
        if (r->Status & rsDeleted)
            continue;
        TRow probe;
        probe.Cur = (r.get() == editRow) ? FBuffer : r->Cur;
        if (filter && !EvalFilter(*filter, probe))
            continue;
        if (!ValuesEqual(f, probe.Cur[size_t(f->Index())], value))
            continue;
        if (!kf || !ValuesEqual(kf, probe.Cur[size_t(kf->Index())], keyValue))
            return true;
    }
    // And the rows of the table that the cache does not hold.
    if (FInMemory || !FConn || !FConn->Connected())
        return false;
    QString table;
    try {
        table = WriteTable();
    } catch (const EDatabaseError &) {
        return false;
    }
    const QStringList columns = FConn->TableColumns(table);
    auto has = [&columns](const QString &n) {
        return std::any_of(columns.begin(), columns.end(),
                           [&n](const QString &c) { return c.compare(n, Qt::CaseInsensitive) == 0; });
    };
    if (!has(f->FieldName))
        return false;
    if (kf && !has(kf->FieldName))
        return false;
    TSqlParams params{f->Normalize(value)};
    QString sql;
    const QString col = FConn->CheckedColumnName(table, f->FieldName);
    if (kf) {
        sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                  .arg(FConn->CheckedColumnName(table, kf->FieldName), table, col);
    } else {
        // Without a key the table's rows cannot be told from the cache's:
        // any row of the table counts, unless the cache holds every row.
        sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?").arg(table, col);
    }
    if (filter) {
        TSqlParams fp;
        sql += QStringLiteral(" AND ") + FilterToSQL(*filter, table, fp);
        params += fp;
    }
    QSqlQuery q = FConn->Execute(sql, params);
    while (q.next()) {
        if (!kf)
            return FRows.empty();
        const QString k = q.value(0).toString();
        if (loadedKeys.contains(k))
            continue;  // the cache's state of that row decided above
        if (k != keyValue.toString())
            return true;
    }
    return false;
}

QString TMyADODataSet::GetFieldValueDesc() const
{
    QStringList lines;
    for (const auto &f : FFields)
        if (f->IsDisplayField && !IsBlobLike(f->DataType()))
            lines << f->DisplayName() + QStringLiteral(" = ") + f->Text();
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray TMyADODataSet::GetTimeStampStr() const
{
    const TField *t = FindField(kTSP);
    if (!t)
        return {};
    const QVariant v = t->Value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return BytesToHex(v.toByteArray());
    const quint64 n = quint64(v.toLongLong());
    return BytesToHex(IntToBytes(quint32(n >> 32), 4) + IntToBytes(quint32(n), 4));
}

// ---- copying a record -------------------------------------------------------

void CopyDataSetFields(TMyADODataSet &source, TMyADODataSet &dest, const QString &exceptFields,
                       const QString &keepEventFields)
{
    const bool opened = dest.State() != TDataSetState::dsEdit && dest.State() != TDataSetState::dsInsert;
    if (opened)
        dest.Edit();
    try {
        for (int i = 0; i < dest.FieldCount(); ++i) {
            TField *f = dest.Fields(i);
            if (exceptFields.contains(QLatin1Char(',') + f->FieldName + QLatin1Char(','),
                                      Qt::CaseInsensitive) ||
                f->FieldKind != TFieldKind::fkData)
                continue;
            TField *s = source.FindField(f->FieldName);
            if (!s || s->FieldName.compare(QLatin1String("SYS_TSP"), Qt::CaseInsensitive) == 0)
                continue;
            const TFieldNotifyEvent saved = f->OnChange;
            if (!keepEventFields.contains(QLatin1Char('[') + f->FieldName + QLatin1Char(']'),
                                          Qt::CaseInsensitive))
                f->OnChange = nullptr;
            try {
                f->SetValue(s->Value());
            } catch (...) {
                f->OnChange = saved;
                throw;
            }
            f->OnChange = saved;
        }
        if (opened)
            dest.Post();
    } catch (...) {
        if (opened)
            dest.Cancel();
        throw;
    }
}
