// Typing dates and times into the editors of a base form, offscreen, as an
// operator does: the regional formats, empty and filled editors, a click,
// Tab or Ctrl+A before typing, and the calendar of an empty editor.
#include "baseform.h"
#include "datetimeentry.h"
#include "formatsettings.h"
#include "guiapp.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QLineEdit>
#include <QTest>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// The programs' empty date: the special value text at the minimum.
const QDate kNoDate(1999, 12, 31);

// How a case gets into the editor before it types. The way of entry decides which section takes
// the first keys and whether the old content is selected.
enum class TStart { Tab, ClickAtStart, ClickAtEnd, SelectAll };

// A shown base form with a plain line edit above the editor under test. Form is declared first
// because Before is created on its panel, and members are initialised in the order of declaration.
struct TForm {
    TBaseForm Form;
    QLineEdit *Before = new QLineEdit(Form.BKPanel);
    QDateTimeEdit *Edit = nullptr;

    // The editor arrives without a parent; adding it to the panel's layout makes it a child of the
    // panel, so the form deletes it. Activation and the focus on Before come last, since Tab has
    // to start from a focused widget in the active window.
    explicit TForm(QDateTimeEdit *edit) : Edit(edit)
    {
        auto *v = new QVBoxLayout(Form.BKPanel);
        v->addWidget(Before);
        v->addWidget(edit);
        Form.show();
        QApplication::setActiveWindow(&Form);
        Before->setFocus();
    }
    // Finds the line edit inside the editor, because Qt keeps the spin box's own accessor
    // protected. Start() clicks on this child directly, so its positions count from the text area
    // and not from the editor's frame.
    QLineEdit *Line() const { return Edit->findChild<QLineEdit *>(); }
    void Start(TStart how)
    {
        QLineEdit *line = Line();
        const QPoint mid(0, line->height() / 2);
        switch (how) {
        case TStart::Tab:
            QTest::keyClick(Before, Qt::Key_Tab);
            break;
        case TStart::ClickAtStart:
            QTest::mouseClick(line, Qt::LeftButton, {}, mid + QPoint(2, 0));
            break;
        case TStart::ClickAtEnd:
            QTest::mouseClick(line, Qt::LeftButton, {}, mid + QPoint(line->width() - 4, 0));
            break;
        case TStart::SelectAll:
            // The click gives the editor the focus; Ctrl+A then goes to the editor itself, which
            // has to select all its sections and not just the clicked one.
            QTest::mouseClick(line, Qt::LeftButton, {}, mid + QPoint(2, 0));
            QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
            break;
        }
    }
};

// Builds an unparented date editor that TForm takes over. A null value is stored as the minimum
// date, where Qt shows the special text, here one blank, in place of a date. The calendar popup is
// switched on because calendarWidget() gives null without it.
QDateEdit *DateEditor(const QString &format, const QDate &value)
{
    auto *e = new QDateEdit;
    e->setCalendarPopup(true);
    e->setDisplayFormat(QtDateTimeFormat(format));
    e->setMinimumDate(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDate(value.isNull() ? kNoDate : value);
    return e;
}

struct TRegional {
    const char *Format;
    QChar Separator;
};

class DateTimeEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt allows no widget before the application object exists, so this precedes the test
        // bodies. The format settings are shared by the whole process and the tests change them,
        // hence the reset both here and in TearDown().
        TestApp();
        FormatSettings() = TFormatSettings();
    }
    void TearDown() override { FormatSettings() = TFormatSettings(); }
};

}  // namespace

TEST_F(DateTimeEntryTest, TypedDatesInEveryRegionalFormat)
{
    struct TCase {
        TRegional Regional;
        QDate Value;  // null: an empty editor
        TStart Start;
        const char *Keys;
        QDate Expected;
    };
    const TRegional us{"mm/dd/yyyy", QLatin1Char('-')};
    const TRegional de{"dd/mm/yyyy", QLatin1Char('.')};
    const TRegional iso{"yyyy/mm/dd", QLatin1Char('/')};
    const QDate filled(2001, 2, 3);
    // Digits without separators must run on from section to section: 12162026 is 12, 16, 2026. A
    // separator ends a short section, as in 1-5-2019. On a filled editor a click replaces one
    // section only: 11 at the start turns 2001-02-03 into 2001-11-03. The day-first rows start
    // from January, February and April because 31 is typed while the old month still stands, and
    // neither February nor April has 31 days.
    const TCase cases[] = {
        {us, {}, TStart::Tab, "12162026", QDate(2026, 12, 16)},
        {us, {}, TStart::ClickAtEnd, "12-16-2026", QDate(2026, 12, 16)},
        {us, {}, TStart::ClickAtStart, "1-5-2019", QDate(2019, 1, 5)},
        {us, filled, TStart::SelectAll, "12162026", QDate(2026, 12, 16)},
        {us, filled, TStart::SelectAll, "7-8-2010", QDate(2010, 7, 8)},
        {us, filled, TStart::ClickAtStart, "11", QDate(2001, 11, 3)},
        {us, filled, TStart::ClickAtEnd, "2008", QDate(2008, 2, 3)},
        {de, {}, TStart::Tab, "16.12.2026", QDate(2026, 12, 16)},
        {de, QDate(2001, 1, 3), TStart::SelectAll, "31122030", QDate(2030, 12, 31)},
        {de, QDate(2001, 2, 3), TStart::SelectAll, "31.12.2030", QDate(2030, 12, 31)},
        {de, QDate(2001, 4, 3), TStart::SelectAll, "31052030", QDate(2030, 5, 31)},
        {iso, {}, TStart::ClickAtStart, "20261216", QDate(2026, 12, 16)},
        {iso, filled, TStart::SelectAll, "2027/1/9", QDate(2027, 1, 9)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Regional.Format << " from " << qPrintable(c.Value.toString())
                                        << " start " << int(c.Start) << " keys " << c.Keys);
        // Must be set before DateEditor() runs in the next statement, since the display format is
        // built there.
        FormatSettings().DateSeparator = c.Regional.Separator;
        TForm f(DateEditor(QString::fromLatin1(c.Regional.Format), c.Value));
        f.Start(c.Start);
        QTest::keyClicks(f.Edit, QString::fromLatin1(c.Keys));
        // Nothing has left the editor yet, so the value has to be complete with the last key.
        EXPECT_EQ(f.Edit->date(), c.Expected) << qPrintable(f.Edit->text());
        EXPECT_FALSE(DateTimeEditIsEmpty(f.Edit));
    }
}

TEST_F(DateTimeEntryTest, TypedTimesInEverySection)
{
    struct TCase {
        const char *Format;
        TStart Start;
        const char *Keys;
        QTime Expected;
    };
    // The editor starts at 08:30, so untouched sections show in the result: 05 at the end gives
    // 08:05, and 07 at the end of the longer format gives 08:30:07. Here mm stands for minutes,
    // while in the date formats of the other tests it is the month.
    const TCase cases[] = {
        {"HH:mm", TStart::ClickAtStart, "1145", QTime(11, 45)},
        {"HH:mm", TStart::ClickAtEnd, "05", QTime(8, 5)},
        {"HH:mm", TStart::SelectAll, "0705", QTime(7, 5)},
        {"HH:mm", TStart::SelectAll, "7:05", QTime(7, 5)},
        {"HH:mm", TStart::Tab, "2359", QTime(23, 59)},
        {"HH:mm:ss", TStart::SelectAll, "235958", QTime(23, 59, 58)},
        {"HH:mm:ss", TStart::ClickAtEnd, "07", QTime(8, 30, 7)},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.Format << " start " << int(c.Start) << " keys " << c.Keys);
        auto *e = new QTimeEdit;
        e->setDisplayFormat(QtDateTimeFormat(QString::fromLatin1(c.Format)));
        e->setTime(QTime(8, 30));
        TForm f(e);
        f.Start(c.Start);
        QTest::keyClicks(f.Edit, QString::fromLatin1(c.Keys));
        EXPECT_EQ(f.Edit->time(), c.Expected) << qPrintable(f.Edit->text());
    }
}

TEST_F(DateTimeEntryTest, EmptyDateAndTimeStartFromTodayMidnight)
{
    // A date and time editor: typing the date leaves midnight, typing on
    // into the time sections sets them.
    auto *e = new QDateTimeEdit;
    e->setDisplayFormat(QtDateTimeFormat(QStringLiteral("mm/dd/yyyy hh:nn")));
    // The minimum doubles as the empty value, so setting the editor to it shows the blank text.
    e->setMinimumDateTime(QDateTime(QDate(1900, 1, 1), QTime(0, 0)));
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDateTime(e->minimumDateTime());
    TForm f(e);
    f.Start(TStart::ClickAtStart);
    QTest::keyClicks(f.Edit, QStringLiteral("03042026"));
    EXPECT_EQ(f.Edit->dateTime(), QDateTime(QDate(2026, 3, 4), QTime(0, 0)));
    // The leading blank steps over the gap between year and hour; 17 and 30 then fill the time
    // sections.
    QTest::keyClicks(f.Edit, QStringLiteral(" 1730"));
    EXPECT_EQ(f.Edit->dateTime(), QDateTime(QDate(2026, 3, 4), QTime(17, 30)));

    // A read-only editor stays empty.
    auto *ro = DateEditor(QStringLiteral("mm/dd/yyyy"), {});
    ro->setReadOnly(true);
    TForm g(ro);
    g.Start(TStart::Tab);
    QTest::keyClicks(g.Edit, QStringLiteral("12162026"));
    EXPECT_TRUE(DateTimeEditIsEmpty(g.Edit));
}

TEST_F(DateTimeEntryTest, CalendarOpensAtTheValueOrToday)
{
    const QDate today = QDate::currentDate();
    for (const QDate &value : {QDate(), QDate(2011, 6, 15)}) {
        SCOPED_TRACE(qPrintable(value.toString()));
        TForm f(DateEditor(QStringLiteral("mm/dd/yyyy"), value));
        // The arrow at the editor's right end opens the calendar.
        QTest::mouseClick(f.Edit, Qt::LeftButton, {}, QPoint(f.Edit->width() - 6, f.Edit->height() / 2));
        QCalendarWidget *calendar = f.Edit->calendarWidget();
        ASSERT_TRUE(QTest::qWaitFor([&] { return calendar->isVisible(); }, 5000));
        const QDate shown = value.isNull() ? today : value;
        EXPECT_EQ(calendar->yearShown(), shown.year());
        EXPECT_EQ(calendar->monthShown(), shown.month());
        // Hides the popup that holds the calendar without choosing a day. The editor must keep its
        // value, so an empty one stays at kNoDate although the calendar showed the current month.
        calendar->window()->hide();
        EXPECT_EQ(f.Edit->date(), value.isNull() ? kNoDate : value);
    }
}
