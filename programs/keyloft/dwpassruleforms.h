#pragma once
// The six pass rules of the access controllers: their list with the
// download to every controller, the rule editor (name, date range, five
// time slots per weekday, holidays), the holiday picker, and the two
// read-only views of the rules one controller holds, which mark in red
// where the controller differs from the database.
//
// A rule is edited as a TPassRuleData and checked whole before anything is
// written (slots, a date range of 2000..2099 with its start not after its
// end, at most 24 holidays: what a controller can hold); the save writes
// the rule, its seven day rows and its holidays in one transaction.

#include "baseform.h"
#include "dwrecords.h"

#include <QDate>
#include <QList>
#include <QTabWidget>
#include <QTime>

#include <array>

class QCalendarWidget;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTableWidget;
class QTimeEdit;
class TMyADOConnection;

struct TPassRuleSlot {
    QTime Start, End;  // both null: the slot is free
    bool Free() const { return Start.isNull() && End.isNull(); }
    bool InUse() const { return !Start.isNull() && !End.isNull() && Start < End; }
};

struct TPassRuleData {
    QString RuleID;
    int RuleIndex = 0;
    QString RuleName;
    QDate StartDate, EndDate;                           // null: no bound
    std::array<std::array<TPassRuleSlot, 5>, 7> Weeks;  // [week - 1][slot - 1], week 1 = Sunday
    QList<QDate> Holidays;                              // in date order
};

TPassRuleData LoadPassRule(TMyADOConnection &db, const QString &ruleID);
// The first fault as the message shown, empty when the rule can be saved.
QString CheckPassRuleWeek(const TPassRuleData &rule, int week);
QString CheckPassRule(const TPassRuleData &rule);
// Writes a checked rule in one transaction (nothing of it on failure).
void SavePassRule(TMyADOConnection &db, const TPassRuleData &rule);
// The caption of a weekday page, week 1 = Sunday.
QString WeekPageCaption(int week);

// The seven weekday pages with their 35 slots, found by their composed names
// (Chk_Page1_Week<w>_Time<i>, Edit_Page1_Week<w>_TimeStart<i>,
// Edit_Page1_Week<w>_TimeEnd<i>, Label_Page1_Week<w>_Time<i>).
class TPassRuleWeekPages : public QTabWidget {
    Q_OBJECT

public:
    explicit TPassRuleWeekPages(QWidget *parent, bool readOnly);
    void ApplyLanguage();
    void ShowRule(const TPassRuleData &rule);
    // The slots as ticked and typed; an unticked slot is free.
    void ReadRule(TPassRuleData &rule) const;

    QCheckBox *Chk[7][5] = {};
    QTimeEdit *EditStart[7][5] = {}, *EditEnd[7][5] = {};
    QLabel *Label[7][5] = {};

    void SlotClicked(int week, int slot);
    // Marks a control as differing from the database (red), or clears it.
    static void MarkDiffers(QWidget *w, bool differs);
    static bool Differs(const QWidget *w);

private:
    bool FReadOnly;
};

class TDW_PickHolidayForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_PickHolidayForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    QCalendarWidget *MonthCalendar = nullptr;
    QPushButton *Btn_OK = nullptr, *Btn_Cancel = nullptr;
};

class TDW_PassRuleForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_PassRuleForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    void LoadData(const QString &ruleID);
    // The rule as the window holds it.
    TPassRuleData Rule() const;
    // The picked date joins the list unless it is there; a 25th is refused.
    void AddHoliday(const QDate &date);
    void Btn_AddHolidayClick();
    void Btn_RemoveHolidayClick();
    void Btn_ClearHolidayClick();
    void Btn_SaveClick();
    QList<QDate> Holidays() const;

    QString FRuleID;
    QLineEdit *Edit_Page1_RuleName = nullptr;
    QDateEdit *Edit_StartDate = nullptr, *Edit_EndDate = nullptr;
    QLabel *Label_RuleName = nullptr, *Label_DateFrom = nullptr, *Label_DateTo = nullptr,
           *Label_Holiday = nullptr;
    TPassRuleWeekPages *Page1_WeekPageCtrl = nullptr;
    QListWidget *LB_Holiday1 = nullptr;
    QPushButton *Btn_AddHoliday = nullptr, *Btn_RemoveHoliday = nullptr, *Btn_ClearHoliday = nullptr,
                *Btn_Save = nullptr, *Btn_Cancel = nullptr;

private:
    void InsertHoliday(const QDate &date);
    TPassRuleData FRule;
};

class TDW_PassRuleListForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_PassRuleListForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    void ReRead();
    QString SelectedRuleID() const;
    void Btn_EditClick();
    // Downloads the rules to every controller; the controllers that failed
    // are named, and only a batch that finished whole reports success.
    void Btn_DownloadClick();

    QTableWidget *Grid_Rule = nullptr;
    QPushButton *Btn_Edit = nullptr, *Btn_Download = nullptr, *Btn_Close = nullptr;
};

// Dates as a controller holds them: 2000-01-01 as a start and 2099-12-31 as
// an end stand for no bound (a null date).
QDate DeviceRuleStart(const QDate &d);
QDate DeviceRuleEnd(const QDate &d);

class TDW_DeviceViewPassRuleForm : public TBaseForm {
    Q_OBJECT

public:
    explicit TDW_DeviceViewPassRuleForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    // The controller's slots and holidays of a rule beside the database's.
    void LoadData(const QString &ruleID, const std::array<QTime, 35> &startTimes,
                  const std::array<QTime, 35> &endTimes, const std::array<QDate, 24> &holidays);

    TDRDeviceItem FDevItem;
    TPassRuleWeekPages *Page1_WeekPageCtrl = nullptr;
    QLabel *Label_Holiday = nullptr;
    QListWidget *LB_Holiday1 = nullptr;
    QPushButton *Btn_Close = nullptr;
};

class TDW_DeviceViewPassRuleListForm : public TBaseForm {
    Q_OBJECT

public:
    enum TColumn { colIndex, colName, colStart, colEnd, colStartDB, colEndDB };
    explicit TDW_DeviceViewPassRuleListForm(QWidget *owner = nullptr);
    void ApplyLanguage() override;
    void LoadData(const std::array<QDate, 6> &startDates, const std::array<QDate, 6> &endDates);
    // Reads the selected rule and its holidays from the controller and shows
    // them; "Failed to read pass rule!" when it does not answer.
    void Btn_ViewRuleClick();

    TDRDeviceItem FDevItem;
    QTableWidget *Grid_Rule = nullptr;
    QPushButton *Btn_ViewRule = nullptr, *Btn_Close = nullptr;
};
