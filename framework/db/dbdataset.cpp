// TMyADODataSet: fields, reading, the row store and its view, navigation,
// editing and filters. Writing to the database is in dbdatasetwrite.cpp,
// filter expressions in dbfilterexpr.cpp, column types in dbcolumntypes.cpp.
#include "dbdataset.h"

#include "dbcolumntypes.h"
#include "dbfilterexpr.h"
#include "dblog.h"
#include "dbstrings.h"
#include "placeholders.h"
#include "scopeguard.h"
#include "utils.h"

#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlField>
#include <QSqlQuery>
#include <QScopedValueRollback>
#include <QSqlRecord>

#include <algorithm>
#include <utility>

// ---- process-wide state -----------------------------------------------------

TMyDBRuntimeProperty &DBRuntimeProperty()
{
    // Built at the first call and kept for the life of the process. Callers get the object itself,
    // not a copy, so a user or department set here shows in the next StampAudit of every data set.
    static TMyDBRuntimeProperty prop;
    return prop;
}

namespace {
// Guards CanonicalNames(), which takes no lock of its own: whoever calls it holds this first and
// keeps it for as long as the reference is used.
QMutex GNamesLock;
QHash<QString, QString> &CanonicalNames()
{
    static QHash<QString, QString> names;
    return names;
}

void CollectNames(const QString &text, QHash<QString, QString> &into);

// The names of a statement's text, found once for each text: a list read
// once for each of many parents would look for them in the same text each
// time.
QHash<QString, QString> StatementNames(const QString &sql)
{
    // A lock of its own, apart from GNamesLock. Reload has finished with this function before it
    // takes the other, so the two are not held together.
    static QMutex lock;
    static QHash<QString, QHash<QString, QString>> known;
    QMutexLocker locked(&lock);
    if (const auto it = known.constFind(sql); it != known.constEnd())
        return *it;
    // Keeps the store bounded when statement texts keep varying: the 513th text drops the 512
    // before it. Nothing is lost by that, since an entry can be found again from its text.
    if (known.size() >= 512)
        known.clear();
    QHash<QString, QString> names;
    CollectNames(sql, names);
    known.insert(sql, names);
    return names;
}

// Notes words that hold at least one capital, under their lower-case form; the first spelling met
// stays. From "SELECT UserID, USERID FROM t" come select, userid (as UserID) and from, while t is
// passed over. Keywords and words inside quotes are taken like names.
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

}  // namespace

void RegisterCanonicalNames(const QString &text)
{
    // Adds to what earlier calls registered. A name already known keeps its first spelling, so the
    // order of registration decides between two spellings.
    QMutexLocker lock(&GNamesLock);
    CollectNames(text, CanonicalNames());
}

// ---- filter expressions -----------------------------------------------------

std::shared_ptr<TFilterNode> TMyADODataSet::ParseFilter(const QString &expr) const
{
    // Literals take the form of their field.
    return ParseFilterExpr(
        expr, [this](const QString &name) { return FieldByName(name)->Index(); },
        [this](int field, const QVariant &v) { return Fields(field)->Normalize(v); });
}

// The tree holds field positions, so each is turned back into a field name and then into the
// column of table as the database spells it. A name goes into the text only by way of
// CheckedColumnName.
QString TMyADODataSet::FilterToSQL(const TFilterNode &node, const QString &table, TSqlParams &params) const
{
    return FilterExprToSQL(
        node, [&](int field) { return FConn->CheckedColumnName(table, Fields(field)->FieldName); }, params);
}

// ---- construction and fields ------------------------------------------------

TMyADODataSet::TMyADODataSet(TMyADOConnection *connection)
    : FConn(connection), FNotifier(std::make_unique<TDataSetNotifier>(this))
{}

TMyADODataSet::~TMyADODataSet() = default;

// Takes ownership of f. Adding fields this way also settles who decides on them: from now on
// Reload matches the result's columns to these fields, and Close leaves them in place.
void TMyADODataSet::AddFieldObject(TField *f, const QString &name, int size)
{
    // Owned before the check, so that a refusal on an open data set frees the field instead of
    // leaking it.
    std::unique_ptr<TField> owned(f);
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    f->FieldName = name;
    f->Size = size;
    f->FDataSet = this;
    // The index is the field's place in FFields, and the same number addresses its value in a
    // row's Cur, in FBuffer, in FOldValues and in FColumnOf. Fields therefore cannot move while
    // rows exist.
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

namespace {
// FNV-1a over the case-folded characters.
constexpr size_t kHashStart = 1469598103934665603ull, kHashStep = 1099511628211ull;

// Must give the same number for names that differ only in case, and the same number as the C text
// form below for ASCII names, because the index is filled with this one and searched with both. A
// change to the folding here has to be made there too.
size_t FoldedHash(QStringView name)
{
    size_t h = kHashStart;
    for (const QChar c : name) {
        char16_t u = c.unicode();
        if (u < 0x80)
            u = (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
        else
            u = QChar::toCaseFolded(u);
        h = (h ^ u) * kHashStep;
    }
    return h;
}

// The same for a C text: ASCII only, so any other byte gives no hash.
bool FoldedHash(const char *name, size_t &h)
{
    h = kHashStart;
    for (const char *p = name; *p; ++p) {
        char16_t u = char16_t(uchar(*p));
        // h is half done at this point and must not be used; FindField then converts the name from
        // UTF-8 and goes by the other overload.
        if (u >= 0x80)
            return false;
        if (u >= u'A' && u <= u'Z')
            u = char16_t(u + 32);
        h = (h ^ u) * kHashStep;
    }
    return true;
}

// Expects name to be ASCII, which FoldedHash has established before this is called: only then does
// the number of bytes equal the number of characters compared with field.size().
bool SameAscii(const QString &field, const char *name)
{
    const qsizetype n = qsizetype(qstrlen(name));
    if (field.size() != n)
        return false;
    for (qsizetype i = 0; i < n; ++i) {
        char16_t a = field.at(i).unicode(), b = char16_t(uchar(name[i]));
        if (a >= u'A' && a <= u'Z')
            a = char16_t(a + 32);
        if (b >= u'A' && b <= u'Z')
            b = char16_t(b + 32);
        if (a != b)
            return false;
    }
    return true;
}
}  // namespace

// Finds a field by the hash of its name and lets matches confirm it, so two names with the same
// hash are not confused. The index stores positions rather than pointers, and is allowed to be out
// of date: it is corrected here when a search shows that it is.
TField *TMyADODataSet::IndexedField(size_t hash, const std::function<bool(const QString &)> &matches) const
{
    auto lookUp = [&]() -> TField * {
        // The position is checked against the size because the index may stem from a longer list
        // of fields than the present one.
        for (auto it = FFieldIndex.constFind(hash); it != FFieldIndex.constEnd() && it.key() == hash; ++it)
            if (size_t(*it) < FFields.size() && matches(FFields[size_t(*it)]->FieldName))
                return FFields[size_t(*it)].get();
        return nullptr;
    };
    if (TField *f = lookUp())
        return f;
    // Nothing confirmed under this hash means either no such field or an outdated (at first empty)
    // index. Only a name that the plain search finds causes the index to be made again; asking for
    // a field that does not exist costs one pass and leaves the index as it is.
    TField *found = nullptr;
    for (const auto &f : FFields)
        if (matches(f->FieldName)) {
            found = f.get();
            break;
        }
    if (found) {
        // The index did not know it: the fields changed since it was made.
        FFieldIndex.clear();
        for (size_t i = 0; i < FFields.size(); ++i)
            FFieldIndex.insert(FoldedHash(QStringView(FFields[i]->FieldName)), int(i));
        if (TField *f = lookUp())
            return f;
    }
    return found;
}

TField *TMyADODataSet::FindField(QStringView name) const
{
    return IndexedField(FoldedHash(name), [name](const QString &field) {
        return field.compare(name, Qt::CaseInsensitive) == 0;
    });
}

TField *TMyADODataSet::FindField(const char *name) const
{
    size_t h;
    if (!FoldedHash(name, h))
        return FindField(QString::fromUtf8(name));
    return IndexedField(h, [name](const QString &field) { return SameAscii(field, name); });
}

// Does not return null: an unknown name raises an error, so callers such as ParseFilter, ApplySort
// and Locate use the result unchecked. Where a field may be absent, FindField is the one to call.
TField *TMyADODataSet::FieldByName(QStringView name) const
{
    TField *f = FindField(name);
    if (!f)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return f;
}

TField *TMyADODataSet::FieldByName(const char *name) const
{
    TField *f = FindField(name);
    if (!f)
        DatabaseError(QStringLiteral("Field '%1' not found").arg(QString::fromUtf8(name)));
    return f;
}

QString TMyADODataSet::FieldText(const char *name) const
{
    return FieldByName(name)->AsString();
}

QVariant TMyADODataSet::FieldValue(const char *name) const
{
    return FieldByName(name)->Value();
}

QString TMyADODataSet::FieldText(const QString &name) const
{
    return FieldByName(name)->AsString();
}

QVariant TMyADODataSet::FieldValue(const QString &name) const
{
    return FieldByName(name)->Value();
}

QVariant TMyADODataSet::RowValue(int row, const QString &name) const
{
    return RowValue(row, FieldByName(name)->Index());
}

void TMyADODataSet::SetDisplayLabels(std::initializer_list<TFieldLabel> labels) const
{
    // An unknown field raises an error at its place in the list; the labels before it have been
    // set by then.
    for (const TFieldLabel &l : labels)
        FieldByName(QLatin1String(l.Field))->DisplayLabel = l.Label;
}

// The outcome of choosing names and types for a statement's columns, kept with the statement so
// that the next open can skip ReadColumns and the search for spellings. Name is already the final
// spelling, so a name registered later does not change it while the statement is kept.
struct TMyADOConnection::TRead::TColumns {
    struct TColumn {
        QString Name;
        TFieldType Type;
        int Size;
    };
    std::vector<TColumn> Items;
};

// ---- open and close ---------------------------------------------------------

void TMyADODataSet::SetSort(const QString &sort)
{
    // Kept also while the data set is closed, and applied by the next Reload. Setting an empty
    // sort on an open data set leaves the rows in their present order; the statement's own order
    // returns only with a new read.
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

// Unlike AddFieldObject this leaves FPersistentFields alone: the field belongs to the current
// result and goes when the data set is closed or opened again.
void TMyADODataSet::AddDataField(TFieldType type, const QString &name, int size)
{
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

// Hands the rows to the callback one at a time without storing them; inside it the fields give the
// values of the row being passed. Afterwards the data set is open with its fields but holds no
// rows. If the callback throws, the data set stays closed and the read is dropped rather than
// handed back.
void TMyADODataSet::ReadEach(const std::function<void()> &row)
{
    if (Active())
        Close();
    Reload(true, &row);
}

// Runs the statement, settles the fields, takes the rows and then builds sort, view and cursor.
// With opening false (Requery) the existing fields stay, AfterOpen is not called and the change
// log is kept. With each given, rows go to it instead of the store.
void TMyADODataSet::Reload(bool opening, const std::function<void()> *each)
{
    if (!FConn)
        DatabaseError(QStringLiteral("Missing Connection or ConnectionString"));
    if (SQL.trimmed().isEmpty())
        DatabaseError(QStringLiteral("CommandText does not return a result set"));
    // Read once from first to last, on a statement kept for the next read.
    TMyADOConnection::TRead read = FConn->BeginRead(SQL, Params);
    const QStringList &decl = read.Declared;
    if (!read.IsSelect())
        DatabaseError(QStringLiteral("CommandText does not return a result set"));
    // A re-read keeps the fields (and what the caller set on them).
    const bool keepFields = FPersistentFields || (!opening && !FFields.empty());
    // The fields of the statement's last read, when it had them all from
    // the columns' declarations.
    const std::shared_ptr<const TMyADOConnection::TRead::TColumns> made = keepFields ? nullptr : read.Columns;
    // With the columns already known the driver is not asked and rec stays empty. That is enough,
    // because made is null whenever fields are kept, and only the other branches look into rec.
    const QSqlRecord rec = made ? QSqlRecord() : FConn->ReadColumns(read);
    const int columns = made ? int(made->Items.size()) : rec.count();
    // SQLite gives a column's type by its declaration; a column without one
    // (an expression) takes the type of its first value, so those rows are
    // read before the fields are made. Otherwise each row goes straight
    // into the store.
    bool typesKnown = true;
    // One column without a usable declaration decides for the whole result: in "SELECT DeptID,
    // count(*) ..." the count has none, so typesKnown turns false and all rows are read into raw
    // first. On PostgreSQL, with kept fields or with known columns it stays true.
    if (!keepFields && !made && FConn->Engine() == TDbEngine::SQLite) {
        for (int i = 0; i < columns && typesKnown; ++i) {
            int size = 0;
            typesKnown = FieldTypeFromDeclared(i < decl.size() ? decl.at(i) : QString(), size) !=
                         TFieldType::ftUnknown;
        }
    }
    std::vector<std::vector<QVariant>> raw;
    if (!typesKnown) {
        // The whole result is read, not just its first row, since a column may begin with nulls
        // and its first real value may stand anywhere.
        while (read.Next()) {
            std::vector<QVariant> r(static_cast<size_t>(columns));
            for (int i = 0; i < columns; ++i)
                r[size_t(i)] = read.Value(i);
            raw.push_back(std::move(r));
        }
        read.Finish();
    }

    // The view and FInsertedRow point into FRows, so all three are emptied together. A missing
    // connection, a failing statement or one that returns no rows has raised its error before
    // this, with the old rows still in place.
    FRows.clear();
    FView.clear();
    FInsertedRow = nullptr;
    if (!keepFields) {
        // Calculated fields were made by the caller and must survive the change of data fields.
        // They are lifted out and put back behind the new ones, so that data field i stands for
        // column i of the result.
        auto calc = TakeCalcFields();
        FFields.clear();
        if (made) {
            for (const TMyADOConnection::TRead::TColumns::TColumn &c : made->Items)
                AddDataField(c.Type, c.Name, c.Size);
        } else {
            auto columnsMade = std::make_shared<TMyADOConnection::TRead::TColumns>();
            // The statement's own spelling of a name the driver gives in lower
            // case, looked for at the first such name.
            QHash<QString, QString> local;
            bool localCollected = false;
            for (int i = 0; i < columns; ++i) {
                const QSqlField qf = rec.field(i);
                int size = 0;
                TFieldType type;
                if (FConn->Engine() == TDbEngine::SQLite) {
                    type = FieldTypeFromDeclared(i < decl.size() ? decl.at(i) : QString(), size);
                    if (type == TFieldType::ftUnknown) {
                        // The type that remains when the result has no rows or the column holds
                        // nothing but nulls.
                        type = TFieldType::ftString;
                        for (const auto &r : raw)
                            if (!r[size_t(i)].isNull()) {
                                type = FieldTypeFromValue(r[size_t(i)]);
                                break;
                            }
                    }
                } else {
                    type = FieldTypeFromPostgres(qf.typeID(), qf.length(), size);
                    // By its type alone a flag column cannot be told from a number here, so the
                    // schema is asked whether this column is of the flag domain.
                    if (type == TFieldType::ftInteger && FConn->IsFlagColumn(qf.tableName(), qf.name()))
                        type = TFieldType::ftBoolean;
                }
                QString name = qf.name();
                // A name with a capital is taken as it came. For a lower-case one the statement's
                // spelling goes first, then the registered one, then the name itself: "SELECT
                // UserID ..." that comes back as userid yields the field UserID.
                if (name == name.toLower()) {
                    if (!std::exchange(localCollected, true))
                        local = StatementNames(SQL);
                    if (local.contains(name))
                        name = local.value(name);
                    else {
                        QMutexLocker lock(&GNamesLock);
                        name = CanonicalNames().value(name, name);
                    }
                }
                AddDataField(type, name, size);
                columnsMade->Items.push_back({name, type, size});
            }
            // A type taken from a value may be another at the next read.
            if (typesKnown)
                read.Columns = std::move(columnsMade);
        }
        FColumnOf.resize(FFields.size());
        for (size_t i = 0; i < FFields.size(); ++i)
            FColumnOf[i] = int(i);
        PutBackCalcFields(std::move(calc));
    } else {
        // Kept fields are matched by name, so the statement may deliver its columns in another
        // order than the fields have. -1 marks a field without a column; a data field left at -1
        // is an error.
        FColumnOf.assign(FFields.size(), -1);
        for (size_t i = 0; i < FFields.size(); ++i) {
            const TField *f = FFields[i].get();
            if (f->FieldKind != TFieldKind::fkData)
                continue;
            for (int c = 0; c < columns; ++c)
                if (rec.fieldName(c).compare(f->FieldName, Qt::CaseInsensitive) == 0)
                    FColumnOf[i] = c;
            if (FColumnOf[i] < 0)
                DatabaseError(QStringLiteral("Field '%1' not found").arg(f->FieldName));
        }
    }
    // A row read in passing: one buffer for all of them, never stored.
    std::vector<QVariant> passing(FFields.size());
    auto passRow = [&](auto &&value) {
        for (size_t i = 0; i < FFields.size(); ++i) {
            const int c = FColumnOf[i];
            if (c < 0) {
                // The buffer still holds the row before, so a null or a field without a column has
                // to be cleared, or the earlier value would show through.
                passing[i].clear();
                continue;
            }
            const QVariant v = value(c);
            if (v.isNull())
                passing[i].clear();
            else
                passing[i] = FFields[i]->Normalize(v);
        }
        CalculateFields(passing);
        // While FReadValues is set, GetFieldData answers from this buffer. The earlier pointer
        // comes back on both ways out, because passing ends with this call and must not be pointed
        // to afterwards.
        const std::vector<QVariant> *saved = std::exchange(FReadValues, &passing);
        try {
            (*each)();
        } catch (...) {
            FReadValues = saved;
            throw;
        }
        FReadValues = saved;
    };
    // One row from value(column) of the result.
    auto addRow = [this](auto &&value) {
        auto row = std::make_unique<TRow>();
        // The counter runs on from one read to the next, so a bookmark taken before a Requery
        // finds no row instead of a wrong one.
        row->Id = FNextId++;
        row->Cur.resize(FFields.size());
        for (size_t i = 0; i < FFields.size(); ++i) {
            const int c = FColumnOf[i];
            if (c < 0)
                continue;
            const QVariant v = value(c);
            if (v.isNull())
                continue;
            row->Cur[i] = FFields[i]->Normalize(v);
            // The database held a value, but it could not be brought into the field's form. The
            // mark keeps this apart from a true null, so that StampAudit does not overwrite it.
            // Rows without such a value leave Unreadable empty, hence the size check before it is
            // read.
            if (row->Cur[i].isNull()) {
                row->Unreadable.resize(FFields.size());
                row->Unreadable[i] = true;
            }
        }
        CalculateFields(row->Cur);
        FRows.push_back(std::move(row));
    };
    auto takeRow = [&](auto &&value) {
        if (each)
            passRow(value);
        else
            addRow(value);
    };
    if (typesKnown) {
        while (read.Next())
            takeRow([&read](int c) { return read.Value(c); });
    } else {
        for (const auto &r : raw)
            takeRow([&r](int c) -> const QVariant & { return r[size_t(c)]; });
    }
    // Comes after the last row and after Columns was filled in, since the read goes back to the
    // kept statements with everything it carries. Neither read nor decl may be used below.
    FConn->EndRead(SQL, std::move(read));
    FInMemory = false;
    // The state changes before AfterOpen so that the handler meets an open data set. The view and
    // cursor are made only after it, which lets a sort or filter set in the handler take part.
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
    // A record still in edit is given up, not posted; this differs from Requery and the navigation
    // calls, which post it through CheckBrowse.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        Cancel();
    FRows.clear();
    FView.clear();
    FCursor = -1;
    FBof = FEof = true;
    FState = TDataSetState::dsInactive;
    FInMemory = false;
    if (!FPersistentFields) {
        auto calc = TakeCalcFields();
        FFields.clear();
        PutBackCalcFields(std::move(calc));
    }
    Changed();
}

void TMyADODataSet::Requery()
{
    CheckActive();
    CheckBrowse();
    // An in-memory data set has no statement behind it, so a new read would only lose its rows.
    // The pending record has been posted all the same.
    if (FInMemory)
        return;
    Reload(false);
}

void TMyADODataSet::EnableControls()
{
    // Calls nest, and only the one that brings the count to zero tells the controls, once for all
    // changes made in between. A surplus call does nothing, as the count does not go below zero.
    if (FDisableCount > 0 && --FDisableCount == 0)
        Changed();
}

void TDisabledControls::Enable()
{
    TMyADODataSet *ds = FDataSet;
    // Cleared before the call, so that the destructor after an explicit Enable finds nothing to do
    // and the count is not taken down twice.
    FDataSet = nullptr;
    if (ds)
        ds->EnableControls();
}

TDisabledControls::~TDisabledControls()
{
    RunUndoStep([this] { Enable(); });
}

void TMyADODataSet::CreateDataSet()
{
    if (Active())
        DatabaseError(QStringLiteral("Cannot perform this operation on an open dataset"));
    // The stored columns are described from the fields as they are now; long text and binary types
    // without a size get the unbounded one.
    std::vector<TFieldDef> defs;
    for (const auto &f : FFields) {
        if (f->FieldKind == TFieldKind::fkCalculated)
            continue;  // computed, not stored
        TFieldDef d;
        d.Name = f->FieldName;
        d.DataType = f->DataType();
        d.Size = f->Size;
        d.Required = f->Required;
        d.StorageType = StorageTypeName(f->DataType());
        if (d.Size == 0 && (d.StorageType == QLatin1String("adLongVarChar") ||
                            d.StorageType == QLatin1String("adLongVarBinary")))
            d.Size = kUnboundedColumnSize;
        d.Attributes = d.Required ? 0 : kNullableColumnAttributes;
        defs.push_back(d);
    }
    FFieldDefs = std::move(defs);
    FRows.clear();
    FView.clear();
    FColumnOf.assign(FFields.size(), -1);
    // From here Post and Delete change only the row store and send nothing to the database, and
    // Requery returns without reading.
    FInMemory = true;
    FState = TDataSetState::dsBrowse;
    SetCursor(0);
    FLogStr.clear();
    Changed();
}

// ---- view, sort, navigation -------------------------------------------------

bool TMyADODataSet::ViewFilters() const
{
    // Tells Post whether a changed row may enter or leave the view. Deleted rows are hidden in any
    // case and so do not count here.
    return FFiltered || FFilterGroup != TFilterGroup::fgNone;
}

bool TMyADODataSet::RowVisible(TRow *row)
{
    if (row->Status & rsDeleted)
        return false;
    if (FFilterGroup == TFilterGroup::fgPendingRecords && row->Status == rsUnmodified)
        return false;
    if (FFiltered) {
        if (FFilterExpr && !EvalFilterExpr(*FFilterExpr, row->Cur))
            return false;
        if (OnFilterRecord) {
            // The callback reads the row through the fields.
            const int saved = FCursor;
            // The handler sees a view of just this row with the cursor on it. The state is browse
            // meanwhile, because in edit or insert GetFieldData would give it the edit buffer
            // instead of the row being tested.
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

// Chooses the visible rows again, in the order of FRows, and puts the cursor on keep, or on the
// first row without one.
void TMyADODataSet::RebuildView(TRow *keep)
{
    // Gathered in a list of its own, as RowVisible exchanges FView while a filter handler runs.
    std::vector<TRow *> view;
    view.reserve(FRows.size());
    // The record being inserted is shown whatever the filter says, since its values are not
    // complete yet; it has to pass the filter once it is posted.
    for (auto &r : FRows)
        if (r.get() == FInsertedRow || RowVisible(r.get()))
            view.push_back(r.get());
    FView = std::move(view);
    int idx = 0;
    // When keep has dropped out of the view, the cursor holds its position as far as the view
    // reaches: from position 4 in a view now of 4 rows it goes to 3. An empty view gives -1, which
    // SetCursor turns into no current row.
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
        // The last word counts as a direction only when it is ASC or DESC, otherwise it belongs to
        // the name. "[Unit Price] desc" gives the field Unit Price, descending. The upper-casing
        // of a word put back does not matter, as fields are found without regard to case.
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
    // Sorts the store, not the view, so the view has to be rebuilt afterwards. Rows equal in every
    // key keep their order. Descending tests c > 0 instead of negating the ascending answer, since
    // equal rows must not count as less in either direction.
    std::stable_sort(FRows.begin(), FRows.end(), [&keys](const auto &a, const auto &b) {
        for (const auto &[idx, desc] : keys) {
            const int c = CompareDbValues(a->Cur[size_t(idx)], b->Cur[size_t(idx)]);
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

// Limits the index to the rows there are and clears both end marks, which is why First and Last
// set theirs only after calling it. An empty view stands at its beginning and its end at once.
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
    // Leaving a record posts it. A refused post raises its error here, so the caller's move, sort
    // or search does not take place and the record stays in edit.
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        Post();
}

void TMyADODataSet::Changed(TField *f)
{
    if (FDisableCount == 0)
        emit FNotifier->DataChanged(f);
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
        // The end is reported only by a step beyond the last row, and the cursor stays on that
        // row. A loop that runs until the end therefore sees the last row once before it stops.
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
    // Record numbers count from 1, so 3 is position 2. Numbers outside the view go to its first or
    // last row.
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
    // Looks in the view only: the bookmark of a row that the filter hides is not valid until the
    // row shows again. 0 stands for no row.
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

// Searches the view from its first row, whatever the cursor's place, and moves only on a match;
// "DeptID;UserID" needs two values in that order. No keys or a differing number of values gives
// false, while an unknown field name raises an error.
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
            // Null matches only null, decided here because ValuesEqual treats a null on either
            // side as unequal.
            if (v.isNull() || want.isNull()) {
                match = v.isNull() && want.isNull();
                continue;
            }
            // With either option the values are compared as text. loPartialKey applies to every
            // key field, not just the last, and heeds case unless loCaseInsensitive is given as
            // well.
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
    // The row in edit is answered from the buffer, so a grid shows what has been entered though
    // the row itself changes only at Post.
    if (row == FCursor && (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert))
        return FBuffer[size_t(fieldIndex)];
    return FView[size_t(row)]->Cur[size_t(fieldIndex)];
}

// ---- field data -------------------------------------------------------------

QVariant TMyADODataSet::GetFieldData(const TField *field) const
{
    const size_t i = size_t(field->Index());
    // The order matters: a running calculation comes before a row read in passing, that before the
    // edit buffer, and the stored row is last. Closed or without a current row the value is an
    // invalid variant.
    if (FCalcValues)
        return (*FCalcValues)[i];
    if (FReadValues)
        return (*FReadValues)[i];
    if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
        return FBuffer[i];
    const TRow *r = CurrentRow();
    return r ? r->Cur[i] : QVariant();
}

void TMyADODataSet::SetFieldData(TField *field, const QVariant &value)
{
    // During a calculation only calculated fields may be written, and the value goes straight into
    // the row being computed. It returns before OnChange, Changed and CalculateFields, so a
    // calculation does not set off another.
    if (FCalcValues) {
        if (field->FieldKind != TFieldKind::fkCalculated)
            DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
        (*FCalcValues)[size_t(field->Index())] = value;
        return;
    }
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        DatabaseError(QStringLiteral("Dataset not in edit or insert mode"));
    // FInternalWrite is how Append and StampAudit fill fields that a caller may not change, such
    // as the key and the audit columns.
    if (!FInternalWrite && !field->CanModify())
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayName()));
    FBuffer[size_t(field->Index())] = value;
    FBufferModified = true;
    // Done before OnChange, so that its handler already reads calculated fields that fit the new
    // value. Writing a calculated field calls for no new calculation.
    if (field->FieldKind == TFieldKind::fkData)
        CalculateFields(FBuffer);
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
    // With no row to edit a new record is begun instead, so after Edit the state may be dsInsert.
    if (FView.empty()) {
        Append();
        return;
    }
    CaptureOldValues();
    if (BeforeEdit)
        BeforeEdit(*this);
    // Editing works on a copy: the row keeps its values until Post, and Cancel merely lets the
    // buffer go. A view with rows has its cursor within range, so CurrentRow is not null here.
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
    row->KeepOrig();
    row->Status = rsNew;
    FInsertedRow = row.get();
    FRows.push_back(std::move(row));
    // Put at the end without regard to sort and filter, and made current.
    FView.push_back(FInsertedRow);
    SetCursor(int(FView.size()) - 1);
    FBuffer = FInsertedRow->Cur;
    FBufferModified = false;
    // Set before the steps below because SetFieldData refuses writes outside edit and insert.
    FState = TDataSetState::dsInsert;
    {
        // A failed new-record step leaves no half-made row behind.
        TOnFailure cancel([this] { Cancel(); });
        if (OnNewRecord)
            OnNewRecord(*this);
        const QScopedValueRollback internal(FInternalWrite, true);
        // Runs after OnNewRecord, so a generated key replaces one the handler has set. A key field
        // name that matches no field is passed over.
        if (AutoGenKey)
            if (TField *k = FindField(KeyFieldName))
                k->SetData(QString::fromLatin1(GetNextRecordKey()));
        for (const auto &f : FFields)
            if (f->TakesDefault() && f->FieldKind == TFieldKind::fkData)
                f->AssignDefaultValue();
        StampAudit(true);
        CalculateFields(FBuffer);
    }
    Changed();
}

void TMyADODataSet::StampAudit(bool inserting)
{
    static const QString kDeptID = QStringLiteral("SYS_DeptID"), kNodeID = QStringLiteral("SYS_NodeID"),
                         kCreateID = QStringLiteral("SYS_CreateID"),
                         kModifyID = QStringLiteral("SYS_ModifyID"),
                         kCreateTime = QStringLiteral("SYS_CreateTime"),
                         kModifyTime = QStringLiteral("SYS_ModifyTime");
    const QScopedValueRollback internal(FInternalWrite, true);
    const TMyDBRuntimeProperty &id = DBRuntimeProperty();
    // On an edited record the department, node and creator are filled only where they are still
    // empty, while the modifier is written at every post. A blank identity is stored as null, not
    // as empty text.
    auto setText = [this, inserting](const QString &name, const QString &v, bool always) {
        if (TField *f = FindField(name))
            if (always || inserting || f->IsNull())
                f->SetData(v.trimmed().isEmpty() ? QVariant() : QVariant(v));
    };
    setText(kDeptID, id.DeptID, false);
    setText(kNodeID, id.NodeID, false);
    setText(kCreateID, id.UserID, false);
    setText(kModifyID, id.UserID, true);
    TField *created = FindField(kCreateTime);
    TField *modified = FindField(kModifyTime);
    if (!created && !modified)
        return;
    // Read once, so that a new record carries the same creation and modification time.
    const QDateTime now = FConn ? FConn->GetCurrTime() : QDateTime::currentDateTime();
    if (created) {
        // A stored value this layer cannot read is kept, not replaced.
        const TRow *row = inserting ? nullptr : CurrentRow();
        const bool unreadable = row && size_t(created->Index()) < row->Unreadable.size() &&
                                row->Unreadable[size_t(created->Index())];
        if (inserting || (created->IsNull() && !unreadable))
            created->SetData(now);
    }
    if (modified)
        modified->SetData(now);
}

void TMyADODataSet::RunPostChecks()
{
    // Calculated fields are the data set's own: nothing to check.
    for (const auto &f : FFields)
        if (f->FieldKind == TFieldKind::fkData && f->HasAllowEmpty() && !f->AllowEmpty && f->IsNull())
            DatabaseError(FillPlaceholders(DBText(DB_InputFieldValue), {f->DisplayName()}));
    for (const auto &f : FFields) {
        if (!f->CheckedBeforePost() || f->FieldKind != TFieldKind::fkData)
            continue;
        QVariant v = f->Value();
        f->CheckField(v);
        // An empty number goes into the sign rule as 0.0, so a rule that refuses zero refuses an
        // empty field too.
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
    // Has to run while the record is still in edit, when Text() gives the buffer's values to set
    // against FOldValues. A changed field gives a line such as "City: Rome ==> Oslo"; an edit that
    // changed no logged field adds nothing.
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
    // The controls write what the operator typed; a refused text stops here.
    FNotifier->RunUpdateRecordHooks();
    // Looked at again because a hook may itself have posted or cancelled the record, and then
    // nothing is left to do.
    if (FState != TDataSetState::dsEdit && FState != TDataSetState::dsInsert)
        return;
    const bool inserting = FState == TDataSetState::dsInsert;
    RunPostChecks();
    // Stamped after the checks, so a refused post does not touch the audit fields, and before
    // BeforePost, whose handler sees the stamps and has the last word on the values.
    StampAudit(inserting);
    if (BeforePost)
        BeforePost(*this);
    TRow *row = inserting ? FInsertedRow : CurrentRow();
    // When this is false the change stays in the row store, with Status telling that it is still
    // to be written.
    const bool immediate = !FInMemory && FConn && LockType == TLockType::ltOptimistic;
    if (immediate) {
        QVariant version;
        try {
            version = WriteNow(*row, FBuffer, inserting ? rsNew : rsModified);
        } catch (const EDbRowChanged &e) {
            // The record stays in edit, now on the row as stored.
            RaiseRowsChanged(e, {row}, WriteKeyFields());
        }
        // The write gave the row a new version. It goes into the buffer so that the next write of
        // this row starts from what the database holds now, not from the version read earlier.
        if (version.isValid())
            if (TField *t = FindField(kRowVersionColumn))
                FBuffer[size_t(t->Index())] = t->Normalize(version);
    }
    // The log comes after the checks so that a refused post leaves none.
    LogChange(!inserting);
    // Must come before Cur takes the buffer, since the values from before this post are gone after
    // that.
    if (!immediate)
        row->KeepOrig();
    row->Cur = FBuffer;
    // A row just written matches the database. One kept for later is marked modified, unless it
    // was added here and never written: it stays new however often it is edited.
    if (immediate) {
        row->OrigIsCur();
        row->Status = rsUnmodified;
    } else if (!inserting && !(row->Status & rsNew)) {
        row->Status |= rsModified;
    }
    FInsertedRow = nullptr;
    FState = TDataSetState::dsBrowse;
    FBufferModified = false;
    // Unfiltered, the posted row stays where it stands (the current one), so
    // a run of posts does not re-choose every row each time.
    if (ViewFilters())
        RebuildView(row);
    else
        SetCursor(FCursor);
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
        // The view lets go of the row before the store, which owns it, frees it. The pointer is
        // only compared after that. SetCursor then brings the position back into range.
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
    // Deleting a record that is still being inserted only discards it; an edit is dropped first
    // and the stored row is then deleted.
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
    // A row added here and not yet written has no counterpart in the database, so no statement is
    // sent for it.
    if (immediate && !(row->Status & rsNew)) {
        try {
            WriteNow(*row, row->Cur, rsDeleted);
        } catch (const EDbRowChanged &e) {
            RaiseRowsChanged(e, {row}, WriteKeyFields());
        }
    }
    const int at = FCursor;
    // A row that is gone from the database, or was never in it, leaves the store. Any other is
    // kept with the mark rsDeleted for the later write; RowVisible hides it.
    if (immediate || (row->Status & rsNew)) {
        FRows.erase(
            std::remove_if(FRows.begin(), FRows.end(), [row](const auto &r) { return r.get() == row; }),
            FRows.end());
    } else {
        row->Status = rsDeleted;
    }
    // The rebuild puts the cursor on the first row, so it is set back to the old place. After
    // deleting position 2 of 5 the row that followed is current; after deleting position 4 it is
    // the new last one, position 3.
    RebuildView();
    SetCursor(at);
    if (AfterDelete)
        AfterDelete(*this);
    if (RecordLog) {
        QString block = DBText(DB_DelRecord);
        // The texts come from CaptureOldValues, as the deleted row can no longer be read through
        // its fields.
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
    // Counts over the store, so deleted and filtered rows are included; the record being inserted
    // counts only once it is posted.
    return int(std::count_if(FRows.begin(), FRows.end(), [this](const auto &r) {
        return r->Status != rsUnmodified && r.get() != FInsertedRow;
    }));
}

// ---- filter -----------------------------------------------------------------

void TMyADODataSet::ReapplyFilter()
{
    CheckBrowse();
    // CurrentRow is asked only after CheckBrowse, because posting may already have rebuilt the
    // view and moved the cursor.
    RebuildView(CurrentRow());
    Changed();
}

void TMyADODataSet::SetFilter(const QString &expr)
{
    // Parsed before anything is changed: an expression that is refused leaves the former filter in
    // force. The result refers to fields by position, so the fields it names must exist by now.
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
    const TField *t = FindField(kRowVersionColumn);
    if (!t)
        return {};
    const QVariant v = t->Value();
    if (v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return BytesToHex(v.toByteArray());
    // A numeric version is written as eight bytes, the upper 32 bits first: 4294967297 splits into
    // the halves 1 and 1. A version held as bytes is turned to hex as it is.
    const quint64 n = quint64(v.toLongLong());
    return BytesToHex(IntToBytes(quint32(n >> 32), 4) + IntToBytes(quint32(n), 4));
}

// ---- copying a record -------------------------------------------------------

void CopyDataSetFields(TMyADODataSet &source, TMyADODataSet &dest, const QString &exceptFields,
                       const QString &keepEventFields)
{
    // A destination already in edit is left so, neither posted nor cancelled, for the caller to
    // finish. Otherwise the copy opens the edit and posts it; on an empty destination Edit begins
    // a new record.
    const bool opened = dest.State() != TDataSetState::dsEdit && dest.State() != TDataSetState::dsInsert;
    if (opened)
        dest.Edit();
    // An edit this copy opened is not left half done.
    TOnFailure cancel([&] {
        if (opened)
            dest.Cancel();
    });
    for (int i = 0; i < dest.FieldCount(); ++i) {
        TField *f = dest.Fields(i);
        // exceptFields needs a comma before and after every name, as in ",UserID,DeptID,"; without
        // the outer ones the first and last name would not be found. keepEventFields has each name
        // in brackets, "[UserID][DeptID]".
        if (exceptFields.contains(QLatin1Char(',') + f->FieldName + QLatin1Char(','), Qt::CaseInsensitive) ||
            f->FieldKind != TFieldKind::fkData)
            continue;
        TField *s = source.FindField(f->FieldName);
        // A field the source lacks keeps its value in dest. The row version is not carried over,
        // because it belongs to the source's own row.
        if (!s || s->FieldKind == TFieldKind::fkCalculated ||
            s->FieldName.compare(kRowVersionColumn, Qt::CaseInsensitive) == 0)
            continue;
        // Puts the field's handler back at the end of each round, also when SetValue throws.
        // Fields not named in keepEventFields are set with their handler silenced.
        const QScopedValueRollback events(f->OnChange);
        if (!keepEventFields.contains(QLatin1Char('[') + f->FieldName + QLatin1Char(']'),
                                      Qt::CaseInsensitive))
            f->OnChange = nullptr;
        f->SetValue(s->Value());
    }
    if (opened)
        dest.Post();
}
