// The data clear on both engines: the day bounds of the range, the file
// types of recordings and snapshots, the step order with tips and pauses,
// the input checks, and a failing step.
#include "admintestenv.h"

#include "framework_strings.h"
#include "sysdataclear.h"

#include <QStringList>

namespace {

// One table with the two columns a test row needs. The names are put into the SQL text, since a
// placeholder can stand only for a value.
struct TTimeTable {
    const char *Table;
    const char *KeyColumn;
    const char *TimeColumn;
};

// Wardrun_Cap is not listed, because its rows also need a file type and are cleared by two
// separate steps.
const TTimeTable Tables[] = {
    {"Wardrun_Call", "CallID", "CallTime"},    {"Wardrun_Alarm", "AlarmID", "AlarmTime"},
    {"Wardrun_Event", "EventID", "EventTime"}, {"Wardrun_Message", "MsgID", "SendTime"},
    {"DW_PassRecord", "PassID", "PassTime"},
};

// Stamps around a range of 2026-03-10 to 2026-03-12: the first two and the
// last one stay, the others go.
const char *const Stamps[] = {
    "2026-03-09 00:00:00.000", "2026-03-09 23:59:59.999",  // before the start day
    "2026-03-10 00:00:00.000", "2026-03-11 12:00:00.000",  // inside
    "2026-03-12 00:00:00.000", "2026-03-12 18:00:00.000", "2026-03-12 23:59:59.000",
    "2026-03-12 23:59:59.999",  // the whole end day
    "2026-03-13 00:00:00.000",  // the next day's midnight stays
};
// Two stamps on the 10th and 11th and four on the 12th make six of the nine, so three rows stay
// per table. It must be changed together with Stamps.
constexpr int StampsInside = 6;

}  // namespace

// Puts a row for each stamp into each table and replaces the job's tip and pause by entries in
// Log. The tests can then check the order of the steps without waiting for real pauses.
class DataClearTest : public AdminDbTest {
protected:
    void SetUp() override
    {
        AdminDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // One counter runs through all the tables, so no key comes twice; the first is K000000001.
        int key = 0;
        for (const TTimeTable &t : Tables)
            for (const char *stamp : Stamps)
                Conn().ExecSQL(QStringLiteral("INSERT INTO %1 (%2, %3) VALUES (?, ?)")
                                   .arg(t.Table, t.KeyColumn, t.TimeColumn),
                               {QStringLiteral("K%1").arg(++key, 9, 10, QLatin1Char('0')), At(stamp)});
        // Nine rows for each of the five types: JPG and BMP belong to the capture step, the other
        // three to the recording step.
        for (const char *type : {"JPG", "BMP", "AV", "Video", "Audio"})
            for (const char *stamp : Stamps)
                Conn().ExecSQL(
                    "INSERT INTO Wardrun_Cap (CapID, CapTime, FileType, FileName) VALUES (?, ?, ?, ?)",
                    {QStringLiteral("C%1").arg(++key, 9, 10, QLatin1Char('0')), At(stamp),
                     QString::fromLatin1(type), QStringLiteral("/rec/x")});
        Job.TipMs = 3000;
        Job.PauseMs = 500;
        Job.ShowTip = [this](const QString &text, int ms) {
            Log << QStringLiteral("tip %1 %2").arg(text).arg(ms);
        };
        Job.HideTip = [this] { Log << QStringLiteral("hide"); };
        Job.Pause = [this](int ms) { Log << QStringLiteral("pause %1").arg(ms); };
    }
    // Builds one placeholder for each type, so two types give "FileType IN (?,?)" with two
    // parameters.
    int CapRows(const QStringList &types)
    {
        QStringList marks;
        TSqlParams params;
        for (const QString &t : types) {
            marks << QStringLiteral("?");
            params << t;
        }
        return Rows("Wardrun_Cap", QStringLiteral("FileType IN (%1)").arg(marks.join(',')), params);
    }
    TDataClearJob Job;
    QStringList Log;
    // Both days belong to the range, so the deletion has to reach up to the midnight after End.
    const QDate Start{2026, 3, 10}, End{2026, 3, 12};
};

TEST_P(DataClearTest, EveryStepDeletesTheWholeDaysAndKeepsTheNextMidnight)
{
    TDataClearOptions all;
    for (bool &b : all.Steps)
        b = true;
    // The result is the number of steps that were run, here all of them.
    EXPECT_EQ(Job.DoClear(Conn(), Start, End, all), int(dcsCount));
    const int n = int(std::size(Stamps));
    for (const TTimeTable &t : Tables) {
        SCOPED_TRACE(t.Table);
        EXPECT_EQ(Rows(t.Table), n - StampsInside);
        // An end bound that included the next midnight would delete this row.
        EXPECT_EQ(Rows(t.Table, QStringLiteral("%1 = ?").arg(t.TimeColumn), {At("2026-03-13 00:00:00.000")}),
                  1);
        // The last millisecond before the start day must stay as well.
        EXPECT_EQ(Rows(t.Table, QStringLiteral("%1 = ?").arg(t.TimeColumn), {At("2026-03-09 23:59:59.999")}),
                  1);
    }
    EXPECT_EQ(Rows("Wardrun_Cap"), 5 * (n - StampsInside));

    // The steps in their fixed order, each with its tip, then its pause.
    QStringList expected;
    for (int i = 0; i < dcsCount; ++i)
        expected << QStringLiteral("tip %1 3000").arg(DataClearStepTip(TDataClearStep(i)))
                 << QStringLiteral("pause 500");
    // The tip is hidden once, after the last pause, and not between the steps.
    expected << QStringLiteral("hide");
    EXPECT_EQ(Log, expected);
    EXPECT_EQ(Log.first(), QStringLiteral("tip Deleting records ... 3000"));
    EXPECT_FALSE(Conn().InTransaction());
}

TEST_P(DataClearTest, OneDayRangeDeletesThatWholeDay)
{
    TDataClearOptions o;
    o.Steps[dcsAlarm] = true;
    // The same day as start and end is a range of 24 hours: the four stamps of the 12th go and
    // five of the nine stay.
    Job.DoClear(Conn(), End, End, o);
    EXPECT_EQ(Rows("Wardrun_Alarm", "AlarmTime >= ? AND AlarmTime < ?",
                   {At("2026-03-12 00:00:00.000"), At("2026-03-13 00:00:00.000")}),
              0);
    EXPECT_EQ(Rows("Wardrun_Alarm"), int(std::size(Stamps)) - 4);
    EXPECT_EQ(Rows("Wardrun_Call"), int(std::size(Stamps)));  // not ticked
}

TEST_P(DataClearTest, CapturesAndRecordingsAreClearedApart)
{
    const int n = int(std::size(Stamps));
    TDataClearOptions capture;
    capture.Steps[dcsCapture] = true;
    Job.DoClear(Conn(), Start, End, capture);
    // Two types with three rows left each make 6, while the recordings still have all 3 * 9 = 27.
    EXPECT_EQ(CapRows({"JPG", "BMP"}), 2 * (n - StampsInside));
    EXPECT_EQ(CapRows({"AV", "Video", "Audio"}), 3 * n);

    TDataClearOptions record;
    record.Steps[dcsRecord] = true;
    Job.DoClear(Conn(), Start, End, record);
    EXPECT_EQ(CapRows({"AV", "Video", "Audio"}), 3 * (n - StampsInside));
    // Still the 6 rows from the first clear, so the recording step did not touch the snapshots.
    EXPECT_EQ(CapRows({"JPG", "BMP"}), 2 * (n - StampsInside));
}

// The access controllers' count of their pass records in the database
// follows the clear.
TEST_P(DataClearTest, TheControllersCountTheirPassRecordsLeft)
{
    for (const char *id : {"DEV0000001", "DEV0000002", "DEV0000003"})
        Conn().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceName, EventCount_UpLoaded) VALUES (?, ?, 0)",
                       {QString::fromLatin1(id), QString::fromLatin1(id)});
    // The first five stamps are the first controller's, the others the
    // second's; the third has none.
    Conn().ExecSQL("UPDATE DW_PassRecord SET DeviceID = CASE WHEN PassTime < ? THEN 'DEV0000001' ELSE "
                   "'DEV0000002' END",
                   {At("2026-03-12 18:00:00.000")});
    // The counters are first set from the rows, so they are right before the clear and a wrong
    // value afterwards comes from the clear.
    Conn().ExecSQL("UPDATE DW_Device SET EventCount_UpLoaded = (SELECT COUNT(*) FROM DW_PassRecord r WHERE "
                   "r.DeviceID = DW_Device.DeviceID)");
    auto counter = [this](const char *id) {
        return Conn()
            .SQLValue("SELECT EventCount_UpLoaded FROM DW_Device WHERE DeviceID = ?", 0,
                      {QString::fromLatin1(id)})
            .toInt();
    };
    ASSERT_EQ(counter("DEV0000001"), 5);
    ASSERT_EQ(counter("DEV0000002"), 4);

    TDataClearOptions o;
    o.Steps[dcsPassRecord] = true;
    Job.DoClear(Conn(), Start, End, o);
    // The first controller keeps its two stamps of the 9th and loses three; the second loses three
    // of the 12th and keeps the midnight of the 13th.
    EXPECT_EQ(Rows("DW_PassRecord", "DeviceID = 'DEV0000001'"), 2);
    EXPECT_EQ(Rows("DW_PassRecord", "DeviceID = 'DEV0000002'"), 1);
    EXPECT_EQ(counter("DEV0000001"), 2);
    EXPECT_EQ(counter("DEV0000002"), 1);
    // A controller without pass records must end with 0 and not with an empty value.
    EXPECT_EQ(counter("DEV0000003"), 0);
    EXPECT_FALSE(Conn().InTransaction());
}

TEST_P(DataClearTest, FailingStepStopsTheClearAndKeepsTheStepsDone)
{
    // Makes the event step fail, which lies between the call list and the messages in the order of
    // the steps.
    Conn().ExecSQL("DROP TABLE Wardrun_Event");
    Conn().RefreshSchemaInfo();
    TDataClearOptions o;
    o.Steps[dcsCallList] = o.Steps[dcsEvent] = o.Steps[dcsMessage] = true;
    EXPECT_ANY_THROW(Job.DoClear(Conn(), Start, End, o));
    // The finished step is not rolled back when a later one fails.
    EXPECT_EQ(Rows("Wardrun_Call"), int(std::size(Stamps)) - StampsInside);  // done and kept
    EXPECT_EQ(Rows("Wardrun_Message"), int(std::size(Stamps)));              // never reached
    // The tip must go away on a failure too, or it would stay on the screen.
    EXPECT_EQ(Log.last(), QStringLiteral("hide"));
    EXPECT_FALSE(Conn().InTransaction());
}

INSTANTIATE_TEST_SUITE_P(Engines, DataClearTest, QUORVIN_DB_ENGINES, DbEngineName);

// CheckInput needs neither a database nor a job object, so this test runs once and not for each
// engine.
TEST(DataClearCheck, RefusesBadInputBeforeAnything)
{
    // No step is ticked in fresh options, so "none" stands for an empty selection.
    TDataClearOptions none, one;
    one.Steps[dcsMessage] = true;
    const QDate d1(2026, 1, 5), d2(2026, 1, 6);
    struct {
        QDate Start, End;
        const TDataClearOptions *Options;
        QString Expected;
    } cases[] = {
        {QDate(), d2, &one, APP_SYS_Tip_InputClearDate},
        {d1, QDate(), &one, APP_SYS_Tip_InputClearDate},
        {d2, d1, &one, App_SYS_Tip_InvalidClearDate},
        {d2, d1, &none, App_SYS_Tip_InvalidClearDate},  // the range is checked first
        {d1, d2, &none, APP_SYS_Tip_NoSelOptionToClear},
        {d1, d1, &one, QString()},
        {d1, d2, &one, QString()},
    };
    // An empty text means that the input is accepted. That holds for a range of one day too, where
    // start and end are equal.
    for (const auto &c : cases)
        EXPECT_EQ(TDataClearJob::CheckInput(c.Start, c.End, *c.Options), c.Expected)
            << c.Start.toString().toStdString() << " .. " << c.End.toString().toStdString();
}
