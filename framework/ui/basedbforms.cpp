/*
 * Runs two kinds of database window over a batch-updated data set: a one-record editor and a grid
 * edited in place. In the editor the call state decides how the query opens, OK posts the record,
 * and SaveData applies it in a transaction, with a snapshot to refill the record if that fails. In
 * the grid window the data set leads: its changes come through the model's signal, which sets the
 * buttons and moves the grid to the current record. The query must have its parameters, and in the
 * editor its call state, before it is opened.
 */
#include "basedbforms.h"

#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "scopeguard.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace {
QPushButton *FormButton(QWidget *parent, const QString &name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(81, 32);
    b->setAutoDefault(false);
    return b;
}

bool Editing(const TMyADODataSet &ds)
{
    return ds.State() == TDataSetState::dsEdit || ds.State() == TDataSetState::dsInsert;
}
}  // namespace

TMyADOConnection *FormConnection(TMyADOConnection *db)
{
    if (db)
        return db;
    // Without an application object the result is null, and the form's query is then built without
    // a connection.
    TMyApplication *app = TMyApplication::Instance();
    return app ? &app->MainDB : nullptr;
}

// ---- TBaseDBForm ----------------------------------------------------------------

struct TBaseDBForm::TSaveSnapshot {
    // Values are kept by field index, so they fit only a data set with the same field order, as
    // when the same query is opened again. Valid stays false when there was no current record to
    // copy.
    QList<QPair<int, QVariant>> Values;  // field index, value
    bool WasNew = false;
    bool Valid = false;
};

TBaseDBForm::TBaseDBForm(QWidget *owner, TMyADOConnection *db)
    : TBaseForm(owner), MQuery(std::make_unique<TMyADODataSet>(FormConnection(db)))
{
    resize(width(), 386);
    MPager = new QTabWidget(BKPanel);
    MPager->setObjectName(QStringLiteral("MPager"));
    MPage1 = new QWidget;
    MPage1->setObjectName(QStringLiteral("MPage1"));
    MPager->addTab(MPage1, QString());
    Btn_OK = FormButton(BKPanel, QStringLiteral("Btn_OK"));
    Btn_Cancel = FormButton(BKPanel, QStringLiteral("Btn_Cancel"));
    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(MPager, 1);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(Btn_OK);
    h->addWidget(Btn_Cancel);
    v->addLayout(h);

    // With batch locking a Post stays in the data set's cache until ApplyUpdates; PendingCount()
    // counts such rows, and the save and cancel paths depend on that.
    MQuery->LockType = TLockType::ltBatchOptimistic;
    MQuery->CommandTimeout = 600;
    MQuery->AutoGenKey = false;
    MQuery->ApplyType = TMyDatasetApplyType::atTable;
    MQuery->RecordLog = false;
    // The hooks go through lambdas to virtual methods, so a derived window changes the behaviour
    // by overriding them and need not replace the hooks. An override should call the inherited
    // method to keep what it does.
    MQuery->BeforeEdit = [this](TMyADODataSet &) { MQueryBeforeEdit(); };
    MQuery->BeforePost = [this](TMyADODataSet &) { MQueryBeforePost(); };

    Connect(Btn_OK, &QPushButton::clicked, this, [this] { Btn_OKClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
    // During construction this virtual call reaches only this class's version, not an override in
    // a derived window.
    ApplyLanguage();
}

TBaseDBForm::~TBaseDBForm() = default;

void TBaseDBForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Btn_OK->setText(APP_Btn_OK);
    // The label follows the same rule as InitData and MQueryBeforeEdit, so a language change does
    // not turn Close into Cancel on a browsed record or the other way round.
    Btn_Cancel->setText(FCallState == QLatin1String("Browse") && Btn_OK->isHidden() ? APP_Btn_Close
                                                                                    : APP_Btn_Cancel);
}

bool TBaseDBForm::SetParam(const QString &name, const QVariant &value)
{
    int at = -1;
    // The search ends at the first match, ignoring case. With the names {"Kind", "RecID"} and no
    // values yet, setting "recid" gives at = 1; the list then grows to two nulls and the second is
    // replaced.
    for (int i = 0; i < MQueryParamNames.size() && at < 0; ++i)
        if (MQueryParamNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            at = i;
    if (at < 0)
        return false;
    // Values are matched to the query by position, so the list is filled up with nulls first;
    // parameters can then be set in any order.
    while (MQuery->Params.size() < MQueryParamNames.size())
        MQuery->Params << QVariant();
    MQuery->Params[at] = value;
    return true;
}

void TBaseDBForm::SetRecID(const QString &v)
{
    // DatabaseError throws, so FRecID changes only when the query really takes the parameter.
    if (!SetParam(QStringLiteral("RecID"), v))
        DatabaseError(QStringLiteral("Parameter 'RecID' not found"));
    FRecID = v;
}

void TBaseDBForm::InitData()
{
    TBaseForm::InitData();
    // A query that is already open is left as it is; the call state below is not applied to it
    // either.
    if (MQuery->Active())
        return;
    // A parameter nobody has set goes to the query as null, so the number of values still matches
    // the names.
    while (MQuery->Params.size() < MQueryParamNames.size())
        MQuery->Params << QVariant();
    MQuery->Open();
    if (FCallState == QLatin1String("Edit")) {
        MQuery->Edit();
    } else if (FCallState == QLatin1String("Insert")) {
        MQuery->Insert();
    } else if (FCallState == QLatin1String("Browse")) {
        Btn_OK->hide();
        Btn_Cancel->setText(APP_Btn_Close);
    }
}

void TBaseDBForm::MQueryBeforeEdit()
{
    // Starting an edit on a browsed record turns the window into an editor: OK comes back, Close
    // becomes Cancel and the call state becomes "Edit". Without AutoApply "True" the window keeps
    // its look and state.
    if (FAutoApply != QLatin1String("True"))
        return;
    Btn_OK->show();
    Btn_Cancel->setText(APP_Btn_Cancel);
    if (FCallState == QLatin1String("Browse"))
        FCallState = QStringLiteral("Edit");
}

void TBaseDBForm::MQueryBeforePost()
{
    // Before a new record is posted, its key becomes the RecID parameter. RestoreAfterFailedSave
    // can then reopen the query on this record and not on the value the window was opened with. A
    // query without that parameter is left alone, as the result of SetParam is ignored.
    if (FCallState != QLatin1String("Insert") || MQuery->KeyFieldName.isEmpty())
        return;
    if (TField *key = MQuery->FindField(MQuery->KeyFieldName))
        SetParam(QStringLiteral("RecID"), key->AsString());
}

void TBaseDBForm::Btn_OKClick()
{
    // The key goes into the result after Post and before the save, so the caller finds it even
    // with AutoApply off, when the posted record stays in the cache for the caller to store.
    if (MQuery->Active() && Editing(*MQuery)) {
        MQuery->Post();
        if (!MQuery->KeyFieldName.isEmpty())
            SetResultParams(MQuery->FieldByName(MQuery->KeyFieldName)->AsString());
        if (FAutoApply == QLatin1String("True")) {
            TWaitCursor wait;
            SaveData();
        }
    } else if (MQuery->Active() && MQuery->PendingCount() > 0 && FAutoApply == QLatin1String("True")) {
        // Posted earlier and not yet stored (a save that failed).
        TWaitCursor wait;
        SaveData();
    }
    // An exception from Post or SaveData skips this line, so the window stays open and OK can be
    // pressed again; the branch above then picks up a record that is posted but not stored.
    done(1);
}

// Derived windows add their own writes in BeforeApply and AfterApply. Both run in the same
// transaction as the record, so an exception from either one undoes the whole save.
void TBaseDBForm::DoSave()
{
    BeforeApply();
    MQuery->ApplyUpdates();
    AfterApply();
}

void TBaseDBForm::SaveData()
{
    TMyADOConnection *conn = MQuery->Connection();
    // Inside a transaction that is already open, this method neither commits nor rolls back and
    // takes no snapshot; whoever began it decides the outcome.
    if (conn->InTransaction()) {
        DoSave();
        return;
    }
    // The copy is taken before DoSave, because applying the updates can clear the new-record mark
    // and the pending state that the restore needs to know about.
    TSaveSnapshot snap;
    if (MQuery->RecNo() > 0) {
        snap.Valid = true;
        snap.WasNew = (MQuery->RecordStatus() & rsNew) != 0;
        for (int i = 0; i < MQuery->FieldCount(); ++i) {
            TField *f = MQuery->Fields(i);
            // This column is left out so that a record read again after a failure keeps the value
            // just read, not the one from before the save.
            if (f->FieldName.compare(QLatin1String("SYS_TSP"), Qt::CaseInsensitive) != 0)
                snap.Values << qMakePair(i, f->Value());
        }
    }
    // After the rollback (declared before the transaction); the save's own
    // error is the one the operator sees.
    TOnFailure restore([&] { RestoreAfterFailedSave(snap); });
    TDbTransaction trans(*conn);
    DoSave();
    trans.Commit();
}

// After a rollback the record goes back into edit with the operator's
// values. When the write itself failed, the data set still holds the
// change; when a later step failed, the data set already counts it as
// stored, so the record is read again and the values put back on it.
void TBaseDBForm::RestoreAfterFailedSave(const TSaveSnapshot &snap)
{
    // With changes still pending, the operator's values are in the data set and Edit is enough.
    // Without a snapshot there is nothing to put back, so only the edit state is restored, and
    // only if there is a current record.
    if (MQuery->PendingCount() > 0 || !snap.Valid) {
        if (MQuery->RecNo() > 0)
            MQuery->Edit();
        return;
    }
    MQuery->Close();
    MQuery->Open();
    // The rollback also removed a row that was new, so it has to be inserted again. An empty
    // result means there is no row to edit, and the values go into a new one as well.
    if (snap.WasNew || MQuery->IsEmpty())
        MQuery->Insert();
    else
        MQuery->Edit();
    // Fields that cannot be modified are passed over and keep what the reopened or newly inserted
    // record gives them.
    for (const auto &[index, value] : snap.Values)
        if (MQuery->Fields(index)->CanModify())
            MQuery->SetFieldData(MQuery->Fields(index), value);
}

void TBaseDBForm::Btn_CancelClick()
{
    // Two things count as unsaved: a record changed but not posted, and one posted whose save
    // failed. An untouched record in edit closes without a question, and so does any record when
    // AutoApply is not "True", because the later tests are skipped.
    const bool pending =
        MQuery->Active() && ((Editing(*MQuery) && MQuery->Modified()) || MQuery->PendingCount() > 0);
    if (!pending || FAutoApply != QLatin1String("True") || ShowConfirm(APP_ConfirmDataModifyExit))
        done(2);
}

void TBaseDBForm::reject()
{
    Btn_CancelClick();
}

void TBaseDBForm::keyPressEvent(QKeyEvent *e)
{
    // Only Shift, Ctrl and Alt turn F10 into another key; other modifier flags do not matter.
    if (e->key() == Qt::Key_F10 &&
        (e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) == 0) {
        // Only where OK is offered: a browsed record does not close with OK.
        if (Btn_OK->isEnabled() && !Btn_OK->isHidden())
            Btn_OK->click();
        // The key is used up even when OK is hidden or disabled, so the base window does not act
        // on it.
        e->accept();
        return;
    }
    TBaseForm::keyPressEvent(e);
}

// ---- TBaseDBListForm ------------------------------------------------------------

TBaseDBListForm::TBaseDBListForm(QWidget *owner, TMyADOConnection *db)
    : TBaseForm(owner), MQuery(std::make_unique<TMyADODataSet>(FormConnection(db)))
{
    resize(645, 378);
    MQuery->LockType = TLockType::ltBatchOptimistic;
    MQuery->CommandTimeout = 600;
    MQuery->AutoGenKey = true;
    MQuery->ApplyType = TMyDatasetApplyType::atTable;
    MQuery->RecordLog = false;

    MPager = new QTabWidget(BKPanel);
    MPager->setObjectName(QStringLiteral("MPager"));
    MPager->tabBar()->hide();
    MPage1 = new QWidget;
    MPage1->setObjectName(QStringLiteral("MPage1"));
    MPager->addTab(MPage1, QString());
    MGrid = new QTableView(MPage1);
    MGrid->setObjectName(QStringLiteral("MGrid"));
    MGridModel = new TDataSetTableModel(MQuery.get(), this, true);
    MGrid->setModel(MGridModel);
    MGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    MGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    MGrid->setTabKeyNavigation(true);
    auto *pv = new QVBoxLayout(MPage1);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->addWidget(MGrid);

    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(MPager, 1);
    auto *h = new QHBoxLayout;
    ButtonRow = h;
    Btn_Add = FormButton(BKPanel, QStringLiteral("Btn_Add"));
    Btn_Edit = FormButton(BKPanel, QStringLiteral("Btn_Edit"));
    Btn_Delete = FormButton(BKPanel, QStringLiteral("Btn_Delete"));
    Btn_Save = FormButton(BKPanel, QStringLiteral("Btn_Save"));
    Btn_Cancel = FormButton(BKPanel, QStringLiteral("Btn_Cancel"));
    Btn_Refresh = FormButton(BKPanel, QStringLiteral("Btn_Refresh"));
    Btn_Close = FormButton(BKPanel, QStringLiteral("Btn_Close"));
    for (QPushButton *b : {Btn_Add, Btn_Edit, Btn_Delete, Btn_Save, Btn_Cancel, Btn_Refresh, Btn_Close})
        h->addWidget(b);
    h->addStretch();
    v->addLayout(h);

    Connect(Btn_Add, &QPushButton::clicked, this, [this] { Btn_AddClick(); });
    Connect(Btn_Edit, &QPushButton::clicked, this, [this] { Btn_EditClick(); });
    Connect(Btn_Delete, &QPushButton::clicked, this, [this] { Btn_DeleteClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { Btn_CancelClick(); });
    Connect(Btn_Refresh, &QPushButton::clicked, this, [this] { Btn_RefreshClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { Btn_CloseClick(); });
    // This handler is where the window catches up with the data set. Outside edit the cell editor
    // is closed without committing, since a save has already taken its text and a cancel must not
    // bring it back.
    Connect(MGridModel, &TDataSetTableModel::DataSetChanged, this, [this] {
        // A row saved or cancelled leaves no cell editor open on it.
        if (!MQuery->Active() || !Editing(*MQuery))
            EndGridEdit(false);
        UpdateButtons();
        SyncGridRow();
    });
    Connect(MGrid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex &cur) {
                // Grid rows count from 0 and records from 1, so row 4 is record 5. The equality
                // test also stops the circle in which SyncGridRow moves the grid and thereby
                // raises this signal again.
                if (!cur.isValid() || !MQuery->Active() || MQuery->RecNo() == cur.row() + 1)
                    return;
                if (MQuery->State() == TDataSetState::dsBrowse) {
                    MQuery->SetRecNo(cur.row() + 1);
                    return;
                }
                // The row in edit keeps the grid until it is saved or
                // cancelled: back to it once the view has finished moving.
                QMetaObject::invokeMethod(this, GuardedSlot([this] { SyncGridRow(); }), Qt::QueuedConnection);
            });
    ApplyLanguage();
    UpdateButtons();
}

TBaseDBListForm::~TBaseDBListForm()
{
    // The model is a child of this window and would otherwise be deleted by the QObject
    // destructor, after the MQuery member is gone. Deleting it here lets it go while its data set
    // still exists.
    delete MGridModel;
    MGridModel = nullptr;
}

void TBaseDBListForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    Btn_Add->setText(APP_Btn_Add);
    Btn_Edit->setText(APP_Btn_Edit);
    Btn_Delete->setText(APP_Btn_Delete);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Refresh->setText(APP_Btn_Refresh);
    Btn_Cancel->setText(APP_Btn_Cancel);
    Btn_Close->setText(APP_Btn_Close);
}

QPushButton *TBaseDBListForm::AddButton(const QString &objectName, const QString &text)
{
    QPushButton *b = FormButton(BKPanel, objectName);
    b->setText(text);
    // Each new button lands directly before Close, so buttons appear in the order in which they
    // were added.
    ButtonRow->insertWidget(ButtonRow->indexOf(Btn_Close), b);
    return b;
}

void TBaseDBListForm::reject()
{
    if (MQuery->Active() && Editing(*MQuery)) {
        Btn_CancelClick();
        return;
    }
    QDialog::reject();
}

void TBaseDBListForm::SyncGridRow()
{
    if (!MQuery->Active() || MQuery->RecNo() <= 0)
        return;
    const int row = MQuery->RecNo() - 1;
    // The current index moves only when the row differs, which keeps the operator's column. With
    // no current cell the column is -1, and qMax makes it 0.
    if (MGrid->currentIndex().row() != row)
        MGrid->setCurrentIndex(MGridModel->index(row, qMax(0, MGrid->currentIndex().column())));
}

// On an open but empty data set only Add and Refresh are enabled; during a row edit only Save and
// Cancel; on a closed data set none of these six.
void TBaseDBListForm::UpdateButtons()
{
    const bool active = MQuery->Active();
    const bool editing = active && Editing(*MQuery);
    Btn_Add->setEnabled(active && !editing);
    Btn_Refresh->setEnabled(active && !editing);
    Btn_Edit->setEnabled(active && !editing && MQuery->RecordCount() > 0);
    Btn_Delete->setEnabled(active && !editing && MQuery->RecordCount() > 0);
    Btn_Save->setEnabled(editing);
    Btn_Cancel->setEnabled(editing);
}

void TBaseDBListForm::Init()
{
    // The constructor opens nothing, so a derived window sets up its query first and then calls
    // this. The model is reloaded after the open so that it shows the rows just read.
    MQuery->Open();
    MGridModel->Reload();
    UpdateButtons();
}

void TBaseDBListForm::EditGridRow(int column)
{
    // The row in edit takes what the operator types next: its cell is open
    // in the grid, not left to a double-click.
    SyncGridRow();
    const int row = MQuery->RecNo() - 1;
    if (row < 0 || row >= MGridModel->rowCount())
        return;
    // The search goes right from the wanted column, or from 0 when there is none (-1), to the
    // first editable cell. With columns 0 and 3 editable, a start at 1 opens column 3. If none
    // follows, the row stays in edit without an open cell.
    int c = std::max(0, column);
    while (c < MGridModel->columnCount() &&
           !(MGridModel->flags(MGridModel->index(row, c)) & Qt::ItemIsEditable))
        ++c;
    if (c >= MGridModel->columnCount())
        return;
    const QModelIndex cell = MGridModel->index(row, c);
    MGrid->setFocus();
    MGrid->setCurrentIndex(cell);
    MGrid->edit(cell);
}

void TBaseDBListForm::EndGridEdit(bool commit)
{
    // For a cell being edited, indexWidget() returns its editor; null means no cell is open and
    // there is nothing to end.
    QWidget *editor = MGrid->indexWidget(MGrid->currentIndex());
    if (!editor)
        return;
    // What is typed in the open cell counts for a save made without
    // leaving the cell first.
    if (commit)
        QMetaObject::invokeMethod(MGrid, "commitData", Qt::DirectConnection, Q_ARG(QWidget *, editor));
    // commitData and closeEditor are protected slots of the view, so they are called by name. The
    // direct connection makes each finish before this method returns, and a Post that follows sees
    // the typed text.
    QMetaObject::invokeMethod(MGrid, "closeEditor", Qt::DirectConnection, Q_ARG(QWidget *, editor),
                              Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
}

void TBaseDBListForm::Btn_AddClick()
{
    MQuery->Last();
    MQuery->Insert();
    EditGridRow(0);
}

void TBaseDBListForm::Btn_EditClick()
{
    MQuery->Edit();
    EditGridRow(MGrid->currentIndex().column());
}

void TBaseDBListForm::Btn_DeleteClick()
{
    if (ShowConfirm(APP_ConfirmRecordDelete))
        MQuery->Delete();
}

void TBaseDBListForm::Btn_SaveClick()
{
    // The open cell must be committed before Post; otherwise its text would be missing from the
    // posted record.
    EndGridEdit(true);
    MQuery->Post();
}

void TBaseDBListForm::Btn_CancelClick()
{
    // The editor is not closed here: the DataSetChanged handler does that, without committing,
    // once the row is out of edit.
    MQuery->Cancel();
}

void TBaseDBListForm::Btn_RefreshClick()
{
    MQuery->Requery();
}

void TBaseDBListForm::Btn_CloseClick()
{
    // Close keeps a row in edit by posting it, whereas Escape cancels it. If Post throws, done()
    // is not reached and the window stays open on that row.
    if (MQuery->Active() && Editing(*MQuery)) {
        EndGridEdit(true);
        MQuery->Post();
    }
    done(1);
}
