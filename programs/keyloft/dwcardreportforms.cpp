/*
 * Two report windows, one for pass events and one for cards, each with filter controls above a
 * query grid. A click on the query button builds one SQL statement: its text is put together from
 * fixed fragments, and what the operator chose goes into the parameter list in the order of the
 * question marks. RunReport then replaces the earlier result with the new one. Column headings and
 * yes/no display belong to the opened fields, so they are set after each open and again when the
 * language changes. The combo boxes carry the query value as item data, which keeps the statements
 * independent of the translated texts.
 */
#include "dwcardreportforms.h"

#include "access_strings.h"
#include "appmessage.h"
#include "datasetmodel.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

namespace {
// Item data of the first entry in the combo boxes, meaning no condition. The queries compare with
// it, so a device ID must not have this value.
const QString kAll = QStringLiteral("ALL");

QLabel *NewLabel(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    return l;
}

QDateEdit *NewDate(QWidget *parent, const char *name)
{
    auto *e = new QDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setCalendarPopup(true);
    // The order of day, month and year follows the program's own short date setting, turned into a
    // pattern Qt understands.
    e->setDisplayFormat(QtDateTimeFormat(FormatSettings().ShortDateFormat));
    // The event report keeps today as its start value; the card report replaces it with its mark
    // for "no date".
    e->setDate(QDate::currentDate());
    return e;
}

QComboBox *NewCombo(QWidget *parent, const char *name)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Called only from the two constructors, so a controller added later shows up in the list once the
// window is made anew.
void FillDevices(QComboBox *combo)
{
    // Has to stay at index 0, where ApplyLanguage finds it to change its text.
    combo->addItem(APP_DW_Label_AllDevice, kAll);
    TDRDeviceList devices = DWBiz().GetDeviceList();
    for (const TDRDeviceItem *d : devices)
        combo->addItem(d->FDeviceName, d->FDeviceID);
    // The list holds plain pointers that this function has to free; the combo box has its own
    // copies of names and IDs by now.
    qDeleteAll(devices);
}

// The order all, user, control is fixed, as both forms relabel the entries by index. The data
// "User" and "Control" is compared with the CardType column and must not be translated.
void FillCardTypes(QComboBox *combo)
{
    combo->addItem(APP_DW_Label_AllCardType, kAll);
    combo->addItem(APP_DW_Label_UserCard, QStringLiteral("User"));
    combo->addItem(APP_DW_Label_ControlCard, QStringLiteral("Control"));
}

// Changes the shown text only; the item data and the current choice stay, so a language change
// does not alter the filter. An index past the end is ignored.
void Relabel(QComboBox *combo, int index, const QString &text)
{
    if (index < combo->count())
        combo->setItemText(index, text);
}

// The frame that the filter controls sit in, above the grid.
QGridLayout *FilterGrid(TBaseQueryRepForm &form)
{
    // Gives room for the two rows of filters, 0 and 1, that both forms fill.
    form.TopPanel->setFixedHeight(76);
    auto *filters = new QWidget(form.TopPanel);
    auto *g = new QGridLayout(filters);
    g->setContentsMargins(0, 0, 0, 0);
    g->setVerticalSpacing(4);
    form.TopLayout->insertWidget(0, filters, 1);
    return g;
}

// Runs the report's statement; the previous result goes first, and a
// database error leaves the result empty after its box.
void RunReport(TBaseQueryRepForm &form, const QString &sql, const TSqlParams &params)
{
    form.MQuery->Close();
    // Reloading while the set is closed makes the grid drop the old rows before the new statement
    // is set.
    form.MGridModel->Reload();
    form.MQuery->SQL = sql;
    form.MQuery->Params = params;
    try {
        // An EAbort goes on to the caller without a box. Its handler has to stay ahead of the one
        // for std::exception, which could otherwise take it and show a message.
        form.RunQuery();
    } catch (const EAbort &) {
        throw;
    } catch (const std::exception &e) {
        // Closes and reloads before the box comes up, so the grid behind it is already empty.
        form.MQuery->Close();
        form.MGridModel->Reload();
        ShowError(QString::fromUtf8(e.what()));
        return;
    }
    form.MGrid->resizeColumnsToContents();
}

// Adds a "starts with" condition that ignores case, or nothing for an empty text. The column
// becomes part of the SQL itself, so it must be a fixed name from the code and never input; the
// text goes in as a parameter.
void AddPrefix(QString &sql, TSqlParams &params, const char *column, const QString &text)
{
    if (text.isEmpty())
        return;
    sql += QStringLiteral(" AND lower(c.%1) LIKE lower(?)").arg(QLatin1String(column)) +
           TDbDialect::LikeEscapeClause();
    // The operator's own wildcards are escaped first, so only the % added here acts as one: "ab"
    // finds "Abel", and "5%" finds only texts that begin with "5%".
    params << TDbDialect::EscapeLike(text) + QLatin1Char('%');
}
}  // namespace

// ---- event report ----------------------------------------------------------------

TDW_EventReportForm::TDW_EventReportForm(QWidget *owner, TMyADOConnection *db) : TBaseQueryRepForm(owner, db)
{
    setObjectName(QStringLiteral("TDW_EventReportForm"));
    resize(980, 520);
    QGridLayout *g = FilterGrid(*this);
    QWidget *p = TopPanel;
    // Created under TopPanel, these controls move to the filter widget when its layout takes them,
    // since addWidget sets the parent anew.
    Label_StartDate = NewLabel(p, "Label_StartDate");
    Label_EndDate = NewLabel(p, "Label_EndDate");
    Label_Device = NewLabel(p, "Label_Device");
    Label_CardNo = NewLabel(p, "Label_CardNo");
    Label_CardType = NewLabel(p, "Label_CardType");
    Label_PassType = NewLabel(p, "Label_PassType");
    Edit_StartDate = NewDate(p, "Edit_StartDate");
    Edit_EndDate = NewDate(p, "Edit_EndDate");
    CB_Device = NewCombo(p, "CB_Device");
    CB_CardType = NewCombo(p, "CB_CardType");
    CB_PassType = NewCombo(p, "CB_PassType");
    Edit_CardNo = new QLineEdit(p);
    Edit_CardNo->setObjectName(QStringLiteral("Edit_CardNo"));
    Edit_CardNo->setMaxLength(20);
    g->addWidget(Label_StartDate, 0, 0);
    g->addWidget(Edit_StartDate, 0, 1);
    g->addWidget(Label_EndDate, 0, 2);
    g->addWidget(Edit_EndDate, 0, 3);
    g->addWidget(Label_Device, 0, 4);
    g->addWidget(CB_Device, 0, 5);
    g->addWidget(Label_CardNo, 1, 0);
    g->addWidget(Edit_CardNo, 1, 1);
    g->addWidget(Label_CardType, 1, 2);
    g->addWidget(CB_CardType, 1, 3);
    g->addWidget(Label_PassType, 1, 4);
    g->addWidget(CB_PassType, 1, 5);
    FillDevices(CB_Device);
    FillCardTypes(CB_CardType);
    // The data is the text "ALL" or the numbers 1 and 0, which Btn_QueryClick tells apart by their
    // text form.
    CB_PassType->addItem(APP_DW_Label_AllPass, kAll);
    CB_PassType->addItem(APP_DW_Label_Passed, 1);
    CB_PassType->addItem(APP_DW_Label_NoPassed, 0);

    // CardType2 is not in the SELECT. It is worked out for a row from CardType: "User" gives the
    // user card label, any other text the control card label.
    MQuery->AddCalcField<TMyWideStringField>(QStringLiteral("CardType2"), 50);
    MQuery->OnCalcFields = [](TMyADODataSet &ds) {
        const bool user = ds.FieldByName(QStringLiteral("CardType"))->AsString() == QLatin1String("User");
        ds.FieldByName(QStringLiteral("CardType2"))
            ->SetAsString(user ? APP_DW_Label_UserCard : APP_DW_Label_ControlCard);
    };
    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    // PassID, DeviceID, CardType and SYS_TSP are fetched as well but stay out of the grid.
    MGridModel->SetColumns({QStringLiteral("PassTime"), QStringLiteral("CardNo"), QStringLiteral("CardType2"),
                            QStringLiteral("RoomNo"), QStringLiteral("Passed"), QStringLiteral("DeviceName"),
                            QStringLiteral("CardPerson"), QStringLiteral("Remark"),
                            QStringLiteral("CusCardTypeName")});
    Connect(Btn_Query, &QPushButton::clicked, this, [this] {
        // RunReport lets an EAbort through, and the guard stands between it and Qt's signal
        // delivery.
        RunGuarded([this] {
            Btn_QueryClick();
            return true;
        });
    });
    ApplyLanguage();
}

// Needs the fields of an open query, so it is called from AfterOpen, and from ApplyLanguage only
// while the query is active.
void TDW_EventReportForm::SetUpFields()
{
    MQuery->SetDisplayLabels({{"PassTime", APP_DW_Field_PassTime},
                              {"CardNo", APP_DW_Field_CardNo},
                              {"CardType2", APP_DW_Field_CardType},
                              {"RoomNo", APP_DW_Field_RoomNo},
                              {"Passed", APP_DW_Field_Passed},
                              {"DeviceName", APP_DW_Field_DeviceName},
                              {"CardPerson", APP_DW_Field_CardPerson},
                              {"Remark", APP_DW_Field_Remark},
                              {"CusCardTypeName", APP_DW_Field_CardType2}});
    SetYesNo(MQuery->FieldByName(QStringLiteral("Passed")));
}

void TDW_EventReportForm::ApplyLanguage()
{
    TBaseQueryRepForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_EventReportForm);
    Label_StartDate->setText(APP_DW_Label_StartDate);
    Label_EndDate->setText(APP_DW_Label_EndDate);
    Label_Device->setText(APP_DW_Label_Device);
    Label_CardNo->setText(APP_DW_Label_CardNo);
    Label_CardType->setText(APP_DW_Label_CardType);
    Label_PassType->setText(APP_DW_Label_PassType);
    // Index 0 only: the entries after it are controller names, which have no translation.
    Relabel(CB_Device, 0, APP_DW_Label_AllDevice);
    Relabel(CB_CardType, 0, APP_DW_Label_AllCardType);
    Relabel(CB_CardType, 1, APP_DW_Label_UserCard);
    Relabel(CB_CardType, 2, APP_DW_Label_ControlCard);
    Relabel(CB_PassType, 0, APP_DW_Label_AllPass);
    Relabel(CB_PassType, 1, APP_DW_Label_Passed);
    Relabel(CB_PassType, 2, APP_DW_Label_NoPassed);
    // A result on show gets its headings and texts in the new language without the query being run
    // again.
    if (MQuery->Active()) {
        SetUpFields();
        MGridModel->Reload();
    }
}

void TDW_EventReportForm::Btn_QueryClick()
{
    const QDateTime start(Edit_StartDate->date(), QTime(0, 0));
    // The end is midnight after the chosen day and is itself left out. With the 14th as both start
    // and end, the report covers 00:00 of the 14th up to, but not including, 00:00 of the 15th,
    // whatever fraction of a second a time has.
    const QDateTime end(Edit_EndDate->date().addDays(1), QTime(0, 0));
    // The left joins keep a pass record whose controller or card is no longer stored; its name
    // columns are then null. Card type and room number come from the record itself, not from the
    // card's present data.
    QString sql = QStringLiteral(
        "SELECT r.PassID, r.DeviceID, r.CardNo, r.CardType, r.RoomNo, r.Passed, r.PassTime, r.SYS_TSP, "
        "d.DeviceName, c.CardPerson, c.Remark, c.CusCardTypeName FROM DW_PassRecord r LEFT JOIN DW_Device d "
        "ON "
        "d.DeviceID = r.DeviceID LEFT JOIN View_DW_Card c ON c.CardNo = r.CardNo WHERE r.PassTime >= ? AND "
        "r.PassTime < ?");
    // These two fill the question marks above. Each condition below adds its mark and its value
    // together, and that keeps the two in the same order.
    TSqlParams params{start, end};
    if (const QString dev = CB_Device->currentData().toString(); dev != kAll) {
        sql += QStringLiteral(" AND r.DeviceID = ?");
        params << dev;
    }
    if (const QString type = CB_CardType->currentData().toString(); type != kAll) {
        sql += QStringLiteral(" AND r.CardType = ?");
        params << type;
    }
    // An exact match, unlike the prefix searches of the card report. Blanks around the number are
    // dropped, and an empty field sets no condition.
    if (const QString no = Edit_CardNo->text().trimmed(); !no.isEmpty()) {
        sql += QStringLiteral(" AND r.CardNo = ?");
        params << no;
    }
    // Compared as text because the data may be a number: 0 becomes "0", which differs from "ALL",
    // so it counts as a condition and not as a missing one.
    if (const QVariant pass = CB_PassType->currentData(); pass.toString() != kAll) {
        sql += QStringLiteral(" AND r.Passed = ?");
        params << pass.toInt();
    }
    sql += QStringLiteral(" ORDER BY r.PassTime");
    RunReport(*this, sql, params);
}

// ---- card report -----------------------------------------------------------------

void TDW_CardReportForm::SetEmpty(QDateEdit *edit)
{
    // A QDateEdit always holds a date, so its minimum stands for "empty". At the minimum the
    // control shows its special value text, here a blank.
    edit->setDate(edit->minimumDate());
}

bool TDW_CardReportForm::IsEmpty(const QDateEdit *edit)
{
    // Picking the minimum date by hand therefore means the same as leaving the field empty.
    return edit->date() == edit->minimumDate();
}

TDW_CardReportForm::TDW_CardReportForm(QWidget *owner, TMyADOConnection *db) : TBaseQueryRepForm(owner, db)
{
    setObjectName(QStringLiteral("TDW_CardReportForm"));
    resize(980, 520);
    QGridLayout *g = FilterGrid(*this);
    QWidget *p = TopPanel;
    Label_AddedDate = NewLabel(p, "Label_AddedDate");
    Label_To = NewLabel(p, "Label_To");
    Label_To->setText(QStringLiteral("-"));
    Label_Device = NewLabel(p, "Label_Device");
    Label_RoomNo = NewLabel(p, "Label_RoomNo");
    Label_CardPerson = NewLabel(p, "Label_CardPerson");
    Label_Remark = NewLabel(p, "Label_Remark");
    Label_CardType = NewLabel(p, "Label_CardType");
    Edit_StartDate = NewDate(p, "Edit_StartDate");
    Edit_EndDate = NewDate(p, "Edit_EndDate");
    // The day before the first a controller knows stands for "no date".
    for (QDateEdit *e : {Edit_StartDate, Edit_EndDate}) {
        // Must come before SetEmpty, which reads the minimum back.
        e->setMinimumDate(QDate(1999, 12, 31));
        // One blank, not an empty text: Qt takes an empty text as a request to show the date
        // itself.
        e->setSpecialValueText(QStringLiteral(" "));
        SetEmpty(e);
    }
    CB_Device = NewCombo(p, "CB_Device");
    CB_CardType = NewCombo(p, "CB_CardType");
    auto line = [p](const char *name) {
        auto *e = new QLineEdit(p);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(50);
        return e;
    };
    Edit_RoomNo = line("Edit_RoomNo");
    Edit_CardPerson = line("Edit_CardPerson");
    Edit_Remark = line("Edit_Remark");
    auto *dates = new QHBoxLayout;
    dates->addWidget(Edit_StartDate);
    dates->addWidget(Label_To);
    dates->addWidget(Edit_EndDate);
    g->addWidget(Label_AddedDate, 0, 0);
    g->addLayout(dates, 0, 1);
    g->addWidget(Label_Device, 0, 2);
    g->addWidget(CB_Device, 0, 3);
    g->addWidget(Label_CardType, 0, 4);
    g->addWidget(CB_CardType, 0, 5);
    g->addWidget(Label_RoomNo, 1, 0);
    g->addWidget(Edit_RoomNo, 1, 1);
    g->addWidget(Label_CardPerson, 1, 2);
    g->addWidget(Edit_CardPerson, 1, 3);
    g->addWidget(Label_Remark, 1, 4);
    g->addWidget(Edit_Remark, 1, 5);
    FillDevices(CB_Device);
    FillCardTypes(CB_CardType);

    MQuery->AfterOpen = [this](TMyADODataSet &) { SetUpFields(); };
    QStringList columns{QStringLiteral("CardNo"), QStringLiteral("CardType2"), QStringLiteral("CardPerson"),
                        QStringLiteral("Remark"), QStringLiteral("RoomNo")};
    // PassRule1 to PassRule6, the same range that SetUpFields labels; the two loops have to agree.
    for (int i = 1; i <= 6; ++i)
        columns << QStringLiteral("PassRule%1").arg(i);
    columns << QStringLiteral("Downloaded") << QStringLiteral("AddTime");
    MGridModel->SetColumns(columns);
    Connect(Btn_Query, &QPushButton::clicked, this, [this] {
        RunGuarded([this] {
            Btn_QueryClick();
            return true;
        });
    });
    ApplyLanguage();
}

void TDW_CardReportForm::SetUpFields()
{
    MQuery->SetDisplayLabels({{"CardNo", APP_DW_Field_CardNo},
                              {"CardType2", APP_DW_Field_CardType},
                              {"CardPerson", APP_DW_Field_CardPerson},
                              {"Remark", APP_DW_Field_Remark},
                              {"RoomNo", APP_DW_Field_RoomNo},
                              {"Downloaded", APP_DW_Field_Downloaded},
                              {"AddTime", APP_DW_Field_AddedTime}});
    const QStringList rules = DWBiz().GetPassRuleList();
    for (int i = 1; i <= 6; ++i) {
        TField *f = MQuery->FieldByName(QStringLiteral("PassRule%1").arg(i));
        // The fields count from 1, the list of names from 0. With four names, PassRule4 takes
        // rules[3], while PassRule5 and PassRule6 are headed "Rule 5" and "Rule 6".
        f->DisplayLabel = i <= rules.size() ? rules[i - 1] : QStringLiteral("Rule %1").arg(i);
        SetYesNo(f);
    }
    SetYesNo(MQuery->FieldByName(QStringLiteral("Downloaded")));
}

void TDW_CardReportForm::ApplyLanguage()
{
    TBaseQueryRepForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_CardReportForm);
    Label_AddedDate->setText(APP_DW_Label_AddedDate);
    Label_Device->setText(APP_DW_Label_Device);
    Label_RoomNo->setText(APP_DW_Label_RoomNo);
    Label_CardPerson->setText(APP_DW_Label_CardPerson);
    Label_Remark->setText(APP_DW_Label_Remark);
    Label_CardType->setText(APP_DW_Label_CardType);
    Relabel(CB_Device, 0, APP_DW_Label_AllDevice);
    Relabel(CB_CardType, 0, APP_DW_Label_AllCardType);
    Relabel(CB_CardType, 1, APP_DW_Label_UserCard);
    Relabel(CB_CardType, 2, APP_DW_Label_ControlCard);
    if (MQuery->Active()) {
        SetUpFields();
        MGridModel->Reload();
    }
}

void TDW_CardReportForm::Btn_QueryClick()
{
    // An empty start counts as the first day of 2000 and an empty end as the first of 3000, so the
    // marker date never reaches the query. A card without an AddTime is not listed even with both
    // empty, as a comparison with null is not true. A chosen end is moved on by one day to take in
    // that whole day.
    const QDateTime start(IsEmpty(Edit_StartDate) ? QDate(2000, 1, 1) : Edit_StartDate->date(), QTime(0, 0));
    const QDateTime end(IsEmpty(Edit_EndDate) ? QDate(3000, 1, 1) : Edit_EndDate->date().addDays(1),
                        QTime(0, 0));
    QString sql = QStringLiteral("SELECT c.* FROM DW_Card c WHERE c.AddTime >= ? AND c.AddTime < ?");
    TSqlParams params{start, end};
    // Empty fields add nothing, and several filled ones must all match, as the conditions are
    // joined by AND.
    AddPrefix(sql, params, "RoomNo", Edit_RoomNo->text().trimmed());
    AddPrefix(sql, params, "CardPerson", Edit_CardPerson->text().trimmed());
    AddPrefix(sql, params, "Remark", Edit_Remark->text().trimmed());
    if (const QString type = CB_CardType->currentData().toString(); type != kAll) {
        sql += QStringLiteral(" AND c.CardType = ?");
        params << type;
    }
    if (const QString dev = CB_Device->currentData().toString(); dev != kAll) {
        // Asks whether the card has the controller instead of joining the table, so the result
        // cannot hold a card twice because of its entrances.
        sql += QStringLiteral(" AND EXISTS (SELECT 1 FROM DW_CardPass p WHERE p.CardNo = c.CardNo AND "
                              "p.DeviceID = ?)");
        params << dev;
    }
    sql += QStringLiteral(" ORDER BY c.CardNo");
    RunReport(*this, sql, params);
}
