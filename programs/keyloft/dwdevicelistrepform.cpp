/*
 * Shows the controllers of DW_Device in a read-out grid and builds the printed report from the
 * same rows. The constructor prepares the statement, the calculated Online2 field, the hooks and
 * the grid columns, then runs the query once. SetUpFields gives the fields their titles and
 * display rules after the open and again on a language change. BuildReport walks the loaded rows
 * by index and makes one block per controller, without querying again.
 */
#include "dwdevicelistrepform.h"

#include "access_strings.h"
#include "datasetmodel.h"
#include "dbdataset.h"
#include "framework_strings.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {
// The grid's columns in order, with their titles.
struct TColumn {
    // Must name a column of the SELECT or the calculated Online2, because both the grid and
    // SetUpFields look it up by this name.
    const char *Field;
    // A reference, not a copy, so SetUpFields picks up the text as it is at that moment when the
    // language changes.
    const QString &Title;
};
const TColumn kColumns[] = {{"Online2", APP_DW_Field_Online},
                            {"DeviceNo", APP_DW_Field_DeviceNo},
                            {"DeviceName", APP_DW_Field_DeviceName},
                            {"IP", APP_DW_Field_DeviceIP},
                            {"Remark", APP_DW_Field_Remark},
                            {"SoftVersion", APP_DW_Field_SoftVersion},
                            {"HDVersion", APP_DW_Field_HDVersion},
                            {"CardCount_Valid", APP_DW_Field_ValidCardCount},
                            {"CardCount_UnSorted", APP_DW_Field_UnSortedCardCount},
                            {"CardCount_AddFromDS", APP_DW_Field_UnRegisterCardCount},
                            {"CardCount_CPTotal", APP_DW_Field_TotalCardOnPC},
                            {"CardCount_CPDownloaded", APP_DW_Field_DownloadedCardOnPC},
                            {"CardCount_CPUnDownloaded", APP_DW_Field_UnDownloadedCardOnPC},
                            {"EventCount_UpLoaded", APP_DW_Field_UpLoadedEvent},
                            {"EventCount_UnUpLoaded", APP_DW_Field_UnUpLoadedEvent}};
}  // namespace

// The empty QVariant is a third state beside true and false. For example 1 gives true, 2 gives
// false, and 3 gives an empty value, so an unclear probe is not shown as offline.
QVariant TDW_DeviceListRepForm::Online2Of(const QVariant &online)
{
    if (online.isNull())
        return {};
    switch (online.toInt()) {
    case 1:
        return true;
    case 2:
        return false;
    default:
        return {};
    }
}

TDW_DeviceListRepForm::TDW_DeviceListRepForm(QWidget *owner, TMyADOConnection *db)
    : TBaseQueryRepForm(owner, db)
{
    setObjectName(QStringLiteral("TDW_DeviceListRepForm"));
    resize(900, 480);
    // The statement has no conditions to fill in and is run by the constructor itself.
    Btn_Query->hide();

    Label_TotalCountPrompt = new QLabel(TopPanel);
    Label_TotalCountPrompt->setObjectName(QStringLiteral("Label_TotalCountPrompt"));
    Label_TotalCount = new QLabel(TopPanel);
    Label_TotalCount->setObjectName(QStringLiteral("Label_TotalCount"));
    Label_TotalCount->setMinimumWidth(40);
    TopLayout->insertWidget(0, Label_TotalCountPrompt);
    TopLayout->insertWidget(1, Label_TotalCount);

    // Every column but the secrets (password and opening codes).
    MQuery->SQL = QStringLiteral(
        "SELECT DeviceID, DeviceNo, DeviceName, IP, IntIP, DevAddr, DevType, MakeDate, SoftVersion, "
        "HDVersion, "
        "Model, Remark, PassRuleStr, PublicEntrance, EventCount_UpLoaded, EventCount_UnUpLoaded, "
        "CardCount_Optimized, CardCount_UnSorted, CardCount_AddFromDS, CardCount_Total, CardCount_Valid, "
        "CardCount_SP, CardCount_Black, CardCount_CPTotal, CardCount_CPDownloaded, CardCount_CPUnDownloaded, "
        "LockDelay, DeviceTimeDelay, UpStatu, Online FROM DW_Device ORDER BY IntIP, DeviceID");
    // Online2 is not in the SELECT; OnCalcFields works it out from Online. It has to exist before
    // RunQuery, since SetUpFields looks it up as soon as the query opens.
    MQuery->AddCalcField<TMyBooleanField>(QStringLiteral("Online2"));
    MQuery->OnCalcFields = [](TMyADODataSet &ds) {
        ds.FieldByName(QStringLiteral("Online2"))
            ->SetValue(Online2Of(ds.FieldByName(QStringLiteral("Online"))->Value()));
    };
    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    QStringList columns;
    for (const TColumn &c : kColumns)
        columns << QLatin1String(c.Field);
    MGridModel->SetColumns(columns);

    // Everything the open relies on (calculated field, hooks, columns) is set by now. The count
    // and the column widths need the loaded rows and so come after it.
    RunQuery();
    Label_TotalCount->setText(QString::number(MQuery->RecordCount()));
    MGrid->resizeColumnsToContents();
    ApplyLanguage();
}

void TDW_DeviceListRepForm::SetUpFields()
{
    for (const TColumn &c : kColumns)
        MQuery->FieldByName(QLatin1String(c.Field))->DisplayLabel = c.Title;
    // The cast is unchecked and holds because the constructor added Online2 as a TMyBooleanField;
    // change both together.
    auto *online = static_cast<TMyBooleanField *>(MQuery->FieldByName(QStringLiteral("Online2")));
    online->CustomDisplayTrue = DB_Yes;
    online->CustomDisplayFalse = DB_No;
    // Counters show nothing for 0.
    for (int i = 0; i < MQuery->FieldCount(); ++i)
        if (auto *n = dynamic_cast<TMyIntegerFamily *>(MQuery->Fields(i)))
            n->ZeroHide = true;
}

void TDW_DeviceListRepForm::ApplyLanguage()
{
    TBaseQueryRepForm::ApplyLanguage();
    setWindowTitle(APP_DW_caption_DeviceReportForm);
    Label_TotalCountPrompt->setText(APP_DW_Label_TotalCount);
    // The titles and the yes/no texts live on the fields, so they are set anew first and the model
    // is reloaded afterwards to show them.
    if (MQuery->Active()) {
        SetUpFields();
        MGridModel->Reload();
    }
}

void TDW_DeviceListRepForm::BuildReport(TReportDocument &report) const
{
    report.FooterFormat = ReportFooterOf;
    // Rows are read by index, 0 to RecordCount() - 1, so the current record and the grid's
    // selection stay where they are.
    const TMyADODataSet &ds = *MQuery;
    for (int row = 0; row < ds.RecordCount(); ++row) {
        auto text = [&](const char *field) {
            return FieldPrintText(ds, row, ds.FieldByName(QLatin1String(field)));
        };
        // On paper a count of 0 reads as 0, not as a gap.
        auto count = [&](const char *field) {
            // Takes the stored value instead of the display text, because SetUpFields turned
            // ZeroHide on for the integer fields. A stored 0 prints "0", 12 prints "12", and a
            // null still prints as empty.
            const QVariant v = ds.RowValue(row, ds.FieldByName(QLatin1String(field))->Index());
            return v.isNull() ? QString() : QString::number(v.toLongLong());
        };
        // The first list identifies the controller. The two titled groups then set the counters of
        // the controller beside those of the database: events not yet uploaded stand with the
        // controller, uploaded ones with the database.
        TReportBand block =
            RecordBlock({{APP_DW_Field_DeviceNo, text("DeviceNo")},
                         {APP_DW_Field_DeviceName, text("DeviceName")},
                         {APP_DW_Field_DeviceIP, text("IP")},
                         {APP_DW_Field_SoftVersion, text("SoftVersion")},
                         {APP_DW_Field_HDVersion, text("HDVersion")},
                         {APP_DW_Field_Online, text("Online2")}},
                        {{APP_DW_Label_DevCardsInfo,
                          {{APP_DW_Field_ValidCardCount, count("CardCount_Valid")},
                           {APP_DW_Field_UnSortedCardCount, count("CardCount_UnSorted")},
                           {APP_DW_Field_UnRegisterCardCount, count("CardCount_AddFromDS")},
                           {APP_DW_Field_UnUpLoadedEvent, count("EventCount_UnUpLoaded")}}},
                         {APP_DW_Label_PCCardsInfo,
                          {{APP_DW_Field_TotalCardOnPC, count("CardCount_CPTotal")},
                           {APP_DW_Field_DownloadedCardOnPC, count("CardCount_CPDownloaded")},
                           {APP_DW_Field_UnDownloadedCardOnPC, count("CardCount_CPUnDownloaded")},
                           {APP_DW_Field_UpLoadedEvent, count("EventCount_UpLoaded")}}}});
        // The block's outline entry is number and name, such as "12 Lobby".
        block.Outline = text("DeviceNo") + QLatin1Char(' ') + text("DeviceName");
        report.Add(block);
    }
}
