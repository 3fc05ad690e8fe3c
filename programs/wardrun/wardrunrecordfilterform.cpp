/*
 * Lets the user pick a time range and a device, and converts between these controls and a
 * TRecordFilter. The constructor fills the building box once from the database; each building
 * change refills the unit box with that building's units. The unit choices depend on the building,
 * so the building must be set first. A caller sets the filter, runs the dialog and reads the
 * filter back.
 */
#include "wardrunrecordfilterform.h"

#include "console_strings.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "wardrunlog.h"

#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// Serves as both the shown text and the item data, so GetRecordFilter hands out this word, not an
// empty string, when no device is chosen.
const QString kAll = QStringLiteral("ALL");
// The date edits show a blank at their minimum: no date chosen.
const QDate kNoDate(1900, 1, 1);

QDateEdit *DateEdit(QWidget *parent)
{
    auto *e = new QDateEdit(parent);
    e->setCalendarPopup(true);
    e->setMinimumDate(kNoDate);
    // A single space, because Qt takes an empty special text as none and would show the minimum
    // date itself.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QtDateTimeFormat(FormatSettings().ShortDateFormat));
    e->setDate(kNoDate);
    e->setMinimumWidth(120);
    return e;
}

QTimeEdit *TimeEdit(QWidget *parent)
{
    auto *e = new QTimeEdit(parent);
    e->setDisplayFormat(QtDateTimeFormat(FormatSettings().LongTimeFormat));
    e->setTime(QTime(0, 0));
    return e;
}

void SelectValue(QComboBox *box, const QString &value)
{
    // findData gives -1 for a value not in the box, such as a device since removed. The choice
    // then falls back to row 0, the entry for all.
    const int i = box->findData(value);
    box->setCurrentIndex(i < 0 ? 0 : i);
}

}  // namespace

TWardrunRecordFilterForm::TWardrunRecordFilterForm(TMyADOConnection *conn, QWidget *owner)
    : TBaseWhiteForm(owner), FConn(conn)
{
    setObjectName(QStringLiteral("TWardrunRecordFilterForm"));
    resize(460, 270);
    auto *outer = new QVBoxLayout(ClientPanel);
    GB_FilterCondition = new QGroupBox(ClientPanel);
    auto *grid = new QGridLayout(GB_FilterCondition);
    Label_From = new QLabel(GB_FilterCondition);
    Label_To = new QLabel(GB_FilterCondition);
    Label_BuildingAndGL = new QLabel(GB_FilterCondition);
    Label_DoorAndIM = new QLabel(GB_FilterCondition);
    Edit_StartDate = DateEdit(GB_FilterCondition);
    Edit_EndDate = DateEdit(GB_FilterCondition);
    Edit_StartTime = TimeEdit(GB_FilterCondition);
    Edit_EndTime = TimeEdit(GB_FilterCondition);
    Edit_Building = new QComboBox(GB_FilterCondition);
    Edit_Room = new QComboBox(GB_FilterCondition);
    grid->addWidget(Label_From, 0, 0);
    grid->addWidget(Edit_StartDate, 0, 1);
    grid->addWidget(Edit_StartTime, 0, 2);
    grid->addWidget(Label_To, 1, 0);
    grid->addWidget(Edit_EndDate, 1, 1);
    grid->addWidget(Edit_EndTime, 1, 2);
    grid->addWidget(Label_BuildingAndGL, 2, 0);
    grid->addWidget(Edit_Building, 2, 1, 1, 2);
    grid->addWidget(Label_DoorAndIM, 3, 0);
    grid->addWidget(Edit_Room, 3, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    outer->addWidget(GB_FilterCondition);
    auto *buttons = new QHBoxLayout;
    Btn_Clear = new QPushButton(ClientPanel);
    Btn_OK = new QPushButton(ClientPanel);
    Btn_Cancel = new QPushButton(ClientPanel);
    Btn_OK->setDefault(true);
    buttons->addWidget(Btn_Clear);
    buttons->addStretch(1);
    buttons->addWidget(Btn_OK);
    buttons->addWidget(Btn_Cancel);
    outer->addLayout(buttons);
    Connect(Btn_Clear, &QPushButton::clicked, this, &TWardrunRecordFilterForm::Btn_ClearClick);
    Connect(Btn_OK, &QPushButton::clicked, this, &QDialog::accept);
    Connect(Btn_Cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Device names come from the device table: shown as plain text.
    Edit_Building->addItem(kAll, kAll);
    TDM_BizObject dm(&DB());
    const TDeviceNameList tops = dm.LoadTopDeviceToList(false);
    for (int i = 0; i < tops.Count(); ++i) {
        const TDeviceItem *d = tops.Items(i);
        const TDeviceType t = d->FDeviceType;
        // Other device types are left out of the box. A filter naming the IP of one of them
        // therefore selects the entry for all.
        if (t == dtIPC_DS || t == dtIPC_CDS || t == dtGL || t == dtPC)
            Edit_Building->addItem(d->GetDeviceIPName(), d->FIP);
    }
    Edit_Building->setCurrentIndex(0);
    Edit_Room->addItem(kAll, kAll);
    Edit_Room->setEnabled(false);
    // Connected only after the boxes are filled: the first item added to an empty combo box
    // changes its index, which would otherwise start the unit refill during construction.
    Connect(Edit_Building, &QComboBox::currentIndexChanged, this,
            &TWardrunRecordFilterForm::Edit_BuildingPropertiesChange);
    ApplyLanguage();
}

TWardrunRecordFilterForm::~TWardrunRecordFilterForm() = default;

TMyADOConnection &TWardrunRecordFilterForm::DB() const
{
    return FConn ? *FConn : MyApp().MainDB;
}

void TWardrunRecordFilterForm::ApplyLanguage()
{
    TBaseWhiteForm::ApplyLanguage();
    setWindowTitle(APP_Wardrun_Caption_RecordFilter);
    if (Label_Caption)
        Label_Caption->setText(APP_Wardrun_Caption_RecordFilter);
    // A doubled ampersand is Qt's way to write a literal one where mnemonics apply. These labels
    // have no buddy and would show both, so "A && B" becomes "A & B".
    const auto single = [](QString s) { return s.replace(QStringLiteral("&&"), QStringLiteral("&")); };
    GB_FilterCondition->setTitle(APP_Wardrun_Label_FilterCondition);
    Label_From->setText(APP_Wardrun_Label_From);
    Label_To->setText(APP_Wardrun_Label_To);
    Label_BuildingAndGL->setText(single(APP_Wardrun_Label_BuildingAndGl));
    Label_DoorAndIM->setText(single(APP_Wardrun_Label_DoorAndIM));
    Btn_Clear->setText(APP_Btn_Clear);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

void TWardrunRecordFilterForm::Edit_BuildingPropertiesChange()
{
    // The index is -1 when nothing is selected. Row 0 is the entry for all: it needs no query and
    // leaves the unit box disabled with that single entry.
    const int chosen = Edit_Building->currentIndex();
    if (chosen < 0)
        return;
    // The earlier unit choice is lost here, even when the same building is chosen again.
    Edit_Room->clear();
    Edit_Room->addItem(kAll, kAll);
    if (chosen > 0) {
        TDM_BizObject dm(&DB());
        const TDeviceNameList subs = dm.LoadSubDevices3(Edit_Building->currentData().toString());
        for (int i = 0; i < subs.Count(); ++i) {
            const TDeviceItem *d = subs.Items(i);
            // The unit's unified address is the item data, so it is what DevAddr in the filter is
            // matched against and filled from.
            Edit_Room->addItem(d->GetDeviceIPName(), d->FUnifyAddr);
        }
    }
    Edit_Room->setCurrentIndex(0);
    Edit_Room->setEnabled(chosen > 0);
}

void TWardrunRecordFilterForm::SetRecordFilter(const TRecordFilter &value)
{
    Edit_StartDate->setDate(value.StartDate.isValid() ? value.StartDate : kNoDate);
    Edit_StartTime->setTime(value.StartTime);
    Edit_EndDate->setDate(value.EndDate.isValid() ? value.EndDate : kNoDate);
    Edit_EndTime->setTime(value.EndTime);
    SelectValue(Edit_Building, value.IP);
    // Called directly because the combo box signals only a changed index. If the building was
    // already selected, no signal comes, yet the units must be in the box before the next line
    // looks one up.
    Edit_BuildingPropertiesChange();
    SelectValue(Edit_Room, value.DevAddr);
}

void TWardrunRecordFilterForm::GetRecordFilter(TRecordFilter &filter) const
{
    // Turns the blank minimum date back into an invalid QDate, the reverse of SetRecordFilter. The
    // times are handed out even when their date is blank.
    const auto date = [](const QDateEdit *e) { return e->date() == kNoDate ? QDate() : e->date(); };
    filter.StartDate = date(Edit_StartDate);
    filter.StartTime = Edit_StartTime->time();
    filter.EndDate = date(Edit_EndDate);
    filter.EndTime = Edit_EndTime->time();
    filter.IP = Edit_Building->currentData().toString();
    filter.DevAddr = Edit_Room->currentData().toString();
}

// Resets the controls only; the dialog stays open and a filter already handed out is not changed.
void TWardrunRecordFilterForm::Btn_ClearClick()
{
    Edit_StartDate->setDate(kNoDate);
    Edit_EndDate->setDate(kNoDate);
    Edit_StartTime->setTime(QTime(0, 0));
    Edit_EndTime->setTime(QTime(0, 0));
    Edit_Building->setCurrentIndex(0);
    // Needed when the building box already stood at row 0: no change signal comes then, and the
    // unit box is still brought back to its single entry.
    Edit_BuildingPropertiesChange();
}
