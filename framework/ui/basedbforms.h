#pragma once
// The database window bases.
//
// TBaseDBForm: an editor for one record of MQuery, opened by the call
// parameters "CallState=Insert" or "CallState=Edit,RecID=<key>" (or
// "Browse"). OK posts the record, leaves its key in ResultParams and, with
// AutoApply "True", saves it in a transaction; a failed save is rolled back
// and the record is put back into edit with the operator's changes, so OK
// can be pressed again. F10 presses OK where OK is shown. Escape (and the
// window's close button) does what Cancel does: on a changed record it asks
// first and stays open on No.
//
// The query's "?" parameters are named by MQueryParamNames in order; the
// RecID property sets the one named "RecID".
//
// TBaseDBListForm: a grid of MQuery's rows edited in place, with Add, Edit,
// Delete, Save, Cancel, Refresh and Close buttons that follow the data
// set's state. The base never applies the cached rows: derived windows
// store them in their own handlers. AddButton puts a derived window's own
// buttons into the row (before Close); its UpdateButtons override sets
// them after calling the inherited one. While a row is in edit the grid
// stays on that row and the other rows take no input; Escape cancels the
// row edit as Cancel does, and closes the window only when no row is in
// edit.

#include "baseform.h"

#include <QStringList>
#include <QVariant>

#include <memory>

class QHBoxLayout;
class QPushButton;
class QTabWidget;
class QTableView;
class TDataSetTableModel;
class TMyADOConnection;
class TMyADODataSet;

// MainDB of the application module (db when given).
TMyADOConnection *FormConnection(TMyADOConnection *db);

class TBaseDBForm : public TBaseForm {
    Q_OBJECT
    Q_PROPERTY(QString CallState READ CallState WRITE SetCallState)
    Q_PROPERTY(QString RecID READ RecID WRITE SetRecID)
    Q_PROPERTY(QString AutoApply READ AutoApply WRITE SetAutoApply)

public:
    explicit TBaseDBForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    ~TBaseDBForm() override;

    QTabWidget *MPager = nullptr;
    QWidget *MPage1 = nullptr;
    QPushButton *Btn_OK = nullptr;
    QPushButton *Btn_Cancel = nullptr;
    std::unique_ptr<TMyADODataSet> MQuery;
    QStringList MQueryParamNames;

    QString CallState() const { return FCallState; }
    void SetCallState(const QString &v) { FCallState = v; }
    QString RecID() const { return FRecID; }
    // Throws EDatabaseError when the query has no parameter "RecID".
    void SetRecID(const QString &v);
    QString AutoApply() const { return FAutoApply; }
    void SetAutoApply(const QString &v) { FAutoApply = v; }
    // Sets a named parameter of MQuery; false when the name is not one.
    bool SetParam(const QString &name, const QVariant &value);

    void ApplyLanguage() override;
    virtual void SaveData();
    virtual void DoSave();
    virtual void BeforeApply() {}
    virtual void AfterApply() {}
    virtual void MQueryBeforeEdit();
    virtual void MQueryBeforePost();

    void Btn_OKClick();
    void Btn_CancelClick();
    void reject() override;

protected:
    void InitData() override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    struct TSaveSnapshot;
    void RestoreAfterFailedSave(const TSaveSnapshot &snap);
    QString FCallState;
    QString FRecID;
    QString FAutoApply = QStringLiteral("True");
};

class TBaseDBListForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TBaseDBListForm(QWidget *owner = nullptr, TMyADOConnection *db = nullptr);
    ~TBaseDBListForm() override;

    QTabWidget *MPager = nullptr;
    QWidget *MPage1 = nullptr;
    QTableView *MGrid = nullptr;
    TDataSetTableModel *MGridModel = nullptr;
    QPushButton *Btn_Add = nullptr, *Btn_Edit = nullptr, *Btn_Delete = nullptr, *Btn_Save = nullptr,
                *Btn_Cancel = nullptr, *Btn_Refresh = nullptr, *Btn_Close = nullptr;
    QHBoxLayout *ButtonRow = nullptr;
    std::unique_ptr<TMyADODataSet> MQuery;

    void ApplyLanguage() override;
    virtual void UpdateButtons();
    virtual void Init();
    // A button of the derived window in the row, 81 x 32 like the others,
    // placed before Close.
    QPushButton *AddButton(const QString &objectName, const QString &text = {});
    void reject() override;

    void Btn_AddClick();
    void Btn_EditClick();
    void Btn_DeleteClick();
    void Btn_SaveClick();
    void Btn_CancelClick();
    void Btn_RefreshClick();
    void Btn_CloseClick();

private:
    void SyncGridRow();
    void EditGridRow(int column);
    void EndGridEdit(bool commit);
};
