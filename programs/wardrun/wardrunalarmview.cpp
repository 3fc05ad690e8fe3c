/*
 * Pages through a snapshot of alarm rows held in memory. OpenUnviewed and OpenAround differ only
 * in the filter and order they hand to Load, which reads the whole result once, puts FCursor on
 * the wanted key and shows that row. After that the buttons only move FCursor within FRows without
 * a new query, so alarms stored while the window is open do not appear. ShowRow fills the fields
 * and also writes the viewed mark to the database, so showing a row is never a pure read.
 */
#include "wardrunalarmview.h"

#include "console_strings.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "wardrunbiz.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Taken on each side of the key. The key's own row counts in the lower half, so OpenAround lists
// at most 200 rows.
constexpr int kAroundRows = 100;

// Load appends the filter and order directly to this text, which ends without a space; their
// fragments must therefore begin with one.
const QString kColumns = QStringLiteral(
    "SELECT AlarmID, AlarmTime, Building, IP, DevAddr, AlarmDesc, AlarmType, RegionIndex, Viewed, RoomInfo "
    "FROM View_Wardrun_Alarm");

QLineEdit *ReadOnlyEdit(QWidget *parent)
{
    auto *e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

QPlainTextEdit *ReadOnlyMemo(QWidget *parent)
{
    // Plain text: descriptions and room notes come from devices and operators.
    auto *e = new QPlainTextEdit(parent);
    e->setReadOnly(true);
    e->setFixedHeight(54);
    return e;
}

}  // namespace

// Labels are appended to FLabels in grid order, seven for the fields and an eighth for the
// position. ApplyLanguage gives them their texts by that index alone.
TAlarmViewForm::TAlarmViewForm(TMyADOConnection *conn, QWidget *owner) : TBaseWhiteForm(owner), FConn(conn)
{
    setObjectName(QStringLiteral("TAlarmViewForm"));
    resize(470, 420);
    auto *outer = new QVBoxLayout(ClientPanel);
    auto *grid = new QGridLayout;
    Edit_AlarmTime = ReadOnlyEdit(ClientPanel);
    Edit_Building = ReadOnlyEdit(ClientPanel);
    Edit_Room = ReadOnlyEdit(ClientPanel);
    Edit_IP = ReadOnlyEdit(ClientPanel);
    Edit_AlarmDesc = ReadOnlyMemo(ClientPanel);
    Edit_Region = ReadOnlyEdit(ClientPanel);
    Edit_RoomInfo = ReadOnlyMemo(ClientPanel);
    // The order here sets the grid rows and must match the texts in ApplyLanguage; a field moved
    // in one place only would get another field's label.
    QWidget *fields[] = {Edit_AlarmTime, Edit_Building, Edit_Room,    Edit_IP,
                         Edit_AlarmDesc, Edit_Region,   Edit_RoomInfo};
    for (int i = 0; i < 7; ++i) {
        auto *l = new QLabel(ClientPanel);
        l->setTextFormat(Qt::PlainText);
        FLabels << l;
        const bool memo = fields[i] == Edit_AlarmDesc || fields[i] == Edit_RoomInfo;
        grid->addWidget(l, i, 0, Qt::AlignLeft | (memo ? Qt::AlignTop : Qt::AlignVCenter));
        grid->addWidget(fields[i], i, 1);
    }
    auto *indexLabel = new QLabel(ClientPanel);
    FLabels << indexLabel;
    Label_Index = new QLabel(ClientPanel);
    Label_Index->setTextFormat(Qt::PlainText);
    grid->addWidget(indexLabel, 7, 0);
    grid->addWidget(Label_Index, 7, 1);
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    auto *buttons = new QHBoxLayout;
    Btn_Call = new QPushButton(ClientPanel);
    Btn_Prior = new QPushButton(ClientPanel);
    Btn_Next = new QPushButton(ClientPanel);
    Btn_Close = new QPushButton(ClientPanel);
    buttons->addWidget(Btn_Call);
    buttons->addStretch(1);
    buttons->addWidget(Btn_Prior);
    buttons->addWidget(Btn_Next);
    buttons->addWidget(Btn_Close);
    outer->addLayout(buttons);
    // Ends exec() with mrYes, which ShowAlarm and ShowAlarm2 return; no call is placed here.
    Connect(Btn_Call, &QPushButton::clicked, this, [this] { done(mrYes); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(mrClose); });
    Connect(Btn_Next, &QPushButton::clicked, this, &TAlarmViewForm::Btn_NextClick);
    Connect(Btn_Prior, &QPushButton::clicked, this, &TAlarmViewForm::Btn_PriorClick);
    // Runs only now because it dereferences the labels and buttons created above.
    ApplyLanguage();
    UpdateButtons();
}

TAlarmViewForm::~TAlarmViewForm() = default;

void TAlarmViewForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(App_Wardrun_Caption_AlarmInfo);
    if (Label_Caption)
        Label_Caption->setText(App_Wardrun_Caption_AlarmInfo);
    // One text for each entry of FLabels, in the same order. The loop below is bounded by the
    // labels, so a ninth label without a ninth text would read past this array.
    const QString texts[] = {APP_Wardrun_Label_AlarmTime, APP_Wardrun_Label_Building,
                             App_Wardrun_Label_Room,      APP_DM_Label_IP,
                             APP_Wardrun_Label_AlarmDesc, APP_Wardrun_Label_RegionName,
                             APP_Wardrun_Label_RoomInfo,  App_Wardrun_Label_AlarmIndex};
    for (int i = 0; i < FLabels.size(); ++i)
        FLabels[i]->setText(texts[i]);
    Btn_Call->setText(APP_Wardrun_Btn_Call);
    Btn_Prior->setText(APP_Btn_Prior);
    Btn_Next->setText(APP_Btn_Next);
    Btn_Close->setText(APP_Btn_Close);
}

// Replaces the list with the query's rows and shows one of them. The values in params fill the
// question marks of where in order of appearance.
void TAlarmViewForm::Load(const QString &where, const QString &order, const QList<QVariant> &params,
                          const QString &alarmID)
{
    TMyADOConnection &db = FConn ? *FConn : MyApp().MainDB;
    // Queried before the old rows are cleared: if this throws, the list and the cursor stay as
    // they were.
    auto ds = db.OpenSQL(kColumns + where + order, params);
    FRows.clear();
    for (ds->First(); !ds->Eof(); ds->Next()) {
        TRow r;
        r.AlarmID = ds->FieldByName(QStringLiteral("AlarmID"))->AsString();
        r.AlarmTime = ds->FieldByName(QStringLiteral("AlarmTime"))->AsDateTime();
        r.Building = ds->FieldByName(QStringLiteral("Building"))->AsString();
        r.IP = ds->FieldByName(QStringLiteral("IP"))->AsString();
        r.DevAddr = ds->FieldByName(QStringLiteral("DevAddr"))->AsString();
        r.AlarmDesc = ds->FieldByName(QStringLiteral("AlarmDesc"))->AsString();
        r.AlarmType = ds->FieldByName(QStringLiteral("AlarmType"))->AsString();
        r.RegionIndex = int(ds->FieldByName(QStringLiteral("RegionIndex"))->AsInteger());
        r.Viewed = ds->FieldByName(QStringLiteral("Viewed"))->AsBoolean();
        r.RoomInfo = ds->FieldByName(QStringLiteral("RoomInfo"))->AsString();
        FRows.push_back(std::move(r));
    }
    // Starts on the first row, so a key that is not in the result still shows something; the loop
    // moves the cursor when the key is found.
    FCursor = FRows.empty() ? -1 : 0;
    for (size_t i = 0; i < FRows.size(); ++i)
        if (FRows[i].AlarmID == alarmID)
            FCursor = int(i);
    // ShowRow indexes FRows with FCursor and must not run on an empty result, where the cursor is
    // -1.
    if (FCursor >= 0)
        ShowRow();
    UpdateButtons();
}

void TAlarmViewForm::OpenUnviewed(const QString &alarmID)
{
    // NULL is tested separately because Viewed = 0 does not match it in SQL. The key as second
    // sort column gives alarms of the same time a fixed order.
    Load(QStringLiteral(" WHERE Tip = 1 AND (Viewed = 0 OR Viewed IS NULL)"),
         QStringLiteral(" ORDER BY AlarmTime DESC, AlarmID DESC"), {}, alarmID);
}

// The first subquery sorts downwards to get the nearest keys up to the given one, the second
// upwards to get the nearest above it. The outer order then sorts both halves together by time.
void TAlarmViewForm::OpenAround(const QString &alarmID)
{
    // Both places marked %1 are filled by the single arg call, while the key is bound twice, once
    // for each question mark.
    Load(QStringLiteral(" WHERE AlarmID IN (SELECT AlarmID FROM Wardrun_Alarm WHERE AlarmID <= ? "
                        "ORDER BY AlarmID DESC LIMIT %1) OR AlarmID IN (SELECT AlarmID FROM Wardrun_Alarm "
                        "WHERE AlarmID > ? ORDER BY AlarmID LIMIT %1)")
             .arg(kAroundRows),
         QStringLiteral(" ORDER BY AlarmTime, AlarmID"), {alarmID, alarmID}, alarmID);
}

// The row is loaded and marked viewed before the window appears, so even closing it at once leaves
// that alarm viewed.
int TAlarmViewForm::ShowAlarm(const QString &alarmID)
{
    OpenUnviewed(alarmID);
    return exec();
}

int TAlarmViewForm::ShowAlarm2(const QString &alarmID)
{
    OpenAround(alarmID);
    return exec();
}

// Points into FRows, so the next Load makes it invalid.
const TAlarmViewForm::TRow *TAlarmViewForm::Current() const
{
    return FCursor >= 0 ? &FRows[size_t(FCursor)] : nullptr;
}

// Needs a valid FCursor, which each caller checks first.
void TAlarmViewForm::ShowRow()
{
    TRow &r = FRows[size_t(FCursor)];
    // The cursor counts from 0, the display from 1: cursor 2 of 5 rows reads "3 / 5".
    Label_Index->setText(QString::number(FCursor + 1) + QStringLiteral(" / ") +
                         QString::number(FRows.size()));
    Edit_AlarmTime->setText(DateTimeToStr(r.AlarmTime));
    Edit_Building->setText(r.Building);
    Edit_Room->setText(r.DevAddr);
    Edit_IP->setText(r.IP);
    Edit_AlarmDesc->setPlainText(r.AlarmDesc);
    Edit_Region->setText(QString::number(r.RegionIndex));
    Edit_RoomInfo->setPlainText(r.RoomInfo);
    // The database is written before the flag is set, so a throw leaves the row unviewed and
    // showing it again retries. As r refers to the entry in FRows, paging back to a marked row
    // writes nothing.
    if (!r.Viewed) {
        TWardrun_BizObject biz(FConn ? FConn : &MyApp().MainDB);
        biz.SetAlarmViewed(r.AlarmID);
        r.Viewed = true;
        FMarkedViewed << r.AlarmID;
    }
}

void TAlarmViewForm::Btn_NextClick()
{
    // With 3 rows and the cursor on 2, 2 + 1 >= 3 ends it here. The size is cast to int so that
    // the comparison stays signed.
    if (FCursor < 0 || FCursor + 1 >= int(FRows.size()))
        return;
    ++FCursor;
    ShowRow();
    UpdateButtons();
}

void TAlarmViewForm::Btn_PriorClick()
{
    // Covers the first row (0) as well as the empty list (-1).
    if (FCursor <= 0)
        return;
    --FCursor;
    ShowRow();
    UpdateButtons();
}

void TAlarmViewForm::UpdateButtons()
{
    // Enabled only where there is a row to go to: the first and the last
    // row say so at once, not after a move that finds nothing.
    Btn_Prior->setEnabled(FCursor > 0);
    Btn_Next->setEnabled(FCursor >= 0 && FCursor + 1 < int(FRows.size()));
}
