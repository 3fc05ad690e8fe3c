/*
 * Edits pass rules (a date range, five time slots for each weekday and a list of holidays), sends
 * them to the controllers and compares a controller's copy with the stored one. A rule travels as
 * TPassRuleData: LoadPassRule fills it from three tables, the editor shows it, Rule() reads the
 * widgets back, and CheckPassRule must accept it before SavePassRule writes it. The controller
 * views take arrays read from the device, set them beside the database and mark differences in
 * red. The editor and the read-only view share the same weekday pages. Weeks and slots count from
 * 1 in the database, captions and checks, but from 0 in the arrays.
 */
#include "dwpassruleforms.h"

#include "gridcolumns.h"
#include "access_strings.h"
#include "appmessage.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwcmdsender.h"
#include "dwdataparse.h"
#include "dwformhelpers.h"
#include "formatsettings.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "keyloftwindows.h"
#include "myapplication.h"
#include "placeholders.h"
#include "udpcmdsendform.h"

#include <QCalendarWidget>
#include <QColor>
#include <QCheckBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <functional>

namespace {
// The date edits show their minimum as empty: no bound.
const QDate kNoDate(1999, 12, 31);

QVariant DateParam(const QDate &d)
{
    return d.isNull() ? QVariant(QMetaType(QMetaType::QDate)) : QVariant(d);
}

// The same for times. Midnight is a valid time and not a null one, so a slot that starts at 00:00
// stays distinct from a slot with no start.
QVariant TimeParam(const QTime &t)
{
    return t.isNull() ? QVariant(QMetaType(QMetaType::QTime)) : QVariant(t);
}

QString DateText(const QDate &d)
{
    return d.isNull() ? QString() : DateToStr(d);
}

// Auto-default is off because a dialog would otherwise let Enter in an edit field press one of
// these buttons, for example saving a half-typed rule.
QPushButton *Button(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setMinimumSize(81, 30);
    b->setAutoDefault(false);
    return b;
}

// Whole-row, single selection without cell editing: the button handlers work on the grid's current
// row and read the rule's key from it.
QTableWidget *RuleGrid(QWidget *parent, int columns)
{
    auto *g = new QTableWidget(0, columns, parent);
    g->setObjectName(QStringLiteral("Grid_Rule"));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->verticalHeader()->hide();
    g->horizontalHeader()->setStretchLastSection(true);
    return g;
}

// The grid takes ownership of the item. A valid key goes into the user role behind the text; the
// rule lists keep the RuleID this way in the cell with the rule number, and find the rule by it
// later.
void SetCell(QTableWidget *g, int row, int col, const QString &text, const QVariant &key = {})
{
    auto *item = new QTableWidgetItem(text);
    if (key.isValid())
        item->setData(Qt::UserRole, key);
    g->setItem(row, col, item);
}

// A rule list: the grid over a row of buttons, the list's own on the left
// and Close on the right; `open` runs from the first of them and from a
// double click on a rule.
void LayOutRuleList(QWidget *panel, QTableWidget *grid, std::initializer_list<QPushButton *> actions,
                    QPushButton *close, QObject *context, const std::function<void()> &open)
{
    auto *v = new QVBoxLayout(panel);
    v->addWidget(grid, 1);
    auto *h = new QHBoxLayout;
    for (QPushButton *b : actions)
        h->addWidget(b);
    h->addStretch();
    h->addWidget(close);
    v->addLayout(h);
    // The first button and a double click share one handler, so the actions list must hold at
    // least one button: begin() of an empty list cannot be dereferenced.
    Connect(*actions.begin(), &QPushButton::clicked, context, open);
    Connect(grid, &QTableWidget::cellDoubleClicked, context, open);
}

QDateEdit *DateEdit(QWidget *parent, const char *name)
{
    auto *e = new QDateEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setCalendarPopup(true);
    // The lower bound is the marker day itself, which makes "no date" the minimum of the edit. The
    // upper bound is the last day of the last year a rule may use.
    e->setDateRange(kNoDate, QDate(DW_LastRuleYear, 12, 31));
    // A single blank and not an empty text: Qt shows the special value only when its text is not
    // empty, and would otherwise display the marker day as a real date.
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDisplayFormat(QtDateTimeFormat(FormatSettings().ShortDateFormat));
    e->setMinimumWidth(120);
    return e;
}

// Turns the marker day back into a null date. Read these edits through here, or "no bound" would
// be saved as the last day of 1999.
QDate EditDate(const QDateEdit *e)
{
    return e->date() == kNoDate ? QDate() : e->date();
}

// The inverse of EditDate: a null date moves the edit to its minimum, where it looks empty.
void SetEditDate(QDateEdit *e, const QDate &d)
{
    e->setDate(d.isNull() ? kNoDate : d);
}
}  // namespace

// ---- the rule as data ----------------------------------------------------------------

TPassRuleData LoadPassRule(TMyADOConnection &db, const QString &ruleID)
{
    TPassRuleData rule;
    auto r = db.OpenSQL(
        "SELECT RuleID, RuleIndex, RuleName, StartDate, EndDate FROM DW_PassRule WHERE RuleID = ?", {ruleID});
    // An unknown ruleID returns the rule as constructed. RuleID is filled in only after the row is
    // found, so it stays unset in that case.
    if (r->IsEmpty())
        return rule;
    rule.RuleID = ruleID;
    rule.RuleIndex = int(r->FieldByName(QStringLiteral("RuleIndex"))->AsInteger());
    rule.RuleName = r->FieldByName(QStringLiteral("RuleName"))->AsString();
    rule.StartDate = ToDate(r->FieldByName(QStringLiteral("StartDate"))->Value());
    rule.EndDate = ToDate(r->FieldByName(QStringLiteral("EndDate"))->Value());
    // Detail rows may be missing. A weekday without a row keeps its five slots empty, and
    // SavePassRule adds the row later.
    auto d = db.OpenSQL("SELECT * FROM DW_PassRuleDetail WHERE RuleID = ?", {ruleID});
    for (d->First(); !d->Eof(); d->Next()) {
        const int w = int(d->FieldByName(QStringLiteral("Week"))->AsInteger());
        // The week number becomes an array index below, so a row outside 1 to 7 is skipped; week 0
        // would otherwise index before the first element.
        if (w < 1 || w > 7)
            continue;
        // The column names are built from the slot number: slot 3 reads StartTime3 and EndTime3
        // into element 2.
        for (int i = 1; i <= 5; ++i) {
            rule.Weeks[w - 1][i - 1].Start =
                ToTime(d->FieldByName(QStringLiteral("StartTime%1").arg(i))->Value());
            rule.Weeks[w - 1][i - 1].End =
                ToTime(d->FieldByName(QStringLiteral("EndTime%1").arg(i))->Value());
        }
    }
    auto h = db.OpenSQL("SELECT Holiday FROM DW_PassRuleHoliday WHERE RuleID = ? ORDER BY Holiday", {ruleID});
    for (h->First(); !h->Eof(); h->Next()) {
        const QDate day = ToDate(h->FieldByName(QStringLiteral("Holiday"))->Value());
        // Invalid days and repeats are dropped here, so the list that SavePassRule later compares
        // against holds each day once.
        if (day.isValid() && !rule.Holidays.contains(day))
            rule.Holidays << day;
    }
    return rule;
}

QString WeekPageCaption(int week)
{
    // The table is rotated by one: week 1 takes the seventh name, week 2 the first and week 7 the
    // sixth. The order must match the numbering of the Week column, or the pages would carry the
    // wrong day. A week outside 1 to 7 gives an empty caption.
    const QString *names[] = {&APP_LongWeekName7, &APP_LongWeekName1, &APP_LongWeekName2, &APP_LongWeekName3,
                              &APP_LongWeekName4, &APP_LongWeekName5, &APP_LongWeekName6};
    return week >= 1 && week <= 7 ? *names[week - 1] : QString();
}

// Returns the message for the first bad slot of the day, or an empty string when the day is in
// order. The week must lie in 1 to 7, as it is used as an index without a check.
QString CheckPassRuleWeek(const TPassRuleData &rule, int week)
{
    const QString day = WeekPageCaption(week);
    for (int i = 1; i <= 5; ++i) {
        const TPassRuleSlot &s = rule.Weeks[size_t(week - 1)][size_t(i - 1)];
        if (s.Free())
            continue;
        if (s.Start.isNull())
            return FillPlaceholders(APP_DW_Error_InputWeekStartTime, {day}, {i});
        if (s.End.isNull())
            return FillPlaceholders(APP_DW_Error_InputWeekEndTime, {day}, {i});
        // The end must be later than the start on the same day: 08:00 to 08:00 is refused, and so
        // is 22:00 to 06:00. A period across midnight therefore needs two slots, one on each day.
        if (s.End <= s.Start)
            return FillPlaceholders(APP_DW_Error_InvalidWeekTime, {day}, {i});
    }
    return {};
}

QString CheckPassRule(const TPassRuleData &rule)
{
    // The checks stop at the first error, so the user gets one message at a time: weekday slots
    // first, then the years, the order of the dates and the number of holidays.
    for (int w = 1; w <= 7; ++w)
        if (const QString e = CheckPassRuleWeek(rule, w); !e.isEmpty())
            return e;
    // The controller keeps a year as one byte after 2000.
    for (const QDate &d : {rule.StartDate, rule.EndDate})
        if (!d.isNull() && !IsDWPassRuleDate(d))
            return APP_DW_Error_RuleDateYear;
    // Compared only when both bounds are set. Equal dates pass, which allows a rule that holds for
    // a single day.
    if (!rule.StartDate.isNull() && !rule.EndDate.isNull() && rule.StartDate > rule.EndDate)
        return APP_DW_Error_RuleDateOrder;
    if (rule.Holidays.size() > DW_MaxHolidays)
        return FillPlaceholders(APP_DW_Error_TooManyHolidays, {}, {DW_MaxHolidays});
    return {};
}

// Writes the rule without checking it, so callers run CheckPassRule first. The three tables change
// in one transaction, which keeps a rule from being stored with new dates but old slots. RuleIndex
// is not written.
void SavePassRule(TMyADOConnection &db, const TPassRuleData &rule)
{
    TDbTransaction trans(db);
    db.ExecSQL("UPDATE DW_PassRule SET RuleName = ?, StartDate = ?, EndDate = ? WHERE RuleID = ?",
               {rule.RuleName, DateParam(rule.StartDate), DateParam(rule.EndDate), rule.RuleID});
    for (int w = 1; w <= 7; ++w) {
        // The order of the parameters follows the UPDATE below: five starts, five ends, then
        // RuleID and week, twelve in all. Pairing start and end slot by slot would put times into
        // the wrong columns.
        TSqlParams p;
        for (int i = 0; i < 5; ++i)
            p << TimeParam(rule.Weeks[size_t(w - 1)][size_t(i)].Start);
        for (int i = 0; i < 5; ++i)
            p << TimeParam(rule.Weeks[size_t(w - 1)][size_t(i)].End);
        // A missing weekday row is first inserted with its keys alone, so that the one UPDATE
        // below fills new and existing rows alike.
        if (!db.SQLExist("SELECT 1 FROM DW_PassRuleDetail WHERE RuleID = ? AND Week = ?", {rule.RuleID, w}))
            db.ExecSQL("INSERT INTO DW_PassRuleDetail (DetailID, RuleID, Week) VALUES (?, ?, ?)",
                       {QString::fromLatin1(GetNextRecordKey()), rule.RuleID, w});
        db.ExecSQL(
            "UPDATE DW_PassRuleDetail SET StartTime1 = ?, StartTime2 = ?, StartTime3 = ?, StartTime4 = ?, "
            "StartTime5 = ?, EndTime1 = ?, EndTime2 = ?, EndTime3 = ?, EndTime4 = ?, EndTime5 = ? "
            "WHERE RuleID = ? AND Week = ?",
            p << rule.RuleID << w);
    }
    // The rows follow the list: those no longer listed go, new ones come.
    const QList<QDate> stored = LoadPassRule(db, rule.RuleID).Holidays;
    // Only the differences are written. With days A and B stored and B and C listed, A is deleted
    // here, C is inserted by the next loop and B is left alone.
    for (const QDate &d : stored)
        if (!rule.Holidays.contains(d))
            db.ExecSQL("DELETE FROM DW_PassRuleHoliday WHERE RuleID = ? AND Holiday = ?", {rule.RuleID, d});
    for (const QDate &d : rule.Holidays)
        if (!stored.contains(d))
            db.ExecSQL("INSERT INTO DW_PassRuleHoliday (RuleID, Holiday) VALUES (?, ?)", {rule.RuleID, d});
    // Must stay the last step: nothing written above is committed before it.
    trans.Commit();
}

// Treats the first day of the rule range as "no start", so that a controller's value can be
// compared with an empty date in the database. Any other day comes back unchanged.
QDate DeviceRuleStart(const QDate &d)
{
    return d == QDate(DW_FirstRuleYear, 1, 1) ? QDate() : d;
}

// The counterpart for the end: the last day of the rule range means "no end".
QDate DeviceRuleEnd(const QDate &d)
{
    return d == QDate(DW_LastRuleYear, 12, 31) ? QDate() : d;
}

// ---- weekday pages -------------------------------------------------------------------

TPassRuleWeekPages::TPassRuleWeekPages(QWidget *parent, bool readOnly)
    : QTabWidget(parent), FReadOnly(readOnly)
{
    setObjectName(QStringLiteral("Page1_WeekPageCtrl"));
    for (int w = 1; w <= 7; ++w) {
        auto *page = new QWidget(this);
        page->setObjectName(QStringLiteral("Page1_Week%1").arg(w));
        auto *g = new QGridLayout(page);
        g->setHorizontalSpacing(10);
        for (int i = 1; i <= 5; ++i) {
            // Zero-based copies for the widget arrays and grid rows, while w and i stay one-based
            // for object names, captions and SlotClicked. Week 3, slot 2 is thus Chk[2][1].
            const int wi = w - 1, si = i - 1;
            auto *chk = new QCheckBox(page);
            chk->setObjectName(QStringLiteral("Chk_Page1_Week%1_Time%2").arg(w).arg(i));
            auto *label = new QLabel(page);
            label->setObjectName(QStringLiteral("Label_Page1_Week%1_Time%2").arg(w).arg(i));
            auto time = [page](const QString &name) {
                auto *e = new QTimeEdit(page);
                e->setObjectName(name);
                e->setDisplayFormat(QtDateTimeFormat(FormatSettings().ShortTimeFormat));
                e->setMinimumWidth(80);
                // Starts disabled to match the unticked box. SlotClicked and ShowRule keep the two
                // in step from then on.
                e->setEnabled(false);
                return e;
            };
            EditStart[wi][si] = time(QStringLiteral("Edit_Page1_Week%1_TimeStart%2").arg(w).arg(i));
            EditEnd[wi][si] = time(QStringLiteral("Edit_Page1_Week%1_TimeEnd%2").arg(w).arg(i));
            Chk[wi][si] = chk;
            Label[wi][si] = label;
            g->addWidget(chk, si, 0);
            g->addWidget(label, si, 1);
            g->addWidget(EditStart[wi][si], si, 2);
            g->addWidget(new QLabel(QStringLiteral("-"), page), si, 3);
            g->addWidget(EditEnd[wi][si], si, 4);
            if (readOnly) {
                // A check box has no read-only mode. Shutting out the mouse and the focus keeps it
                // from being changed while it still looks enabled, unlike a greyed box.
                chk->setAttribute(Qt::WA_TransparentForMouseEvents);
                chk->setFocusPolicy(Qt::NoFocus);
                EditStart[wi][si]->setReadOnly(true);
                EditEnd[wi][si]->setReadOnly(true);
            } else {
                // Connected to clicked and not to toggled, so it runs for the user's clicks only.
                // The setChecked calls in ShowRule would otherwise run SlotClicked while its times
                // are still being set.
                Connect(chk, &QCheckBox::clicked, this, [this, w, i] { SlotClicked(w, i); });
            }
        }
        g->setColumnStretch(5, 1);
        // Row and column 5 lie past the slots (0 to 4) and take up the spare space, which keeps
        // the edits together at the top left.
        g->setRowStretch(5, 1);
        addTab(page, QString());
    }
    // The tabs and slot labels were created without text; this fills them in, so it has to run
    // after the loop.
    ApplyLanguage();
}

void TPassRuleWeekPages::ApplyLanguage()
{
    for (int w = 1; w <= 7; ++w) {
        setTabText(w - 1, WeekPageCaption(w));
        for (int i = 1; i <= 5; ++i)
            Label[w - 1][i - 1]->setText(APP_DW_Label_PassRuleTimeSeg + QLatin1Char(' ') +
                                         QString::number(i));
    }
}

// Follows the box after a click. The edits are enabled only while it is ticked.
void TPassRuleWeekPages::SlotClicked(int week, int slot)
{
    const int w = week - 1, i = slot - 1;
    const bool on = Chk[w][i]->isChecked();
    EditStart[w][i]->setEnabled(on);
    EditEnd[w][i]->setEnabled(on);
    // Applies only when the times make no valid period. A new slot holds 00:00 and 00:00 and opens
    // as 00:00 to 23:59, while one already holding 08:00 to 17:00 keeps its times.
    if (on && EditStart[w][i]->time() >= EditEnd[w][i]->time()) {
        // A slot just opened covers the whole day until it is narrowed.
        EditStart[w][i]->setTime(QTime(0, 0));
        EditEnd[w][i]->setTime(QTime(23, 59));
    }
    // Clearing both times means that ticking the slot again starts from the whole day and not from
    // the old values.
    if (!on) {
        EditStart[w][i]->setTime(QTime(0, 0));
        EditEnd[w][i]->setTime(QTime(0, 0));
    }
}

void TPassRuleWeekPages::ShowRule(const TPassRuleData &rule)
{
    for (int w = 0; w < 7; ++w)
        for (int i = 0; i < 5; ++i) {
            const TPassRuleSlot &s = rule.Weeks[size_t(w)][size_t(i)];
            // A half-filled slot shows ticked, so that the check names it.
            const bool on = !s.Free() && !(s.Start == QTime(0, 0) && s.End == QTime(0, 0));
            // A start of 08:00 without an end shows as a ticked 08:00 to 00:00, which
            // CheckPassRuleWeek then refuses because the end is not after the start. A slot stored
            // as 00:00 to 00:00 covers no time and shows unticked.
            Chk[w][i]->setChecked(on);
            EditStart[w][i]->setTime(on && s.Start.isValid() ? s.Start : QTime(0, 0));
            EditEnd[w][i]->setTime(on && s.End.isValid() ? s.End : QTime(0, 0));
            EditStart[w][i]->setEnabled(on);
            EditEnd[w][i]->setEnabled(on);
        }
}

// The boxes decide which slots are in use. An unticked slot becomes an empty one whatever its
// edits hold, so a stored 00:00 to 00:00 turns into no times at all on the next save. The other
// fields of the rule are not touched.
void TPassRuleWeekPages::ReadRule(TPassRuleData &rule) const
{
    for (int w = 0; w < 7; ++w)
        for (int i = 0; i < 5; ++i) {
            TPassRuleSlot &s = rule.Weeks[size_t(w)][size_t(i)];
            if (Chk[w][i]->isChecked()) {
                s.Start = EditStart[w][i]->time();
                s.End = EditEnd[w][i]->time();
            } else {
                s = TPassRuleSlot();
            }
        }
}

// The flag is kept as a property so that Differs can read it without looking at the style. These
// check boxes have no text to colour, so they get a red border instead. Passing false clears an
// earlier mark.
void TPassRuleWeekPages::MarkDiffers(QWidget *w, bool differs)
{
    w->setProperty("Differs", differs);
    if (qobject_cast<QCheckBox *>(w))
        w->setStyleSheet(differs ? QStringLiteral("QCheckBox { border: 1px solid red; }") : QString());
    else
        w->setStyleSheet(differs ? QStringLiteral("color: red;") : QString());
}

bool TPassRuleWeekPages::Differs(const QWidget *w)
{
    return w->property("Differs").toBool();
}

// ---- holiday picker ---------------------------------------------------------------------

TDW_PickHolidayForm::TDW_PickHolidayForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_PickHolidayForm"));
    MonthCalendar = new QCalendarWidget(BKPanel);
    MonthCalendar->setObjectName(QStringLiteral("MonthCalendar"));
    MonthCalendar->setSelectedDate(QDate::currentDate());
    MonthCalendar->setGridVisible(true);
    Btn_OK = Button(BKPanel, "Btn_OK");
    Btn_Cancel = Button(BKPanel, "Btn_Cancel");
    auto *v = new QVBoxLayout(BKPanel);
    v->addWidget(MonthCalendar, 0, Qt::AlignHCenter);
    auto *h = new QHBoxLayout;
    h->addStretch();
    h->addWidget(Btn_OK);
    h->addWidget(Btn_Cancel);
    h->addStretch();
    v->addLayout(h);
    Connect(Btn_OK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // Activating a day in the calendar, by a double click or Enter, accepts it just as OK does.
    // The caller reads the chosen day from MonthCalendar after the dialog closes.
    Connect(MonthCalendar, &QCalendarWidget::activated, this, [this] { done(QDialog::Accepted); });
    ApplyLanguage();
}

void TDW_PickHolidayForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_PickHolidayForm);
    Btn_OK->setText(APP_Btn_OK);
    Btn_Cancel->setText(APP_Btn_Cancel);
}

// ---- rule editor ----------------------------------------------------------------------

TDW_PassRuleForm::TDW_PassRuleForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_PassRuleForm"));
    resize(980, 420);
    auto label = [this](const char *name) {
        auto *l = new QLabel(BKPanel);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    Label_RuleName = label("Label_RuleName");
    Label_DateFrom = label("Label_DateFrom");
    Label_DateTo = label("Label_DateTo");
    Label_Holiday = label("Label_Holiday");
    Edit_Page1_RuleName = new QLineEdit(BKPanel);
    Edit_Page1_RuleName->setObjectName(QStringLiteral("Edit_Page1_RuleName"));
    Edit_Page1_RuleName->setMaxLength(50);
    Edit_StartDate = DateEdit(BKPanel, "Edit_StartDate");
    Edit_EndDate = DateEdit(BKPanel, "Edit_EndDate");
    Page1_WeekPageCtrl = new TPassRuleWeekPages(BKPanel, false);
    LB_Holiday1 = new QListWidget(BKPanel);
    LB_Holiday1->setObjectName(QStringLiteral("LB_Holiday1"));
    LB_Holiday1->setFixedWidth(270);
    Btn_AddHoliday = Button(BKPanel, "Btn_AddHoliday");
    Btn_RemoveHoliday = Button(BKPanel, "Btn_RemoveHoliday");
    Btn_ClearHoliday = Button(BKPanel, "Btn_ClearHoliday");
    Btn_Save = Button(BKPanel, "Btn_Save");
    Btn_Cancel = Button(BKPanel, "Btn_Cancel");

    auto *top = new QGridLayout;
    top->addWidget(Label_RuleName, 0, 0);
    top->addWidget(Edit_Page1_RuleName, 0, 1, 1, 3);
    top->addWidget(Label_DateFrom, 1, 0);
    top->addWidget(Edit_StartDate, 1, 1);
    top->addWidget(Label_DateTo, 1, 2);
    top->addWidget(Edit_EndDate, 1, 3);
    top->setColumnStretch(4, 1);
    auto *holidays = new QVBoxLayout;
    holidays->addWidget(Label_Holiday);
    holidays->addWidget(LB_Holiday1, 1);
    auto *hb = new QHBoxLayout;
    hb->addWidget(Btn_AddHoliday);
    hb->addWidget(Btn_RemoveHoliday);
    hb->addWidget(Btn_ClearHoliday);
    holidays->addLayout(hb);
    auto *middle = new QHBoxLayout;
    middle->addWidget(Page1_WeekPageCtrl, 1);
    middle->addLayout(holidays);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Btn_Save);
    bottom->addWidget(Btn_Cancel);
    auto *v = new QVBoxLayout(BKPanel);
    v->addLayout(top);
    v->addLayout(middle, 1);
    v->addLayout(bottom);

    Connect(Btn_AddHoliday, &QPushButton::clicked, this, [this] { Btn_AddHolidayClick(); });
    Connect(Btn_RemoveHoliday, &QPushButton::clicked, this, [this] { Btn_RemoveHolidayClick(); });
    Connect(Btn_ClearHoliday, &QPushButton::clicked, this, [this] { Btn_ClearHolidayClick(); });
    Connect(Btn_Save, &QPushButton::clicked, this, [this] { Btn_SaveClick(); });
    Connect(Btn_Cancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    ApplyLanguage();
}

void TDW_PassRuleForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_PassRuleForm);
    Label_RuleName->setText(APP_DW_Label_RuleName);
    Label_DateFrom->setText(APP_DW_Label_DateFrom);
    Label_DateTo->setText(APP_DW_Label_DateTo);
    Label_Holiday->setText(APP_DW_Label_Holiday);
    Btn_AddHoliday->setText(APP_Btn_Add);
    Btn_RemoveHoliday->setText(APP_Btn_Remove);
    Btn_ClearHoliday->setText(APP_Btn_Clear);
    Btn_Save->setText(APP_Btn_Save);
    Btn_Cancel->setText(APP_Btn_Cancel);
    Page1_WeekPageCtrl->ApplyLanguage();
}

void TDW_PassRuleForm::LoadData(const QString &ruleID)
{
    // Call this before the form is shown. FRule keeps the rule as loaded and is the base that
    // Rule() builds on.
    FRuleID = ruleID;
    FRule = LoadPassRule(DWBiz().DB(), ruleID);
    Edit_Page1_RuleName->setText(FRule.RuleName);
    SetEditDate(Edit_StartDate, FRule.StartDate);
    SetEditDate(Edit_EndDate, FRule.EndDate);
    Page1_WeekPageCtrl->ShowRule(FRule);
    LB_Holiday1->clear();
    // Shown as stored, even beyond what a controller holds: the save then
    // asks for fewer.
    for (const QDate &d : FRule.Holidays)
        InsertHoliday(d);
}

// Reads the dates from the item data and not from the text, whose format depends on the settings.
// The list box is the only place where the edited holidays are kept.
QList<QDate> TDW_PassRuleForm::Holidays() const
{
    QList<QDate> out;
    for (int i = 0; i < LB_Holiday1->count(); ++i)
        out << LB_Holiday1->item(i)->data(Qt::UserRole).toDate();
    return out;
}

TPassRuleData TDW_PassRuleForm::Rule() const
{
    // Starts from the loaded rule because RuleID and RuleIndex have no widget here. Without the
    // copy the save would not find its row.
    TPassRuleData rule = FRule;
    rule.RuleName = Edit_Page1_RuleName->text();
    rule.StartDate = EditDate(Edit_StartDate);
    rule.EndDate = EditDate(Edit_EndDate);
    Page1_WeekPageCtrl->ReadRule(rule);
    rule.Holidays = Holidays();
    return rule;
}

void TDW_PassRuleForm::AddHoliday(const QDate &date)
{
    const QList<QDate> days = Holidays();
    // An invalid or already listed day is ignored without a message. This comes before the limit
    // check, so picking a listed day again in a full list raises no error.
    if (!date.isValid() || days.contains(date))
        return;
    // The insert below relies on this call not returning, as nothing else keeps the day out of a
    // full list.
    if (days.size() >= DW_MaxHolidays)
        ShowErrorAndAbort(FillPlaceholders(APP_DW_Error_TooManyHolidays, {}, {DW_MaxHolidays}));
    InsertHoliday(date);
}

// Neither the limit nor repeats are checked here, which lets LoadData show a stored list of any
// length. Days the user picks go through AddHoliday.
void TDW_PassRuleForm::InsertHoliday(const QDate &date)
{
    const QList<QDate> days = Holidays();
    // Kept in date order.
    int at = 0;
    // Stops at the first day that is not earlier. With the 5th and the 20th listed, the 12th goes
    // in at position 1; a day later than the rest goes to the end.
    while (at < days.size() && days[at] < date)
        ++at;
    auto *item = new QListWidgetItem(DateToStr(date));
    item->setData(Qt::UserRole, date);
    LB_Holiday1->insertItem(at, item);
}

void TDW_PassRuleForm::Btn_AddHolidayClick()
{
    TDW_PickHolidayForm pick(this);
    if (ExecModal(pick) == QDialog::Accepted)
        AddHoliday(pick.MonthCalendar->selectedDate());
}

void TDW_PassRuleForm::Btn_RemoveHolidayClick()
{
    // Deleting a list item also takes it out of its list. Without a current item nothing happens.
    if (QListWidgetItem *item = LB_Holiday1->currentItem())
        delete item;
}

void TDW_PassRuleForm::Btn_ClearHolidayClick()
{
    LB_Holiday1->clear();
}

void TDW_PassRuleForm::Btn_SaveClick()
{
    const TPassRuleData rule = Rule();
    // A refused rule stops here with its message: nothing is written, done() is not reached and
    // the form stays open with the user's input.
    if (const QString error = CheckPassRule(rule); !error.isEmpty())
        ShowErrorAndAbort(error);
    SavePassRule(DWBiz().DB(), rule);
    done(QDialog::Accepted);
}

// ---- rule list ------------------------------------------------------------------------

TDW_PassRuleListForm::TDW_PassRuleListForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_PassRuleListForm"));
    resize(620, 330);
    Grid_Rule = RuleGrid(BKPanel, 4);
    Btn_Edit = Button(BKPanel, "Btn_Edit");
    Btn_Download = Button(BKPanel, "Btn_Download");
    Btn_Close = Button(BKPanel, "Btn_Close");
    LayOutRuleList(BKPanel, Grid_Rule, {Btn_Edit, Btn_Download}, Btn_Close, this,
                   [this] { Btn_EditClick(); });
    Connect(Btn_Download, &QPushButton::clicked, this, [this] { Btn_DownloadClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    ApplyLanguage();
    // Fills the grid at once, so this form needs no separate load call from its opener.
    ReRead();
}

void TDW_PassRuleListForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_PassRuleListForm);
    Grid_Rule->setHorizontalHeaderLabels({APP_DW_Field_RuleIndex, APP_DW_Field_RuleName,
                                          APP_DW_Field_RuleStartDate, APP_DW_Field_RuleEndDate});
    Btn_Edit->setText(APP_Btn_Edit);
    Btn_Download->setText(APP_DW_Btn_DownloadPassRuleToAllDevice);
    // The translated text may need more than the standard button width, so the minimum is taken
    // from the size hint after the text is set.
    Btn_Download->setMinimumWidth(Btn_Download->sizeHint().width());
    Btn_Close->setText(APP_Btn_Close);
}

void TDW_PassRuleListForm::ReRead()
{
    // Has to be read before the grid is emptied, since the selection goes with the rows.
    const QString keep = SelectedRuleID();
    auto rules = DWBiz().DB().OpenSQL(
        "SELECT RuleID, RuleIndex, RuleName, StartDate, EndDate FROM DW_PassRule ORDER BY RuleIndex");
    Grid_Rule->setRowCount(0);
    // The first row is selected if the earlier rule is no longer there or nothing was selected, as
    // on the first fill.
    int back = 0;
    for (rules->First(); !rules->Eof(); rules->Next()) {
        const int row = Grid_Rule->rowCount();
        Grid_Rule->insertRow(row);
        const QString id = rules->FieldByName(QStringLiteral("RuleID"))->AsString();
        SetCell(Grid_Rule, row, 0, rules->FieldByName(QStringLiteral("RuleIndex"))->AsString(), id);
        SetCell(Grid_Rule, row, 1, rules->FieldByName(QStringLiteral("RuleName"))->AsString());
        SetCell(Grid_Rule, row, 2,
                DateText(ToDate(rules->FieldByName(QStringLiteral("StartDate"))->Value())));
        SetCell(Grid_Rule, row, 3, DateText(ToDate(rules->FieldByName(QStringLiteral("EndDate"))->Value())));
        if (id == keep)
            back = row;
    }
    FitGridColumns(Grid_Rule);
    if (Grid_Rule->rowCount() > 0)
        Grid_Rule->selectRow(back);
}

QString TDW_PassRuleListForm::SelectedRuleID() const
{
    // Empty when there is no current row, so callers can test the ID alone. The key sits behind
    // the first column.
    const int row = Grid_Rule->currentRow();
    return row >= 0 && Grid_Rule->item(row, 0) ? Grid_Rule->item(row, 0)->data(Qt::UserRole).toString()
                                               : QString();
}

void TDW_PassRuleListForm::Btn_EditClick()
{
    const QString id = SelectedRuleID();
    if (id.isEmpty())
        return;
    TDW_PassRuleForm editor(this);
    editor.LoadData(id);
    // The grid is read again only after a save; cancelling the editor changes nothing in the
    // database.
    if (ExecModal(editor) == QDialog::Accepted)
        ReRead();
}

void TDW_PassRuleListForm::Btn_DownloadClick()
{
    TDWCmdList cmds;
    const TDRDeviceList devices = DWBiz().GetDeviceList();
    // Each controller's commands are taken into one common list together with its device ID, so
    // that a failure can later be traced to the controller by name.
    for (const TDRDeviceItem *d : devices)
        cmds.Take(DWCmdSender().GetDownloadPassRuleCmdList(d->FIP, d->FDevAddress), d->FDeviceID);
    // The list holds plain pointers that this method has to free. They are needed no longer, since
    // the error text below works from cmds alone.
    qDeleteAll(devices);
    // Rules that were left out of the commands are reported before the sending begins.
    ShowSkippedPassRules(cmds.Skipped);
    int result = TUDPCmdBatchSender::brAllFinished;
    if (!cmds.empty()) {
        // cmds is declared before this form and so outlives it; the send works on pointers
        // obtained from cmds, which is used again below for the names.
        TUDPCmdSendForm sending(this);
        // After a controller's failure its remaining commands are held back.
        result = sending.SendCmd(CmdPointers(cmds), true, false);
    }
    // Stopped or failed: every controller whose rules did not all arrive is
    // named; success only for a batch that finished whole.
    if (result == TUDPCmdBatchSender::brAllFinished)
        ShowInfo(APP_DW_Tip_SetALLDevicePassRuleSucc);
    else
        ShowError(APP_DW_Error_SetALLDevicePassRuleFail + DWCmdSender().GetErrorDevNames(cmds));
}

// ---- a controller's rules ---------------------------------------------------------------

TDW_DeviceViewPassRuleForm::TDW_DeviceViewPassRuleForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_DeviceViewPassRuleForm"));
    resize(900, 360);
    Page1_WeekPageCtrl = new TPassRuleWeekPages(BKPanel, true);
    Label_Holiday = new QLabel(BKPanel);
    Label_Holiday->setObjectName(QStringLiteral("Label_Holiday"));
    LB_Holiday1 = new QListWidget(BKPanel);
    LB_Holiday1->setObjectName(QStringLiteral("LB_Holiday1"));
    LB_Holiday1->setFixedWidth(200);
    Btn_Close = Button(BKPanel, "Btn_Close");
    auto *holidays = new QVBoxLayout;
    holidays->addWidget(Label_Holiday);
    holidays->addWidget(LB_Holiday1, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(Page1_WeekPageCtrl, 1);
    middle->addLayout(holidays);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(Btn_Close);
    auto *v = new QVBoxLayout(BKPanel);
    v->addLayout(middle, 1);
    v->addLayout(bottom);
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    ApplyLanguage();
}

void TDW_DeviceViewPassRuleForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    // The name is still empty when the constructor calls this, and the plain caption is used then.
    // LoadData calls it again once FDevItem is set.
    setWindowTitle(FDevItem.FDeviceName.isEmpty()
                       ? APP_DW_Caption_PassRuleForm
                       : APP_DW_Caption_PassRuleForm + QStringLiteral(" - ") + FDevItem.FDeviceName);
    Label_Holiday->setText(APP_DW_Label_Holiday);
    Btn_Close->setText(APP_Btn_Close);
    Page1_WeekPageCtrl->ApplyLanguage();
}

void TDW_DeviceViewPassRuleForm::LoadData(const QString &ruleID, const std::array<QTime, 35> &startTimes,
                                          const std::array<QTime, 35> &endTimes,
                                          const std::array<QDate, 24> &holidays)
{
    // The stored rule is loaded only for comparison. What the pages show comes from the
    // controller's arrays.
    const TPassRuleData db = LoadPassRule(DWBiz().DB(), ruleID);
    TPassRuleWeekPages &p = *Page1_WeekPageCtrl;
    const QTime zero(0, 0);
    for (int w = 0; w < 7; ++w)
        for (int i = 0; i < 5; ++i) {
            // The arrays hold the week as one run of 35 slots, five for each day: week index 2 and
            // slot index 3 give element 13.
            QTime s = startTimes[size_t(w * 5 + i)], e = endTimes[size_t(w * 5 + i)];
            // A slot counts as used only if it covers some time. Others are set to midnight at
            // both ends, so leftover values from the controller are neither shown nor compared.
            const bool used = s.isValid() && e.isValid() && e > s;
            if (!used)
                s = e = zero;
            p.Chk[w][i]->setChecked(used);
            p.EditStart[w][i]->setTime(s);
            p.EditEnd[w][i]->setTime(e);
            p.EditStart[w][i]->setEnabled(used);
            p.EditEnd[w][i]->setEnabled(used);
            const TPassRuleSlot &mine = db.Weeks[size_t(w)][size_t(i)];
            // Compared to the minute the controller keeps; an empty time counts as midnight.
            auto minutes = [](const QTime &t) { return t.isValid() ? t.hour() * 60 + t.minute() : 0; };
            // Only hours and minutes count: a stored 08:30:45 becomes 510 and equals 08:30 from
            // the controller, so it is not marked.
            const bool startDiffers = minutes(mine.Start) != minutes(s);
            const bool endDiffers = minutes(mine.End) != minutes(e);
            TPassRuleWeekPages::MarkDiffers(p.EditStart[w][i], startDiffers);
            TPassRuleWeekPages::MarkDiffers(p.EditEnd[w][i], endDiffers);
            TPassRuleWeekPages::MarkDiffers(p.Label[w][i], startDiffers || endDiffers);
            // The box is compared by use and not by time: it is marked when a slot is in use on
            // one side only. Different times in a slot used on both sides mark the edits and the
            // label.
            TPassRuleWeekPages::MarkDiffers(p.Chk[w][i], mine.InUse() != used);
        }
    LB_Holiday1->clear();
    // Unused places in the controller's fixed array hold invalid dates and are skipped. The
    // holidays are listed as read, without a comparison to the database.
    for (const QDate &d : holidays)
        if (d.isValid())
            LB_Holiday1->addItem(DateToStr(d));
    ApplyLanguage();
}

TDW_DeviceViewPassRuleListForm::TDW_DeviceViewPassRuleListForm(QWidget *owner) : TBaseForm(owner)
{
    setObjectName(QStringLiteral("TDW_DeviceViewPassRuleListForm"));
    resize(760, 330);
    Grid_Rule = RuleGrid(BKPanel, 6);
    Btn_ViewRule = Button(BKPanel, "Btn_ViewRule");
    Btn_Close = Button(BKPanel, "Btn_Close");
    LayOutRuleList(BKPanel, Grid_Rule, {Btn_ViewRule}, Btn_Close, this, [this] { Btn_ViewRuleClick(); });
    Connect(Btn_Close, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    // FDevItem is not filled in yet, so the caption has no device name at this point; LoadData
    // sets it again.
    ApplyLanguage();
}

void TDW_DeviceViewPassRuleListForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    setWindowTitle(APP_DW_Caption_DeviceViewPassRuleListForm + QStringLiteral(" - ") + FDevItem.FDeviceName);
    Grid_Rule->setHorizontalHeaderLabels({APP_DW_Field_RuleIndex, APP_DW_Field_RuleName,
                                          APP_DW_Field_RuleStartDate, APP_DW_Field_RuleEndDate,
                                          APP_DW_Field_RuleStartDateDB, APP_DW_Field_RuleEndDateDB});
    Btn_ViewRule->setText(APP_DW_Btn_ViewRule);
    Btn_Close->setText(APP_Btn_Close);
}

// Lists the rules of the database, not those of the controller, and puts the controller's dates
// beside them. FDevItem should be set before the call, because the caption is renewed at its end.
void TDW_DeviceViewPassRuleListForm::LoadData(const std::array<QDate, 6> &startDates,
                                              const std::array<QDate, 6> &endDates)
{
    auto rules = DWBiz().DB().OpenSQL(
        "SELECT RuleID, RuleIndex, RuleName, StartDate, EndDate FROM DW_PassRule ORDER BY RuleIndex");
    Grid_Rule->setRowCount(0);
    for (rules->First(); !rules->Eof(); rules->Next()) {
        const int index = int(rules->FieldByName(QStringLiteral("RuleIndex"))->AsInteger());
        const int row = Grid_Rule->rowCount();
        Grid_Rule->insertRow(row);
        const QDate dbStart = ToDate(rules->FieldByName(QStringLiteral("StartDate"))->Value());
        const QDate dbEnd = ToDate(rules->FieldByName(QStringLiteral("EndDate"))->Value());
        // The controller's arrays have six places and rule numbers start at 1, so rule 3 reads
        // element 2. A rule with a number outside 1 to 6 is still listed, with empty controller
        // dates.
        const bool known = index >= 1 && index <= 6;
        const QDate devStart = known ? DeviceRuleStart(startDates[size_t(index - 1)]) : QDate();
        const QDate devEnd = known ? DeviceRuleEnd(endDates[size_t(index - 1)]) : QDate();
        SetCell(Grid_Rule, row, colIndex, QString::number(index),
                rules->FieldByName(QStringLiteral("RuleID"))->AsString());
        SetCell(Grid_Rule, row, colName, rules->FieldByName(QStringLiteral("RuleName"))->AsString());
        SetCell(Grid_Rule, row, colStart, DateText(devStart));
        SetCell(Grid_Rule, row, colEnd, DateText(devEnd));
        SetCell(Grid_Rule, row, colStartDB, DateText(dbStart));
        SetCell(Grid_Rule, row, colEndDB, DateText(dbEnd));
        // Both sides use a null date for "no bound" by now, so an open start on the controller
        // matches an empty one in the database. Only the controller's cell turns red; the stored
        // date beside it keeps its colour.
        if (devStart != dbStart)
            Grid_Rule->item(row, colStart)->setForeground(QColor(Qt::red));
        if (devEnd != dbEnd)
            Grid_Rule->item(row, colEnd)->setForeground(QColor(Qt::red));
    }
    FitGridColumns(Grid_Rule);
    if (Grid_Rule->rowCount() > 0)
        Grid_Rule->selectRow(0);
    ApplyLanguage();
}

void TDW_DeviceViewPassRuleListForm::Btn_ViewRuleClick()
{
    const int row = Grid_Rule->currentRow();
    if (row < 0)
        return;
    // The number in the cell addresses the rule on the controller, while the key behind it finds
    // the same rule in the database.
    const int index = Grid_Rule->item(row, colIndex)->text().toInt();
    const QString ruleID = Grid_Rule->item(row, colIndex)->data(Qt::UserRole).toString();
    std::array<QTime, 35> starts, ends;
    std::array<QDate, 24> holidays;
    bool ok = false;
    {
        // The inner block ends the wait cursor before a message or the next window appears.
        TWaitCursor wait;
        // The holidays are requested only if the time slots arrived. Both reads must succeed, so a
        // partly read rule is not shown as if it differed from the database.
        ok = DWCmdSender().ReadPassRule(FDevItem.FIP, FDevItem.FDevAddress, index, starts, ends) &&
             DWCmdSender().ReadHolidays(FDevItem.FIP, FDevItem.FDevAddress, index, holidays);
    }
    if (!ok)
        ShowErrorAndAbort(APP_DW_Error_ReadPassRuleFail);
    TDW_DeviceViewPassRuleForm view(this);
    // Must come before LoadData, which puts the device name into the caption.
    view.FDevItem = FDevItem;
    view.LoadData(ruleID, starts, ends, holidays);
    ExecModal(view);
}
