/*
 * Lets the operator edit the rows of DW_CardType in a grid over one data set, MQuery. The
 * constructor hangs the rules on the data set's events: a post or delete is checked first, may be
 * aborted there, and is written to the database straight afterwards by Store. SetUpFields runs
 * after each open and again on a language change, because the captions live on the opened data
 * set's fields.
 */
#include "dwcuscardtypeform.h"

#include "gridcolumns.h"
#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwservices.h"

#include <QHeaderView>
#include <QTableView>

TDW_CusCardTypeForm::TDW_CusCardTypeForm(QWidget *owner, TMyADOConnection *db) : TBaseDBListForm(owner, db)
{
    setObjectName(QStringLiteral("TDW_CusCardTypeForm"));
    MQuery->SQL = QStringLiteral("SELECT TypeID, TypeNo, TypeName, SYS_TSP FROM DW_CardType ORDER BY TypeNo");
    MQuery->KeyFieldName = QStringLiteral("TypeID");
    MQuery->UpdateTable = QStringLiteral("DW_CardType");
    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    // The texts are checked trimmed, so "A1 " is looked up as "A1". The row's own TypeID goes
    // along so that an edited row can be told from a duplicate.
    MQuery->BeforePost = [](TMyADODataSet &ds) {
        const QString id = ds.FieldByName(QStringLiteral("TypeID"))->AsString();
        const QString no = ds.FieldByName(QStringLiteral("TypeNo"))->AsString().trimmed();
        const QString name = ds.FieldByName(QStringLiteral("TypeName"))->AsString().trimmed();
        if (DWBiz().CheckCusCardTypeNoExists(no, id))
            ShowErrorAndAbort(APP_DW_Error_CusCardTypeNoExists);
        if (DWBiz().CheckCusCardTypeNameExists(name, id))
            ShowErrorAndAbort(APP_DW_Error_CusCardTypeNameExists);
    };
    MQuery->BeforeDelete = [](TMyADODataSet &ds) {
        if (DWBiz().CheckCusCardTypeUse(ds.FieldByName(QStringLiteral("TypeID"))->AsString()))
            ShowErrorAndAbort(APP_DW_Error_CusCardTypeUsed);
    };
    MQuery->AfterPost = [this](TMyADODataSet &) { Store(); };
    MQuery->AfterDelete = [this](TMyADODataSet &) { Store(); };
    MGridModel->SetColumns({QStringLiteral("TypeNo"), QStringLiteral("TypeName")});
    MGrid->horizontalHeader()->setStretchLastSection(true);
    ApplyLanguage();
}

void TDW_CusCardTypeForm::SetUpFields()
{
    TField *no = MQuery->FieldByName(QStringLiteral("TypeNo"));
    TField *name = MQuery->FieldByName(QStringLiteral("TypeName"));
    no->DisplayLabel = APP_DW_Field_CusCardTypeNo;
    name->DisplayLabel = APP_DW_Field_CusCardTypeName;
    no->Required = name->Required = true;
    no->Size = 10;
    name->Size = 100;
    for (const char *hidden : {"TypeID", "SYS_TSP"})
        MQuery->FieldByName(QLatin1String(hidden))->Visible = false;
}

// A posted or deleted row waits in the data set until ApplyUpdates writes it, and the write counts
// once Commit has run.
void TDW_CusCardTypeForm::Store()
{
    TDbTransaction trans(*MQuery->Connection());
    MQuery->ApplyUpdates();
    trans.Commit();
}

void TDW_CusCardTypeForm::Init()
{
    TBaseDBListForm::Init();
    FitGridColumns(MGrid);
}

void TDW_CusCardTypeForm::ApplyLanguage()
{
    TBaseDBListForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_CusCardTypeForm);
    // The fields can be relabelled once the data set is open; before that, AfterOpen will do it.
    if (MQuery->Active()) {
        SetUpFields();
        MGridModel->Reload();
    }
}
