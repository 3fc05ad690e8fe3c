// The pass rules, offscreen, on both engines: the editor's checks and save,
// the download to every controller with the failed ones named, and the
// rules read back from simulated controllers beside the database's.
#include "keyloft_test_env.h"

#include "dwcmdsender.h"
#include "dwdevicemanagementform.h"
#include "dwpassruleforms.h"
#include "formatsettings.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QHeaderView>
#include <QTest>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>

// Rules are edited through the real forms and then checked in two places: the database, through
// LoadPassRule and row counts, and simulated controllers, through what DWCmdSender reads back.
// EditRuleTwo supplies the known rule that the save, download and comparison tests start from, so
// its times and dates recur in their expectations. Rule indexes start at 1, while the arrays and
// grid rows start at 0 with Sunday as day 0. Recorded boxes, opened windows and the OnModal answer
// last through a test, so they are cleared or replaced before a check that expects an exact list.
class PassRuleTest : public KeyloftTest {
protected:
    // Turns the index from 1 to 6 into the RuleID key that the forms, LoadPassRule and the detail
    // table work with.
    QString RuleID(int index)
    {
        return Conn()
            .SQLValue("SELECT RuleID FROM DW_PassRule WHERE RuleIndex = ?", QVariant(), {index})
            .toString();
    }
    // Rule 2: Monday 08:00-12:00 and 13:00-17:30, Saturday 09:00-10:00, a
    // date range and two holidays, saved through the editor.
    void EditRuleTwo()
    {
        // The form is never shown or executed; clicking Save runs the whole save and leaves its
        // outcome in result().
        TDW_PassRuleForm f;
        f.LoadData(RuleID(2));
        f.Edit_Page1_RuleName->setText(QStringLiteral("Office"));
        f.Edit_StartDate->setDate(QDate(2026, 1, 1));
        f.Edit_EndDate->setDate(QDate(2026, 12, 31));
        TPassRuleWeekPages &p = *f.Page1_WeekPageCtrl;
        // Takes the day as 1 for Sunday to 7 for Saturday and the slot as 1 to 5, so slot(7, 5,
        // ...) works on Chk[6][4]. The click toggles the box, so the slot must be free beforehand;
        // on a slot in use it would untick it.
        auto slot = [&](int w, int i, QTime a, QTime b) {
            p.Chk[w - 1][i - 1]->click();
            p.EditStart[w - 1][i - 1]->setTime(a);
            p.EditEnd[w - 1][i - 1]->setTime(b);
        };
        slot(2, 1, QTime(8, 0), QTime(12, 0));
        slot(2, 2, QTime(13, 0), QTime(17, 30));
        slot(7, 5, QTime(9, 0), QTime(10, 0));
        // The later day goes in first on purpose of the check in the save test, which expects the
        // holidays loaded in date order.
        f.AddHoliday(QDate(2026, 12, 25));
        f.AddHoliday(QDate(2026, 1, 1));
        f.Btn_Save->click();
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_EQ(f.result(), QDialog::Accepted) << BoxTexts().join('\n').toStdString();
    }
};

// The rule windows show their texts as they are named, blanks included.
TEST_P(PassRuleTest, WindowsShowTheirTextsAsNamed)
{
    // Compares only the first n columns. horizontalHeaderItem gives null for a column without a
    // header item, so n must stay within the headers that were set.
    auto headers = [](const QTableWidget *grid, int n) {
        QStringList out;
        for (int c = 0; c < n; ++c)
            out << grid->horizontalHeaderItem(c)->text();
        return out;
    };
    TDW_PassRuleListForm list;
    EXPECT_EQ(list.windowTitle(), QStringLiteral("Pass Rule List"));
    EXPECT_EQ(list.Btn_Download->text(), QStringLiteral("Download to  all  device "));
    EXPECT_EQ(headers(list.Grid_Rule, 4), (QStringList{"Index", "Rule Name", "Start Date", "End Date"}));
    TDW_PassRuleForm editor;
    editor.LoadData(RuleID(1));
    EXPECT_EQ(editor.Label_DateFrom->text(), QStringLiteral("From"));
    EXPECT_EQ(editor.Label_DateTo->text(), QStringLiteral("To"));
    TDW_DeviceViewPassRuleListForm device;
    EXPECT_EQ(device.Btn_ViewRule->text(), QStringLiteral("View"));
    EXPECT_EQ(headers(device.Grid_Rule, 4), (QStringList{"Index", "Rule Name", "Start Date", "End Date"}));
}

TEST_P(PassRuleTest, CheckRefusesWhatAControllerCannotHold)
{
    // The cases below start from a rule that passes the check, so an error can come only from the
    // one change a case makes. The index check shows that the rule was really found.
    const TPassRuleData sound = LoadPassRule(Conn(), RuleID(1));
    ASSERT_EQ(sound.RuleIndex, 1);
    EXPECT_EQ(CheckPassRule(sound), QString());
    // Weeks is indexed by day and slot from 0, but the messages count slots from 1: Weeks[3][4] is
    // reported as Wednesday time 5. The two year cases use the days right outside the range, 31
    // December 1999 and 1 January 2100.
    const struct {
        const char *Name;
        std::function<void(TPassRuleData &)> Change;
        QString Error;
    } cases[] = {
        {"start only", [](TPassRuleData &r) { r.Weeks[0][0].Start = QTime(8, 0); },
         "Please input Sunday end time 1!"},
        {"end only", [](TPassRuleData &r) { r.Weeks[3][4].End = QTime(8, 0); },
         "Please input Wednesday start time 5!"},
        {"end equals start",
         [](TPassRuleData &r) {
             // A slot must have a length, so equal times are refused just as reversed ones are.
             r.Weeks[1][2] = {QTime(9, 0), QTime(9, 0)};
         },
         "Invalid time setting: Monday time 3!"},
        {"end before start",
         [](TPassRuleData &r) {
             r.Weeks[6][0] = {QTime(10, 0), QTime(9, 0)};
         },
         "Invalid time setting: Saturday time 1!"},
        {"start after end",
         [](TPassRuleData &r) {
             r.StartDate = QDate(2026, 5, 2);
             r.EndDate = QDate(2026, 5, 1);
         },
         "The start date is later than the end date!"},
        {"year before 2000", [](TPassRuleData &r) { r.StartDate = QDate(1999, 12, 31); },
         "The dates of a pass rule lie in the years 2000 to 2099!"},
        {"year after 2099", [](TPassRuleData &r) { r.EndDate = QDate(2100, 1, 1); },
         "The dates of a pass rule lie in the years 2000 to 2099!"},
        {"25 holidays",
         [](TPassRuleData &r) {
             // 1 to 25 January, all different days, one more than the limit of 24.
             for (int i = 0; i < 25; ++i)
                 r.Holidays << QDate(2026, 1, 1).addDays(i);
         },
         "A pass rule holds at most 24 holidays!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh copy for each case keeps one case's change out of the next.
        TPassRuleData r = sound;
        c.Change(r);
        EXPECT_EQ(CheckPassRule(r), c.Error);
    }

    // The editor keeps one entry per day and refuses a 25th, and a refused
    // save writes nothing and keeps the window open.
    TDW_PassRuleForm f;
    f.LoadData(RuleID(1));
    // 1 to 24 March fill the list to its limit; the repeated 1 March adds no entry.
    for (int i = 0; i < 24; ++i)
        f.AddHoliday(QDate(2026, 3, 1).addDays(i));
    f.AddHoliday(QDate(2026, 3, 1));
    EXPECT_EQ(f.LB_Holiday1->count(), 24);
    // OnModal takes the place of the user in a modal window: it receives the dialog, and what it
    // returns counts as the dialog's result. 1 June is not in the list yet, so the refusal is due
    // to the limit and not to a repeated day.
    OnModal = [](QDialog &d) {
        static_cast<TDW_PickHolidayForm &>(d).MonthCalendar->setSelectedDate(QDate(2026, 6, 1));
        return int(QDialog::Accepted);
    };
    f.Btn_AddHoliday->click();
    EXPECT_EQ(f.LB_Holiday1->count(), 24);
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("A pass rule holds at most 24 holidays!"));
    // The 24 holidays are allowed, so the empty Sunday slot from 09:00 to 09:00 is what stops this
    // save.
    f.Page1_WeekPageCtrl->Chk[0][0]->click();
    f.Page1_WeekPageCtrl->EditStart[0][0]->setTime(QTime(9, 0));
    f.Page1_WeekPageCtrl->EditEnd[0][0]->setTime(QTime(9, 0));
    f.Btn_Save->click();
    EXPECT_EQ(BoxTexts().last(), QStringLiteral("Invalid time setting: Sunday time 1!"));
    EXPECT_NE(f.result(), QDialog::Accepted);
    // The 24 days in the window's list must not have reached the table, which would hold them if
    // the save wrote holidays before checking.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRuleHoliday"), 0);
}

TEST_P(PassRuleTest, EditorSavesSlotsDatesAndHolidaysAndUntickingFreesASlot)
{
    EditRuleTwo();
    TPassRuleData r = LoadPassRule(Conn(), RuleID(2));
    EXPECT_EQ(r.RuleName, QStringLiteral("Office"));
    EXPECT_EQ(r.StartDate, QDate(2026, 1, 1));
    EXPECT_EQ(r.EndDate, QDate(2026, 12, 31));
    EXPECT_EQ(r.Weeks[1][1].Start, QTime(13, 0));
    EXPECT_EQ(r.Weeks[1][1].End, QTime(17, 30));
    // Sunday was never ticked, so its slot must load as free and not as a slot at midnight.
    EXPECT_TRUE(r.Weeks[0][0].Free());
    EXPECT_EQ(r.Holidays, (QList<QDate>{QDate(2026, 1, 1), QDate(2026, 12, 25)}));

    // The list shows the new name; the editor reopens with the slots ticked.
    TDW_PassRuleListForm list;
    // One row for each rule, in index order: rule 2 is in row 1, and rule 1, which has no dates,
    // shows an empty cell in row 0.
    EXPECT_EQ(list.Grid_Rule->rowCount(), 6);
    EXPECT_EQ(list.Grid_Rule->item(1, 1)->text(), QStringLiteral("Office"));
    EXPECT_EQ(list.Grid_Rule->item(1, 2)->text(), DateToStr(QDate(2026, 1, 1)));
    EXPECT_EQ(list.Grid_Rule->item(0, 2)->text(), QString());

    TDW_PassRuleForm f;
    f.LoadData(RuleID(2));
    EXPECT_TRUE(f.Page1_WeekPageCtrl->Chk[1][0]->isChecked());
    EXPECT_TRUE(f.Page1_WeekPageCtrl->EditStart[1][0]->isEnabled());
    // Monday slot 4 is not in use, so its time cannot be edited until it is ticked.
    EXPECT_FALSE(f.Page1_WeekPageCtrl->EditStart[1][3]->isEnabled());
    f.Page1_WeekPageCtrl->Chk[1][0]->click();  // untick Monday slot 1
    // The list is in date order, so row 0 is 1 January, and 25 December is the one that must
    // remain.
    f.LB_Holiday1->setCurrentRow(0);
    f.Btn_RemoveHoliday->click();
    // A QDateEdit cannot be empty, so its minimum date stands for no date; the save turns it into
    // the null EndDate checked below.
    f.Edit_EndDate->setDate(f.Edit_EndDate->minimumDate());  // no end
    f.Btn_Save->click();
    r = LoadPassRule(Conn(), RuleID(2));
    EXPECT_TRUE(r.Weeks[1][0].Free());
    // Freeing slot 1 must not move slot 2 up into its place.
    EXPECT_FALSE(r.Weeks[1][1].Free());
    EXPECT_TRUE(r.EndDate.isNull());
    EXPECT_EQ(r.Holidays, (QList<QDate>{QDate(2026, 12, 25)}));

    TDW_PassRuleForm g;
    g.LoadData(RuleID(2));
    // Clearing is followed by a save, after which the whole table must be empty, as rule 2 was the
    // only rule with holidays.
    g.Btn_ClearHoliday->click();
    g.Btn_Save->click();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM DW_PassRuleHoliday"), 0);

    // Cancel writes nothing.
    TDW_PassRuleForm h;
    h.LoadData(RuleID(2));
    h.Edit_Page1_RuleName->setText(QStringLiteral("Changed"));
    h.Btn_Cancel->click();
    EXPECT_EQ(LoadPassRule(Conn(), RuleID(2)).RuleName, QStringLiteral("Office"));
}

// Saving a rule from the list reloads it: the columns keep their widths
// and the header still spans the grid (no empty grey part).
TEST_P(PassRuleTest, TheListKeepsItsColumnsAfterASave)
{
    TDW_PassRuleListForm list;
    list.show();
    QHeaderView *header = list.Grid_Rule->horizontalHeader();
    auto widths = [&] {
        QList<int> out;
        for (int c = 0; c < header->count(); ++c)
            out << header->sectionSize(c);
        return out;
    };
    // The sections' total length must reach at least the width of the viewport, otherwise a bare
    // strip shows at the right.
    auto spans = [&] { return header->length() >= list.Grid_Rule->viewport()->width(); };
    // The viewport has its real width only once the window is shown and laid out, so the widths
    // are taken after this wait.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    const QList<int> before = widths();
    EXPECT_TRUE(spans());
    // The second round reloads a list that was already reloaded once, and with a one-letter name,
    // so columns fitted anew to their contents would be caught shrinking.
    for (const char *name : {"Office", "A"}) {
        SCOPED_TRACE(name);
        list.Grid_Rule->selectRow(1);
        OnModal = [name](QDialog &d) {
            // The reference cast throws if any other dialog opens, so a wrong window cannot pass
            // for the editor.
            auto &f = dynamic_cast<TDW_PassRuleForm &>(d);
            f.Edit_Page1_RuleName->setText(QString::fromLatin1(name));
            f.Btn_Save->click();
            return f.result();
        };
        list.Btn_Edit->click();
        EXPECT_EQ(list.Grid_Rule->item(1, 1)->text(), QString::fromLatin1(name));
        const QList<int> after = widths();
        // The last column is left out here; spans() checks the right edge instead.
        for (int c = 0; c + 1 < after.size(); ++c)
            EXPECT_GE(after[c], before[c]) << "column " << c;
        EXPECT_TRUE(spans()) << header->length() << " of " << list.Grid_Rule->viewport()->width();
    }
}

TEST_P(PassRuleTest, DownloadToAllReadsBackEqualAndNamesTheControllersThatFailed)
{
    // With no controller registered nothing is sent.
    TDW_PassRuleListForm list;
    // The transport is not started yet. An empty device list has no failures, so it counts as
    // success.
    list.Btn_DownloadClick();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed set pass rule of all device"});

    EditRuleTwo();
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TSimController &lobby = AddController("002", "Lobby");
    // Registered in the database only, with no simulated controller behind the address, so its
    // download gets no answer. The other two must still receive everything.
    RegisterDevice("003", "Silent", "127.0.0.239");
    UI.Boxes.clear();
    list.Btn_DownloadClick();
    ASSERT_EQ(BoxTexts().size(), 1);
    EXPECT_EQ(BoxTexts()[0], QStringLiteral("Failed set pass rule of these devices:Silent"));

    for (TSimController *c : {&gate, &lobby}) {
        SCOPED_TRACE(c->IP().toStdString());
        // Entry i belongs to rule i + 1, so rule 2 is at index 1.
        std::array<QDate, 6> starts, ends;
        ASSERT_TRUE(DWCmdSender().ReadPassRuleTime(c->IP(), "0", starts, ends));
        EXPECT_EQ(starts[1], QDate(2026, 1, 1));
        EXPECT_EQ(ends[1], QDate(2026, 12, 31));
        // A controller's dates for a rule without a range are not blank as read; these two
        // functions turn them back into null dates.
        EXPECT_EQ(DeviceRuleStart(starts[0]), QDate());  // rule 1 has no range
        EXPECT_EQ(DeviceRuleEnd(ends[0]), QDate());
        // Seven days of five slots in one row, at day * 5 + slot counted from 0: Monday slot 1 is
        // 1 * 5 + 0 = 5, Saturday slot 5 is 6 * 5 + 4 = 34.
        std::array<QTime, 35> st, et;
        ASSERT_TRUE(DWCmdSender().ReadPassRule(c->IP(), "0", 2, st, et));
        EXPECT_EQ(st[5], QTime(8, 0));  // Monday slot 1
        EXPECT_EQ(et[5], QTime(12, 0));
        EXPECT_EQ(st[34], QTime(9, 0));  // Saturday slot 5
        EXPECT_EQ(et[34], QTime(10, 0));
        std::array<QDate, 24> days;
        ASSERT_TRUE(DWCmdSender().ReadHolidays(c->IP(), "0", 2, days));
        // Month and day only, in date order.
        EXPECT_EQ(QPair(days[0].month(), days[0].day()), QPair(1, 1));
        EXPECT_EQ(QPair(days[1].month(), days[1].day()), QPair(12, 25));
        // The array has room for 24 days; entries past the two stored holidays come back as
        // invalid dates.
        EXPECT_FALSE(days[2].isValid());
    }

    // Once the silent one is gone the download succeeds.
    Conn().ExecSQL("DELETE FROM DW_Device WHERE DeviceName = 'Silent'");
    UI.Boxes.clear();
    list.Btn_DownloadClick();
    EXPECT_EQ(BoxTexts(), QStringList{"Succeed set pass rule of all device"});
}

TEST_P(PassRuleTest, RuleDatedOutsideTheControllerYearsGoesClosedAndIsNamed)
{
    struct TCase {
        const char *Name;
        std::function<void(TDW_PassRuleListForm &, TDW_DeviceManagementForm &)> Click;
        QString Result;
    };
    // Three ways to start a download must give the same warning and the same dates on the
    // controller; only the closing message depends on the button. Each lambda uses one of the two
    // forms and ignores the other.
    const TCase cases[] = {
        {"rule list", [](auto &list, auto &) { list.Btn_Download->click(); },
         "Succeed set pass rule of all device"},
        {"one controller", [](auto &, auto &m) { m.Btn_SetPassRule->click(); },
         "Succeed download the pass rules to device"},
        {"every controller", [](auto &, auto &m) { m.Btn_SetPassRuleAll->click(); },
         "Succeed set pass rule of all device"},
    };
    EditRuleTwo();
    // Written by another station past the editor's check.
    Conn().ExecSQL("UPDATE DW_PassRule SET RuleName = 'Night', EndDate = ? WHERE RuleIndex = 3",
                   {QDate(2150, 6, 30)});
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TDW_PassRuleListForm list;
    TDW_DeviceManagementForm management;
    // The button for one controller works on the selected device, so the gate must be the
    // selection before the cases run.
    ASSERT_EQ(management.SelectedDeviceID(), gate.DeviceID);
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        // The controller holds a range for the rule before each download.
        std::array<QDate, 6> starts, ends;
        // An open range is loaded first, so the closed dates read afterwards must come from this
        // case's download and cannot be left from the one before.
        starts.fill(QDate(2000, 1, 1));
        ends.fill(QDate(2099, 12, 31));
        ASSERT_TRUE(DWCmdSender().DownloadPassRuleTime(gate.IP(), "0", starts, ends));
        UI.Boxes.clear();
        c.Click(list, management);
        // The warning comes first and the download still goes ahead, so the success message
        // follows it.
        EXPECT_EQ(BoxTexts(), (QStringList{"These pass rules have dates outside the years 2000 to 2099; the "
                                           "devices get them without a valid date, so they open no door:\n"
                                           "Night: 06-30-2150 outside 2000 to 2099",
                                           c.Result}));
        ASSERT_TRUE(DWCmdSender().ReadPassRuleTime(gate.IP(), "0", starts, ends));
        // Rule 3 is at index 2. Its start lies after its end, so no day falls within the range and
        // the rule opens nothing, whereas leaving the dates out would mean no limit.
        EXPECT_EQ(starts[2], QDate(2099, 12, 31));
        EXPECT_EQ(ends[2], QDate(2000, 1, 1));
        EXPECT_EQ(starts[1], QDate(2026, 1, 1));  // the other rules as stored
        EXPECT_EQ(ends[1], QDate(2026, 12, 31));
    }
}

TEST_P(PassRuleTest, ControllerRulesShownBesideTheDatabaseWithDifferencesInRed)
{
    EditRuleTwo();
    StartTransport();
    TSimController &gate = AddController("001", "Gate");
    TDW_PassRuleListForm list;
    list.Btn_DownloadClick();
    ASSERT_EQ(BoxTexts().last(), QStringLiteral("Succeed set pass rule of all device"));
    // The database moves on: Monday slot 1 now starts 08:30.
    Conn().ExecSQL("UPDATE DW_PassRuleDetail SET StartTime1 = ? WHERE RuleID = ? AND Week = 2",
                   {QTime(8, 30), RuleID(2)});

    // Device management's "View Pass Rule" reads the dates and opens the list.
    KeyloftWindows() = {};
    // The table of openers was just emptied, so registering again puts the program's own windows
    // back and the view below opens the real form.
    RegisterKeyloftWindows();
    {
        TDW_DeviceManagementForm management;
        ASSERT_EQ(management.SelectedDeviceID(), gate.DeviceID);
        QString shownStart;
        OnModal = [&](QDialog &d) {
            auto &l = static_cast<TDW_DeviceViewPassRuleListForm &>(d);
            // The text is copied out while the dialog exists, and the check after the call also
            // shows that the dialog was opened.
            shownStart = l.Grid_Rule->item(1, TDW_DeviceViewPassRuleListForm::colStart)->text();
            return int(QDialog::Rejected);
        };
        management.ViewPassRule();
        EXPECT_EQ(Opened, QStringList{"TDW_DeviceViewPassRuleListForm"});
        EXPECT_EQ(shownStart, DateToStr(QDate(2026, 1, 1)));
        // The check at the end expects only the window opened from the list.
        Opened.clear();
    }

    // The caller owns the returned item; the unique_ptr frees it after the form has taken its
    // copy.
    std::unique_ptr<TDRDeviceItem> device(DW_BizObject().GetDeviceItem(gate.DeviceID));
    ASSERT_TRUE(device);
    std::array<QDate, 6> starts, ends;
    ASSERT_TRUE(DWCmdSender().ReadPassRuleTime(gate.IP(), "0", starts, ends));
    TDW_DeviceViewPassRuleListForm rules;
    rules.FDevItem = *device;
    rules.LoadData(starts, ends);
    EXPECT_EQ(rules.windowTitle(), QStringLiteral("Pass Rule List Of Device - Gate"));
    EXPECT_EQ(rules.Grid_Rule->item(0, TDW_DeviceViewPassRuleListForm::colStart)->text(), QString());
    EXPECT_EQ(rules.Grid_Rule->item(0, TDW_DeviceViewPassRuleListForm::colEnd)->text(), QString());
    // Only a slot time was changed in the database, so the controller's date and the database's
    // still agree.
    EXPECT_EQ(rules.Grid_Rule->item(1, TDW_DeviceViewPassRuleListForm::colStart)->text(),
              rules.Grid_Rule->item(1, TDW_DeviceViewPassRuleListForm::colStartDB)->text());

    rules.Grid_Rule->selectRow(1);
    // These checks run only if the window opens, which the check of Opened after the call
    // confirms.
    OnModal = [&](QDialog &d) {
        auto &v = static_cast<TDW_DeviceViewPassRuleForm &>(d);
        TPassRuleWeekPages &p = *v.Page1_WeekPageCtrl;
        EXPECT_EQ(v.windowTitle(), QStringLiteral("Pass Rule - Gate"));
        EXPECT_TRUE(p.Chk[1][0]->isChecked());
        // The field shows the controller's 08:00, not the database's 08:30. The start and the
        // slot's label are marked, but not the end, equal at 12:00, nor the tick, as the slot is
        // in use on both sides.
        EXPECT_EQ(p.EditStart[1][0]->time(), QTime(8, 0));
        EXPECT_TRUE(TPassRuleWeekPages::Differs(p.EditStart[1][0]));
        EXPECT_TRUE(TPassRuleWeekPages::Differs(p.Label[1][0]));
        EXPECT_FALSE(TPassRuleWeekPages::Differs(p.EditEnd[1][0]));
        EXPECT_FALSE(TPassRuleWeekPages::Differs(p.Chk[1][0]));
        // Slots equal to the database, in use or free, show no red.
        EXPECT_FALSE(TPassRuleWeekPages::Differs(p.EditStart[1][1]));
        EXPECT_FALSE(TPassRuleWeekPages::Differs(p.EditStart[0][0]));
        EXPECT_FALSE(p.Chk[0][0]->isChecked());
        EXPECT_EQ(v.LB_Holiday1->count(), 2);
        return int(QDialog::Rejected);
    };
    rules.Btn_ViewRuleClick();
    EXPECT_EQ(Opened, QStringList{"TDW_DeviceViewPassRuleForm"});

    // A controller that does not answer.
    gate.Dev->Stop();
    UI.Boxes.clear();
    rules.Btn_ViewRule->click();
    EXPECT_EQ(BoxTexts(), QStringList{"Failed to read pass rule!"});
}

// Runs every test of the class once for each database engine, named after it.
INSTANTIATE_TEST_SUITE_P(Engines, PassRuleTest, QUORVIN_DB_ENGINES, DbEngineName);
