#pragma once
// TMyADODataSet: the query data set of the whole suite. It reads a
// statement's rows into its own record store (each row with the values as
// read and its new/modified/deleted mark), creates a validated field per
// column, and writes posts to the database at once or, in batch mode, when
// ApplyUpdates runs: to the query's own table, or from a view back to its
// base table with the row-version check. It sorts, filters, finds and keeps
// bookmarks; with persistent fields and no query it is an in-memory table.

#include "dbconnection.h"
#include "dbfields.h"
#include "dbnotify.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };
enum class TLockType { ltOptimistic, ltBatchOptimistic };
enum class TMyDatasetApplyType { atTable, atView };
enum class TFilterGroup { fgNone, fgPendingRecords };

// Record status flags.
constexpr unsigned rsUnmodified = 0, rsNew = 1, rsModified = 2, rsDeleted = 4;

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

using TBookmark = qint64;  // 0: none

struct TFilterNode;
using TDataSetNotifyEvent = std::function<void(TMyADODataSet &)>;

// The audit identity of the process; nothing fills it, so the audit
// identity columns stay null.
struct TMyDBRuntimeProperty {
    QString UserID, DeptID, NodeID;
};
TMyDBRuntimeProperty &DBRuntimeProperty();

// Canonical spellings of column names: PostgreSQL gives them back in lower
// case, the suite's code names them in mixed case. Schema parts register the
// names of their DDL.
void RegisterCanonicalNames(const QString &text);

struct TFieldDef {
    QString Name;
    TFieldType DataType = TFieldType::ftUnknown;
    int Size = 0;
    bool Required = false;
    QString StorageType;  // the in-memory column type name
    int Attributes = 0;   // 0 for a required column, else nullable | may be null (0x60)
};

class TMyADODataSet {
public:
    explicit TMyADODataSet(TMyADOConnection *connection = nullptr);
    virtual ~TMyADODataSet();
    TMyADODataSet(const TMyADODataSet &) = delete;
    TMyADODataSet &operator=(const TMyADODataSet &) = delete;

    // ---- settings
    TMyADOConnection *Connection() const { return FConn; }
    void SetConnection(TMyADOConnection *c) { FConn = c; }
    QString SQL;
    TSqlParams Params;
    TLockType LockType = TLockType::ltOptimistic;
    int CommandTimeout = 600;
    bool AutoGenKey = false;
    QString KeyFieldName;
    QString BaseTable;
    TMyDatasetApplyType ApplyType = TMyDatasetApplyType::atTable;
    // Table that atTable writes go to; empty: the first table after FROM.
    QString UpdateTable;
    bool RecordLog = false;
    const QString &LogStr() const { return FLogStr; }
    const QString &Sort() const { return FSort; }
    void SetSort(const QString &sort);

    // ---- fields
    template <class F>
    F *AddField(const QString &name, int size = 0)
    {
        auto *f = new F();
        AddFieldObject(f, name, size);
        return f;
    }
    TField *AddField(TFieldType type, const QString &name, int size = 0);
    // A calculated field; it does not make the other fields persistent: a
    // data set whose fields come from its query keeps its calculated
    // fields after them at every opening.
    template <class F>
    F *AddCalcField(const QString &name, int size = 0)
    {
        auto *f = new F();
        AddCalcFieldObject(f, name, size);
        return f;
    }
    TField *AddCalcField(TFieldType type, const QString &name, int size = 0);
    int FieldCount() const { return int(FFields.size()); }
    TField *Fields(int i) const { return FFields.at(size_t(i)).get(); }
    // Names are found without regard to case; the names of a query's own
    // columns (plain ASCII) also as a C text, without making a string.
    TField *FindField(QStringView name) const;
    TField *FindField(const QString &name) const { return FindField(QStringView(name)); }
    TField *FindField(const char *name) const;
    TField *FieldByName(QStringView name) const;  // throws when missing
    TField *FieldByName(const QString &name) const { return FieldByName(QStringView(name)); }
    TField *FieldByName(const char *name) const;
    // A field's value by its name: the value and its text (AsString) in the
    // current record, or in a visible row without moving (empty for a row
    // out of range); a null value reads as a null variant and empty text.
    // A name the data set lacks throws EDatabaseError, as FieldByName does:
    // our code names the columns of its own queries, so a missing one is a
    // programming error or a schema mismatch, never an empty value. A column
    // that only some queries or an older schema have is probed with
    // FindField.
    QString FieldText(const QString &name) const;
    QString FieldText(const char *name) const;
    QVariant FieldValue(const QString &name) const;
    QVariant FieldValue(const char *name) const;
    QString RowText(int row, const QString &name) const;
    QVariant RowValue(int row, const QString &name) const;
    // The display label of each named field (throws for a missing one).
    struct TFieldLabel {
        const char *Field;
        const QString &Label;
    };
    void SetDisplayLabels(std::initializer_list<TFieldLabel> labels) const;
    const std::vector<TFieldDef> &FieldDefs() const { return FFieldDefs; }

    // ---- open and close
    void Open();
    // Reads the statement's rows once, first to last, without keeping them:
    // while `row` runs, the fields read the row in hand. The data set is
    // left open and empty. For lists made of many rows, which a kept copy
    // of every value would only slow down.
    void ReadEach(const std::function<void()> &row);
    void Close();
    bool Active() const { return FState != TDataSetState::dsInactive; }
    TDataSetState State() const { return FState; }
    void Requery();
    void CreateDataSet();  // in-memory, from the persistent fields
    bool ControlsDisabled() const { return FDisableCount > 0; }
    void DisableControls() { ++FDisableCount; }
    void EnableControls();

    // ---- navigation (over the visible rows)
    void First();
    void Last();
    void Next();
    void Prior();
    bool Bof() const { return FBof; }
    bool Eof() const { return FEof; }
    bool IsEmpty() const { return FView.empty(); }
    int RecordCount() const { return int(FView.size()); }
    int RecNo() const { return FCursor + 1; }  // 0 when empty
    void SetRecNo(int recNo);
    TBookmark GetBookmark() const;
    bool BookmarkValid(TBookmark b) const;
    void GotoBookmark(TBookmark b);
    bool Locate(const QString &keyFields, const QVariantList &values, unsigned options = 0);

    // ---- editing
    void Append();
    void Insert() { Append(); }
    void Edit();
    void Post();
    void Cancel();
    void Delete();
    bool Modified() const { return FBufferModified; }
    // A control holds a change for the edited record that it has not
    // written yet (the text of an editor).
    void MarkModified()
    {
        if (FState == TDataSetState::dsEdit || FState == TDataSetState::dsInsert)
            FBufferModified = true;
    }
    unsigned RecordStatus() const;  // of the current record
    int PendingCount() const;

    // ---- filter
    void SetFilter(const QString &expr);  // record-set filter expression
    const QString &Filter() const { return FFilterText; }
    void SetFiltered(bool on);
    bool Filtered() const { return FFiltered; }
    void SetFilterGroup(TFilterGroup group);
    TFilterGroup FilterGroup() const { return FFilterGroup; }
    std::function<bool(TMyADODataSet &)> OnFilterRecord;

    // ---- batch
    // A write refused because a row changed since it was read
    // (EDbRowChanged) leaves every pending change in the cache, and each
    // refused row takes the stored row as its values as read: a cancel then
    // shows the row as stored, and the next apply is checked against its
    // current version. The same holds for a refused immediate post or
    // delete.
    void ApplyUpdates();
    void CancelBatch();
    // Reads the rows whose key values (KeyFieldName) are among keys again
    // through the data set's own statement: a row without pending changes
    // shows what is stored; a pending row keeps the changes made to it and
    // takes the stored row as its values as read. A row the statement no
    // longer gives stays as it is. Posts a pending edit first.
    void RefreshRecords(const QStringList &keys);

    // ---- own operations
    bool UnderFindRecord(const QString &fieldName, const QVariant &value, const QString &keyField,
                         const QVariant &keyValue);
    bool UnderFindRecord2(const QString &fieldName, const QVariant &value, const QString &keyField,
                          qint64 keyValue)
    {
        return UnderFindRecord(fieldName, value, keyField, keyValue);
    }
    bool UnderFindRecord3(const QString &fieldName, const QVariant &value, const QString &filterStr,
                          const QString &keyField, const QVariant &keyValue);
    QString GetFieldValueDesc() const;
    QByteArray GetTimeStampStr() const;

    // ---- events
    TDataSetNotifyEvent OnNewRecord, BeforePost, AfterPost, BeforeEdit, BeforeDelete, AfterDelete, AfterOpen,
        AfterScroll, AfterCancel, BeforeInsert;
    // Sets the calculated fields of the row whose values the fields show
    // (only they can be written while it runs).
    TDataSetNotifyEvent OnCalcFields;
    bool Calculating() const { return FCalcValues != nullptr; }
    // The change notification and the update-record hooks of the controls.
    TDataSetNotifier *Notifier() const { return FNotifier.get(); }

    // ---- internal, for the fields
    QVariant GetFieldData(const TField *field) const;
    void SetFieldData(TField *field, const QVariant &value);
    // The value of a field in a visible row without moving (table models).
    QVariant RowValue(int row, int fieldIndex) const;
    // The field's display text (or edit text) in a visible row, without
    // moving; the edited row gives what is being edited.
    QString FieldTextAt(int row, const TField *field, bool displayText = true) const;

private:
    struct TRow {
        std::vector<QVariant> Cur;
        // The values as read (or as last written), for the writes and a
        // cancel. Most rows are never edited: they share Cur until their
        // values first change.
        const std::vector<QVariant> &Orig() const { return FOrigKept ? FOrig : Cur; }
        // Before Cur changes.
        void KeepOrig()
        {
            if (!FOrigKept) {
                FOrig = Cur;
                FOrigKept = true;
            }
        }
        // Cur is now what the database holds.
        void OrigIsCur()
        {
            std::vector<QVariant>().swap(FOrig);
            FOrigKept = false;
        }
        // The values as read are now these (Cur keeps its own).
        void SetOrig(std::vector<QVariant> values)
        {
            FOrig = std::move(values);
            FOrigKept = true;
        }
        // Cur back to the values as read.
        void RevertToOrig()
        {
            if (FOrigKept) {
                Cur = std::move(FOrig);
                OrigIsCur();
            }
        }
        // Fields whose stored value the layer could not read (held empty):
        // only an edit of that field itself writes it.
        std::vector<bool> Unreadable;
        unsigned Status = rsUnmodified;
        TBookmark Id = 0;

    private:
        std::vector<QVariant> FOrig;
        bool FOrigKept = false;
    };
    TMyADOConnection *FConn;
    std::unique_ptr<TDataSetNotifier> FNotifier;
    std::vector<std::unique_ptr<TField>> FFields;
    // Field positions by a case-blind hash of their names. Rebuilt when a
    // lookup finds it out of date (fields made anew, renamed); a hit is
    // always checked against the field's name.
    mutable QMultiHash<size_t, int> FFieldIndex;
    TField *IndexedField(size_t hash, const std::function<bool(const QString &)> &matches) const;
    bool FPersistentFields = false;
    std::vector<TFieldDef> FFieldDefs;
    std::vector<std::unique_ptr<TRow>> FRows;  // in sort order, deleted ones included
    std::vector<TRow *> FView;                 // visible rows
    int FCursor = -1;
    bool FBof = true, FEof = true;
    TDataSetState FState = TDataSetState::dsInactive;
    std::vector<QVariant> FBuffer;
    TRow *FInsertedRow = nullptr;  // the row of an insert until post or cancel
    bool FBufferModified = false;
    TBookmark FNextId = 1;
    QString FSort, FLogStr, FFilterText;
    bool FFiltered = false;
    TFilterGroup FFilterGroup = TFilterGroup::fgNone;
    std::shared_ptr<TFilterNode> FFilterExpr;
    std::vector<QString> FOldValues;
    int FDisableCount = 0;
    bool FInMemory = false;
    bool FInternalWrite = false;
    std::vector<int> FColumnOf;  // field -> result column, -1 for none
    // While set, the fields read (and calculated fields write) these values.
    std::vector<QVariant> *FCalcValues = nullptr;
    mutable const std::vector<QVariant> *FReadValues = nullptr;
    enum class TRowText { Value, Edit, Display };
    QString TextInRow(int row, const TField *field, TRowText kind) const;
    void AddCalcFieldObject(TField *f, const QString &name, int size);
    // Calculated fields leave the field list while fields from the query
    // are made anew, and come back after them.
    // A data field of a column, added after the others.
    void AddDataField(TFieldType type, const QString &name, int size);
    std::vector<std::unique_ptr<TField>> TakeCalcFields();
    void PutBackCalcFields(std::vector<std::unique_ptr<TField>> calc);
    bool HasCalcFields() const;
    void CalculateFields(std::vector<QVariant> &values);
    void Reload(bool opening, const std::function<void()> *each = nullptr);

    void AddFieldObject(TField *f, const QString &name, int size);
    void RebuildView(TRow *keep = nullptr);
    // After the filter changed: browse state checked, rows re-chosen around
    // the current one, listeners told.
    void ReapplyFilter();
    // Whether the view leaves out rows other than deleted ones.
    bool ViewFilters() const;
    bool RowVisible(TRow *row);
    void ApplySort();
    TRow *CurrentRow() const;
    void SetCursor(int index);
    void CheckActive() const;
    void CheckBrowse();
    void Changed(TField *f = nullptr);
    void Scrolled();
    void RunPostChecks();
    void StampAudit(bool inserting);
    void LogChange(bool editing);
    void CaptureOldValues();
    std::shared_ptr<TFilterNode> ParseFilter(const QString &expr) const;
    QString FilterToSQL(const TFilterNode &node, const QString &table, TSqlParams &params) const;
    bool ValuesEqual(const TField *f, const QVariant &a, const QVariant &b) const;

    // ---- writing to the database (dbdatasetwrite.cpp)
    // The table written to (by name, unchecked; empty when none is known),
    // and checked.
    QString WriteTableName() const;
    QString WriteTable() const;
    QStringList WriteKeyFields() const;
    struct TRowTarget;
    // One row to the table (insert, changed columns, or delete); returns
    // the row's new version (null for none).
    QVariant WriteRow(TRowTarget &target, const TRow &row, const std::vector<QVariant> &values,
                      unsigned status);
    // The immediate write of a post or delete; returns the row's new version.
    QVariant WriteNow(const TRow &row, const std::vector<QVariant> &values, unsigned status);
    void ClearMarksAfterApply(std::vector<std::pair<TRow *, QVariant>> &versions);
    void ViewAfterApply(TRow *current);
    std::vector<TRow *> PendingRows() const;
    void ApplyTable();
    // View write-back: the current row is found again afterwards.
    struct TApplyPosition {
        QString KeyText;
        TBookmark Mark = 0;
    };
    TApplyPosition RememberPosition() const;
    void RestorePosition(const TApplyPosition &pos, bool reread);
    // False when the row's version differs from the stored one; raises for
    // a missing base row.
    bool CheckBaseRow(const TRow &row, const QHash<QString, QVariant> &baseVersions, bool checkVersion) const;
    // RefreshRecords for rows of the cache, by their key as read; the row
    // being edited also brings its edit buffer onto the stored row.
    void RefreshRows(const std::vector<TRow *> &rows, const QStringList &keyFields);
    // After a refused write: the refused rows are read again (a failure of
    // that read only leaves a warning), then the refusal goes on.
    [[noreturn]] void RaiseRowsChanged(const EDbRowChanged &e, const std::vector<TRow *> &rows,
                                       const QStringList &keyFields);
    void WriteViewRow(TRowTarget &target, const TRow &row);
    void ApplyView();
    QVariant KeyOf(const TRow &row, bool original) const;
};

// The one way to suspend a data set's change notices around a piece of
// work (DisableControls in the constructor). Enable() resumes them and lets
// a listener's error pass; the destructor resumes them when Enable() did not
// run (the work failed), logging a listener's error so that the first one
// goes on. Move-only.
class TDisabledControls {
public:
    explicit TDisabledControls(TMyADODataSet &dataSet) : FDataSet(&dataSet) { dataSet.DisableControls(); }
    TDisabledControls(TDisabledControls &&other) noexcept : FDataSet(other.FDataSet)
    {
        other.FDataSet = nullptr;
    }
    TDisabledControls &operator=(TDisabledControls &&) = delete;
    TDisabledControls(const TDisabledControls &) = delete;
    TDisabledControls &operator=(const TDisabledControls &) = delete;
    ~TDisabledControls();
    void Enable();

private:
    TMyADODataSet *FDataSet;
};

// Copies the current record of Source into the current record of Dest:
// every data field of Dest that Source has, except the names in
// ExceptFields (",A,B,") and the row version; change events stay off
// unless the name is in KeepEventFields ("[A][B]"). Posts when it had to
// open the edit; cancels that edit on failure.
void CopyDataSetFields(TMyADODataSet &source, TMyADODataSet &dest, const QString &exceptFields = {},
                       const QString &keepEventFields = {});
