// The console's schema and database work on both engines.
#include "consoledbtest.h"

#include "dbjournal.h"
#include "dbtransaction.h"
#include "dmschema.h"
#include "wardrunoptiontable.h"

#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

// Fixed times in May 2024 keep the order of rows exact: At(5, 8, 30, 15) is 5 May, 08:30:15.
// Minutes and seconds left out are zero.
QDateTime At(int day, int h, int m = 0, int s = 0)
{
    return QDateTime(QDate(2024, 5, day), QTime(h, m, s));
}

// The four overloads give the keys in list order, so comparing them with a QStringList checks the
// sorting as well as which rows were found.
QStringList Ids(TCallList l)
{
    return KeysOf(l, [](const TCallListItem &i) { return i.FCallID; });
}
QStringList Ids(TAlarmList l)
{
    return KeysOf(l, [](const TAlarmItem &i) { return i.FAlarmID; });
}
QStringList Ids(TEventList l)
{
    return KeysOf(l, [](const TEventItem &i) { return i.FEventID; });
}
QStringList Ids(TRecordList l)
{
    return KeysOf(l, [](const TRecordItem &i) { return i.FRecordID; });
}

}  // namespace

// Tests on the fixture's database, run once per engine. The Add helpers write through the same
// Save methods the console uses, with just the fields that the list tests filter or sort by.
class ConsoleBizTest : public ConsoleDbTest {
protected:
    // What a second start must leave as it was: every console table's and
    // the view's columns, and the option rows.
    QStringList SchemaSnapshot()
    {
        // Tests also change the schema with plain SQL, so the connection's picture of it is read
        // anew before the columns are listed.
        Conn().RefreshSchemaInfo();
        QStringList out;
        // A name without columns would still give a line, ending in ": ". The second-start test
        // checks the view's line for that.
        for (const char *t : {"Wardrun_Call", "Wardrun_Alarm", "Wardrun_Event", "Wardrun_Cap",
                              "Wardrun_Message", "Wardrun_Option", "Wardrun_RoomInfo", "View_Wardrun_Alarm"})
            out << QString::fromLatin1(t) + ": " + Conn().TableColumns(t).join(',').toLower();
        return out + OptionRows();
    }
    // The start equals the call time and the end is 30 seconds later. CallTime is what the tests
    // expect the lists to be ordered by.
    void AddCall(const QString &id, TCallDir dir, bool missed, const QDateTime &t)
    {
        TCallListItem c;
        c.FCallID = id;
        c.FCallDir = dir;
        c.FMissed = missed;
        c.FCallTime = c.FStartTime = t;
        c.FEndTime = t.addSecs(30);
        Biz.SaveCallList(c);
    }
    // Every alarm gets the same IP and address, which the room rows in AlarmListsAndViewed match
    // on purpose.
    void AddAlarm(const QString &id, bool isAlarm, bool viewed, const QDateTime &t)
    {
        TAlarmItem a;
        a.FAlarmID = id;
        a.FIsAlarm = isAlarm;
        a.FViewed = viewed;
        a.FAlarmTime = t;
        a.FIP = "127.0.0.10";
        a.FDevAddr = "0101";
        Biz.SaveAlarm(a);
    }
    // Recordings and snapshots both go in through SaveRecord; the media type alone decides which
    // list shows them. The address comes as hex text and is kept as bytes, so "0101" becomes two
    // bytes.
    void AddCap(const QString &id, const QString &type, const QDateTime &t, const QString &ip,
                const char *addr)
    {
        TRecordItem r;
        r.FRecordID = id;
        r.FMediaType = type;
        r.FRecordTime = t;
        r.FEndTime = t.addSecs(60);
        r.FIP = ip;
        r.FDevAddr = QByteArray::fromHex(addr);
        r.FFileName = "/tmp/" + id;
        Biz.SaveRecord(r);
    }
    // Succeed and Replyed keep the item's defaults, which MessageState shows as "00" until a
    // report arrives.
    void AddMessage(const QString &id, const QString &ip, int cmdID, const QDateTime &t)
    {
        TMessageItem m;
        m.FMsgID = id;
        m.FIP = ip;
        m.FCmdID = cmdID;
        m.FSendTime = t;
        m.FSubject = "Subject " + id;
        Biz.SaveMessage(m);
    }
    // Two digits, Succeed then Replyed: "00" is still waiting, "01" was answered with a failure,
    // "11" with success. The message must exist, since the first row is read without a check for
    // one.
    QString MessageState(const QString &id)
    {
        auto ds = Conn().OpenSQL("SELECT Succeed, Replyed FROM Wardrun_Message WHERE MsgID = ?", {id});
        return QStringLiteral("%1%2").arg(ds->Fields(0)->AsBoolean()).arg(ds->Fields(1)->AsBoolean());
    }
};

// The fixture's database already holds the schema; registering, creating and patching it once more
// must change neither columns nor option rows.
TEST_P(ConsoleBizTest, ASecondStartLeavesSchemaAndOptionsAsTheyWere)
{
    const QStringList first = SchemaSnapshot();
    // These two checks keep the comparison below from passing on nothing: without them, two
    // snapshots with no options or with a missing view would be equal too.
    ASSERT_EQ(Count("Wardrun_Option"), 25);
    ASSERT_FALSE(first.filter("View_Wardrun_Alarm: ").constFirst().endsWith(": "));

    TSchemaRegistry again;
    RegisterFrameworkSchema(again);
    RegisterWardrunSchema(again);
    again.Create(Conn());
    // Run twice, so that a patch which adds something on each run shows up as well.
    Biz.DoAutoPatch();
    Biz.DoAutoPatch();
    EXPECT_EQ(SchemaSnapshot(), first);
}

// A database that an earlier schema made: no option or room table, the
// message table without its IP column, the alarm table without the command
// id. DoAutoPatch counts on the option
// table, so it makes it first, then every missing row.
TEST_P(ConsoleBizTest, AutoPatchCompletesADatabaseOfAnEarlierSchema)
{
    // Only the framework's tables are registered, so the console's own tables are absent until the
    // statements below make the two old ones.
    TSchemaRegistry framework;
    RegisterFrameworkSchema(framework);
    const TTestDatabase old = NewTestDatabase(Engine(), &framework);
    auto conn = old.Connect();
    // TableWithAudit gives a list of statements for the engine's dialect, and each has to be run
    // by itself.
    for (const QString &s : TableWithAudit(conn->Dialect(), "Wardrun_Message",
                                           "MsgID varchar(10) NOT NULL PRIMARY KEY, SendTime timestamp, "
                                           "CmdID integer, Succeed integer, Replyed integer"))
        conn->ExecSQL(s);
    for (const QString &s :
         TableWithAudit(conn->Dialect(), "Wardrun_Alarm",
                        "AlarmID varchar(10) NOT NULL PRIMARY KEY, AlarmTime timestamp, "
                        "Building varchar(50), IP varchar(16), DevAddr varchar(10), DevType "
                        "varchar(50), AlarmDesc varchar(200), AlarmType varchar(50), "
                        "RegionIndex integer, Viewed integer, IsAlarm integer, Tip integer, "
                        "ComputerName varchar(50)"))
        conn->ExecSQL(s);
    // The two tables came from plain SQL; the patch has to see them as present, with their columns
    // missing, to complete them instead of making them.
    conn->RefreshSchemaInfo();

    // The fixture's Biz works on the complete database, so the old one gets a business object of
    // its own.
    TWardrun_BizObject biz(conn.get());
    biz.DoAutoPatch();
    conn->RefreshSchemaInfo();
    for (const char *t : {"Wardrun_Call", "Wardrun_Alarm", "Wardrun_Event", "Wardrun_Cap", "Wardrun_Option",
                          "Wardrun_RoomInfo", "View_Wardrun_Alarm"})
        EXPECT_TRUE(conn->TableExists(t)) << t;
    // Letter case is ignored because engines may report column names in different case;
    // SchemaSnapshot lowers them for the same reason.
    EXPECT_TRUE(conn->TableColumns("Wardrun_Message").contains("IP", Qt::CaseInsensitive));
    EXPECT_TRUE(conn->TableColumns("Wardrun_Alarm").contains("CmdID", Qt::CaseInsensitive));
    // No alarm is stored, so the answer is false. The call matters because it passes a command id
    // to an alarm table that had no such column before the patch.
    EXPECT_FALSE(biz.AlarmStored("127.0.0.9", "D0D0", 7, QDateTime::currentDateTime().addDays(-1)));
    EXPECT_EQ(conn->SQLValue("SELECT COUNT(*) FROM Wardrun_Option", 0).toInt(), 25);
    // The option the old patch's count looked for is there, under a key the
    // generator can never hand out.
    const QString key =
        conn->SQLValue("SELECT OptionID FROM Wardrun_Option WHERE OptionNo = 'SettingPasswordCtrl'", {})
            .toString();
    EXPECT_TRUE(key.startsWith("WRO_")) << key.toStdString();
}

// A missed incoming call belongs to the missed list alone, not to the incoming one: C3 is absent
// from cltInComing.
TEST_P(ConsoleBizTest, CallListsByKind)
{
    AddCall("C1", cdCall, false, At(1, 10));
    AddCall("C2", cdInComing, false, At(1, 11));
    AddCall("C3", cdInComing, true, At(1, 12));
    // Another program's spelling: read as incoming, listed only with all.
    Conn().ExecSQL(
        "INSERT INTO Wardrun_Call (CallID, CallDir, Missed, CallTime) VALUES ('C4', 'incoming', 0, ?)",
        {At(1, 13)});

    // Newest first: C4 at 13:00 leads and C1 at 10:00 comes last.
    EXPECT_EQ(Ids(Biz.GetCallList(cltAll)), QStringList({"C4", "C3", "C2", "C1"}));
    EXPECT_EQ(Ids(Biz.GetCallList(cltCallOut)), QStringList({"C1"}));
    EXPECT_EQ(Ids(Biz.GetCallList(cltInComing)), QStringList({"C2"}));
    EXPECT_EQ(Ids(Biz.GetCallList(cltMissed)), QStringList({"C3"}));

    TCallList all = Biz.GetCallList(cltAll);
    // By that order, index 0 is C4 with the foreign spelling and index 3 is C1.
    EXPECT_EQ(all.at(0)->FCallDir, cdInComing);
    EXPECT_EQ(all.at(3)->FCallDir, cdCall);
    // The list holds plain pointers, and the caller has to delete the items.
    qDeleteAll(all);
}

// One call more than the limit is stored, a second apart, from K0000 to K0500. The oldest, K0000,
// must fall out, which leaves K0001 as the last.
TEST_P(ConsoleBizTest, ListsHoldTheNewest500)
{
    {
        // One transaction holds all the inserts, and the block ends it before the list is read.
        TDbTransaction trans(Conn());
        for (int i = 0; i < WardrunListLimit + 1; ++i)
            AddCall(QStringLiteral("K%1").arg(i, 4, 10, QChar('0')), cdCall, false, At(2, 0).addSecs(i));
        trans.Commit();
    }
    const QStringList ids = Ids(Biz.GetCallList(cltAll));
    // Fatal on a mismatch, because first() and last() need a list that isn't empty.
    ASSERT_EQ(ids.size(), WardrunListLimit);
    EXPECT_EQ(ids.first(), "K0500");
    EXPECT_EQ(ids.last(), "K0001");
}

// The unviewed list is for alarms only: A3 is unviewed too, but as a service request it must not
// appear there.
TEST_P(ConsoleBizTest, AlarmListsAndViewed)
{
    AddAlarm("A1", true, true, At(3, 8));
    AddAlarm("A2", true, false, At(3, 9));
    AddAlarm("A3", false, false, At(3, 10));  // a service request

    EXPECT_EQ(Ids(Biz.GetAlarmList(atAll)), QStringList({"A3", "A2", "A1"}));
    EXPECT_EQ(Ids(Biz.GetAlarmList(atAlarm)), QStringList({"A2", "A1"}));
    EXPECT_EQ(Ids(Biz.GetAlarmList(atEvent)), QStringList({"A3"}));
    EXPECT_EQ(Ids(Biz.GetAlarmList(atUnViewed)), QStringList({"A2"}));

    Biz.SetAlarmViewed("A2");
    EXPECT_TRUE(Ids(Biz.GetAlarmList(atUnViewed)).isEmpty());
    // The id has to be taken as plain text that matches no alarm. Read as part of the SQL it would
    // mark A3 as well, and the count below would be 3 instead of 2.
    Biz.SetAlarmViewed("' OR 1=1 --");
    EXPECT_EQ(Count("Wardrun_Alarm", "Viewed = 1"), 2);

    // The alarm window's view brings the room information along, once.
    Conn().ExecSQL("INSERT INTO Wardrun_RoomInfo (RoomID, IP, DevAddr, RoomInfo) VALUES "
                   "('R1', '127.0.0.10', '0101', 'Flat 1'), ('R2', '127.0.0.10', '0101', 'Flat 1b')");
    // Both rooms match all three alarms, so a plain join would give six rows. The view must keep
    // one row per alarm, here with the text of R1.
    EXPECT_EQ(Count("View_Wardrun_Alarm"), 3);
    EXPECT_EQ(Value("SELECT RoomInfo FROM View_Wardrun_Alarm WHERE AlarmID = 'A1'").toString(), "Flat 1");
}

// The events are a minute apart and the type "Call" is used twice, so E4 before E0 shows that a
// filtered list is still sorted newest first.
TEST_P(ConsoleBizTest, EventListsByType)
{
    const char *types[] = {"Call", "Message", "Alarm", "DoorStatu", "Call"};
    for (int i = 0; i < 5; ++i) {
        TEventItem e;
        e.FEventID = QStringLiteral("E%1").arg(i);
        e.FEventType = types[i];
        e.FEventTime = At(4, 10, i);
        Biz.SaveEvent(e);
    }
    const struct {
        TEventType type;
        QStringList ids;
    } cases[] = {{etAll, {"E4", "E3", "E2", "E1", "E0"}},
                 {etCall, {"E4", "E0"}},
                 {etMessage, {"E1"}},
                 {etAlarm, {"E2"}},
                 {etDoorStatu, {"E3"}}};
    // The type is printed as a number to tell which row of the table failed.
    for (const auto &c : cases)
        EXPECT_EQ(Ids(Biz.GetEventList(c.type)), c.ids) << int(c.type);
}

// The R rows are recordings and the S rows snapshots. The first table checks the load types, the
// second the filter on time, IP and address.
TEST_P(ConsoleBizTest, RecordAndSnapshotListsWithFilters)
{
    AddCap("R1", "AV", At(1, 9), "127.0.0.10", "0101");
    AddCap("R2", "Audio", At(2, 12), "127.0.0.11", "0102");
    AddCap("R3", "Video", At(3, 9), "127.0.0.10", "0102");
    AddCap("S1", "JPG", At(1, 10), "127.0.0.10", "0101");
    AddCap("S2", "BMP", At(2, 10), "127.0.0.11", "0102");

    // A default filter restricts nothing, so the load type alone decides.
    const TRecordFilter none;
    // "ALL" stands for every recording and "CAP" for every snapshot. Each word works in its own
    // list only, letter case counts ("all" finds nothing), and an empty type finds nothing either.
    const struct {
        bool record;
        const char *loadType;
        QStringList ids;
    } kinds[] = {{true, "ALL", {"R3", "R2", "R1"}},
                 {true, "AV", {"R1"}},
                 {true, "Audio", {"R2"}},
                 {true, "Video", {"R3"}},
                 {true, "JPG", {}},
                 {true, "all", {}},
                 {false, "CAP", {"S2", "S1"}},
                 {false, "JPG", {"S1"}},
                 {false, "BMP", {"S2"}},
                 {false, "ALL", {}},
                 {false, "", {}}};
    for (const auto &k : kinds)
        EXPECT_EQ(Ids(k.record ? Biz.GetRecordList(k.loadType, none) : Biz.GetCapList(k.loadType, none)),
                  k.ids)
            << k.record << " " << k.loadType;

    // An empty date and time leave that end of the period open, and "ALL" leaves the IP or the
    // address open.
    auto filter = [](QDate sd, QTime st, QDate ed, QTime et, const char *ip, const char *addr) {
        TRecordFilter f;
        f.StartDate = sd;
        f.StartTime = st;
        f.EndDate = ed;
        f.EndTime = et;
        f.IP = ip;
        f.DevAddr = addr;
        return f;
    };
    const QDate may2(2024, 5, 2);
    // R2, recorded on 2 May at 12:00, sits on the edge. An end of 12:00 keeps it, 11:59 drops it,
    // and a period from 12:00 to 12:00 finds it alone, so both ends are included.
    const struct {
        TRecordFilter f;
        QStringList ids;
    } filters[] = {
        {filter(may2, QTime(0, 0), {}, {}, "ALL", "ALL"), {"R3", "R2"}},
        {filter({}, {}, may2, QTime(12, 0), "ALL", "ALL"), {"R2", "R1"}},  // the end is included
        {filter({}, {}, may2, QTime(11, 59), "ALL", "ALL"), {"R1"}},
        {filter(may2, QTime(12, 0), may2, QTime(12, 0), "ALL", "ALL"), {"R2"}},
        {filter({}, {}, {}, {}, "127.0.0.10", "ALL"), {"R3", "R1"}},
        {filter({}, {}, {}, {}, "ALL", "0102"), {"R3", "R2"}},
        {filter({}, {}, {}, {}, "127.0.0.10", "0102"), {"R3"}},
        {filter({}, {}, {}, {}, "' OR ''='", "ALL"), {}},
    };
    for (const auto &c : filters)
        EXPECT_EQ(Ids(Biz.GetRecordList("ALL", c.f)), c.ids) << c.f.IP.toStdString();
    // Snapshots obey the same filter: of S1 and S2, only S2 came from this IP.
    EXPECT_EQ(Ids(Biz.GetCapList("CAP", filter({}, {}, {}, {}, "127.0.0.11", "ALL"))), QStringList({"S2"}));
}

// Each kind of item is saved, read back through its list and compared, including how addresses are
// stored and what becomes of fields left unset.
TEST_P(ConsoleBizTest, RecordsKeepEveryFieldThroughTheirRows)
{
    TEventItem e;
    e.FEventTime = At(5, 8, 30, 15);
    e.FEventType = "Call";
    e.FDevAddr = QByteArray::fromHex("d096");
    e.FEventDesc = "Dial success";
    e.FIP = "127.0.0.30";
    e.FComputerName = "guard-pc";
    e.FIsError = true;
    // The item has no id yet; saving writes the new key back into it, and the next checks use that
    // key to find the row.
    Biz.SaveEvent(e);
    EXPECT_TRUE(e.FEventID.startsWith("00001")) << "a new key from the generator";
    // The address is bytes in the item but upper-case hex text in the table: d0 96 is stored as
    // "D096".
    EXPECT_EQ(Value("SELECT DevAddr FROM Wardrun_Event WHERE EventID = ?", {e.FEventID}).toString(), "D096");
    TEventList events = Biz.GetEventList(etAll);
    ASSERT_EQ(events.size(), 1);
    // A reference into the list's item, valid only until qDeleteAll below.
    const TEventItem &re = *events.at(0);
    EXPECT_EQ(re.FDevAddr, QByteArray::fromHex("d096"));
    EXPECT_EQ(re.DispAddr(), "D096");
    EXPECT_EQ(re.FEventTime, e.FEventTime);
    EXPECT_EQ(re.FEventDesc, e.FEventDesc);
    EXPECT_EQ(re.FComputerName, e.FComputerName);
    EXPECT_TRUE(re.FIsError);
    qDeleteAll(events);

    TEventItem noAddr;
    noAddr.FEventID = "E9";
    noAddr.FEventTime = At(5, 9);
    Biz.SaveEvent(noAddr);
    // An event without an address stores NULL, not an empty string.
    EXPECT_TRUE(Value("SELECT DevAddr FROM Wardrun_Event WHERE EventID = 'E9'").isNull());

    TCallListItem c;
    c.FCallID = "C1";
    c.FDispName = "Gate 1";
    c.FCallDir = cdCall;
    c.FCallTime = At(5, 10);
    // Five seconds after the call time, so the two can be told apart in the length: 10:00:05 to
    // 10:02:05 is 02:00, while counting from the call time would give 02:05.
    c.FStartTime = At(5, 10, 0, 5);
    c.FEndTime = At(5, 10, 2, 5);
    c.FDevAddr = "d001";
    c.FProcessed = true;
    c.FIP = "127.0.0.31";
    c.FComputerName = "guard-pc";
    Biz.SaveCallList(c);
    TCallList calls = Biz.GetCallList(cltAll);
    ASSERT_EQ(calls.size(), 1);
    const TCallListItem &rc = *calls.at(0);
    EXPECT_EQ(rc.FDispName, "Gate 1");
    EXPECT_EQ(rc.FCallDir, cdCall);
    EXPECT_EQ(rc.FStartTime, c.FStartTime);
    EXPECT_EQ(rc.FEndTime, c.FEndTime);
    // A call keeps its address as text, which comes back in upper case; UnifyAddr turns it into
    // the bytes.
    EXPECT_EQ(rc.FDevAddr, "D001");
    EXPECT_EQ(rc.UnifyAddr(), QByteArray::fromHex("d001"));
    EXPECT_TRUE(rc.FProcessed);
    EXPECT_FALSE(rc.FMissed);
    EXPECT_TRUE(rc.TimeLenStr().endsWith("  02:00"));
    qDeleteAll(calls);

    TAlarmItem a;
    a.FAlarmID = "A1";
    a.FAlarmTime = At(5, 11);
    a.FRegionIndex = 3;
    a.FAlarmType = "Region alarm";
    a.FAlarmDesc = "Smoke";
    a.FIsAlarm = a.FTip = true;
    a.FDevAddr = "0101";
    a.FIP = "127.0.0.32";
    Biz.SaveAlarm(a);
    TAlarmList alarms = Biz.GetAlarmList(atAll);
    ASSERT_EQ(alarms.size(), 1);
    EXPECT_EQ(alarms.at(0)->FRegionIndex, 3);
    EXPECT_EQ(alarms.at(0)->FAlarmDesc, "Smoke");
    EXPECT_TRUE(alarms.at(0)->FTip);
    EXPECT_EQ(alarms.at(0)->UnifyAddr(), QByteArray::fromHex("0101"));
    qDeleteAll(alarms);
    // Building and DevType were never set on the item, and such texts are stored as NULL.
    EXPECT_EQ(Count("Wardrun_Alarm", "Building IS NULL AND DevType IS NULL"), 1);

    TRecordItem r;
    r.FRecordID = "R1";
    r.FMediaType = "AV";
    r.FRecordTime = At(5, 12);
    // From 12:00:00 to 13:01:01, so hours, minutes and seconds each show up in the length
    // "01:01:01".
    r.FEndTime = At(5, 13, 1, 1);
    r.FDevAddr = QByteArray::fromHex("0102");
    r.FIP = "127.0.0.33";
    r.FDispAddr = "033-0102";
    r.FFileName = "/data/Record/20240505/a.avi";
    Biz.SaveRecord(r);
    TRecordList recs = Biz.GetRecordList("ALL", TRecordFilter());
    ASSERT_EQ(recs.size(), 1);
    // The originals are deleted before the copy is checked, so the copy must not depend on them.
    auto copy = recs.at(0)->Clone();
    qDeleteAll(recs);
    EXPECT_EQ(copy->FDispAddr, r.FDispAddr);
    EXPECT_EQ(copy->FFileName, r.FFileName);
    EXPECT_EQ(copy->FDevAddr, r.FDevAddr);
    EXPECT_EQ(copy->TimeLen(), "01:01:01");
}

// Two indoor monitors answer messages that went out with the same command
// id: each report marks its own device's message, newest unreplied first.
TEST_P(ConsoleBizTest, MessageReportsMatchDeviceAndCommandId)
{
    // M1 and M2 share device and id, M3 shares only the id with them, and M4 only the device with
    // M3.
    AddMessage("M1", "127.0.0.40", 7, At(6, 9));
    AddMessage("M2", "127.0.0.40", 7, At(6, 10));
    AddMessage("M3", "127.0.0.41", 7, At(6, 10));
    AddMessage("M4", "127.0.0.41", 8, At(6, 11));

    // A failure still counts as a reply, hence "01" for M3. M4 is newer and on the same device,
    // but its id is 8, so it keeps waiting.
    EXPECT_TRUE(Biz.SetMessageReturn("127.0.0.41", 7, false));
    EXPECT_EQ(MessageState("M3"), "01");
    EXPECT_EQ(MessageState("M2"), "00");
    EXPECT_EQ(MessageState("M4"), "00");

    EXPECT_TRUE(Biz.SetMessageReturn("127.0.0.40", 7, true));
    EXPECT_EQ(MessageState("M2"), "11");
    EXPECT_EQ(MessageState("M1"), "00");
    // SetMessageReturn does not recognise a repeat: the same report again goes on to the next
    // unreplied message, M1. StoreMessageReport, tested below, treats a repeat differently.
    EXPECT_TRUE(Biz.SetMessageReturn("127.0.0.40", 7, true));
    EXPECT_EQ(MessageState("M1"), "11");
    // False when nothing is left to mark: both messages of this device are replied, and the next
    // device never got one with id 8.
    EXPECT_FALSE(Biz.SetMessageReturn("127.0.0.40", 7, true));
    EXPECT_FALSE(Biz.SetMessageReturn("127.0.0.42", 8, true));
    EXPECT_EQ(MessageState("M4"), "00");

    TMessageList history = Biz.GetMessageList();
    ASSERT_EQ(history.size(), 4);
    // Only the first entry is checked by position, since M2 and M3 have the same send time.
    EXPECT_EQ(history.at(0)->FMsgID, "M4");
    EXPECT_EQ(history.at(0)->FIP, "127.0.0.41");
    EXPECT_EQ(history.at(0)->FCmdID, 8);
    qDeleteAll(history);
}

// A delivery report that reaches the database twice, sent again after the
// console forgot its answer or moved from the journal again after a crash
// between its commit and the journal's emptying, marks one message: an
// older message to the device with the same id keeps waiting for a report
// of its own, as one of the other result is.
TEST_P(ConsoleBizTest, ADeliveryReportStoredTwiceMarksOneMessage)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Numbers the journal files, so each stored report gets a fresh journal holding that one
    // entry.
    int journals = 0;
    struct TCase {
        const char *Name;
        std::function<void(const QString &ip, bool succ)> Store;
    };
    // Both ways of storing a report must pass the same steps below.
    const std::vector<TCase> cases = {
        {"sent again",
         [&](const QString &ip, bool succ) { EXPECT_TRUE(Biz.StoreMessageReport(ip, 7, succ)); }},
        {"moved from the journal again",
         [&](const QString &ip, bool succ) {
             TDbJournal journal(dir.filePath(QStringLiteral("events%1.journal").arg(++journals)));
             // A failed ASSERT leaves only this lambda, not the whole test.
             ASSERT_TRUE(journal.Append({WardrunMessageReportEntry(ip, 7, succ)}));
             // The entry counts as moved on the repeat too, although it marks no further message;
             // otherwise it would stay in the journal.
             EXPECT_EQ(journal.Replay(Conn(), 1000), 1);
             EXPECT_EQ(journal.Pending(), 0);
         }},
    };
    int n = 0;
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        ++n;
        const QString ip = QStringLiteral("127.0.0.%1").arg(50 + n);
        const QString older = QStringLiteral("R%1-1").arg(n), newer = QStringLiteral("R%1-2").arg(n);
        AddMessage(older, ip, 7, At(6, 9));
        AddMessage(newer, ip, 7, At(6, 10));
        // The first pass marks the newer message as failed. The second must find that report
        // already stored and leave the older message at "00".
        for (int i = 0; i < 2; ++i) {
            c.Store(ip, false);
            EXPECT_EQ(MessageState(newer), "01");
            EXPECT_EQ(MessageState(older), "00");
        }
        // A success is no repeat of the failure, so it goes to the message still waiting, the
        // older one, and the newer keeps its result.
        c.Store(ip, true);
        EXPECT_EQ(MessageState(older), "11");
        EXPECT_EQ(MessageState(newer), "01");
    }
}

// The lookup needs the DM_Device table, so the test builds a database with the device schema and a
// business object on it.
TEST_P(ConsoleBizTest, DialPadInputFindsTheEnabledDevice)
{
    TSchemaRegistry withDevices;
    RegisterFrameworkSchema(withDevices);
    RegisterDMSchema(withDevices);
    auto conn = NewTestDatabase(Engine(), &withDevices).Connect();
    conn->ExecSQL(
        "INSERT INTO DM_Device (DeviceID, IP, IPInputAddr, Enabled) VALUES ('D1', '127.0.0.20', '1A', 1), "
        "('D2', '127.0.0.21', '2B', 0), ('D3', '127.0.0.22', NULL, 1)");
    TWardrun_BizObject biz(conn.get());
    // Letter case is ignored, so "1a" finds D1. The disabled D2 is not found, and empty input must
    // not match D3, whose address is NULL. Whatever isn't found gives an empty string.
    const struct {
        const char *input, *ip;
    } cases[] = {{"1A", "127.0.0.20"}, {"1a", "127.0.0.20"}, {"2B", ""}, {"", ""}, {"9", ""},
                 {"' OR 1=1 --", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(biz.GetCallIP(c.input), c.ip) << c.input;
}

// Only the exact text "True" switches it on; "true" does not, nor does the value the option starts
// with.
TEST_P(ConsoleBizTest, AutoStartupFollowsItsOption)
{
    EXPECT_FALSE(Biz.IsAutoStartup());
    Conn().ExecSQL("UPDATE Wardrun_Option SET OptionValue = 'True' WHERE OptionNo = 'AutoStartupWardrun'");
    EXPECT_TRUE(Biz.IsAutoStartup());
    Conn().ExecSQL("UPDATE Wardrun_Option SET OptionValue = 'true' WHERE OptionNo = 'AutoStartupWardrun'");
    EXPECT_FALSE(Biz.IsAutoStartup());
    // Without the option table the answer must be a plain false, not an exception.
    Conn().ExecSQL("DROP TABLE Wardrun_Option");
    // The table was dropped by plain SQL, so the connection has to learn that it's gone.
    Conn().RefreshSchemaInfo();
    EXPECT_FALSE(Biz.IsAutoStartup());
}

// Runs every TEST_P above once for each engine listed in QUORVIN_DB_ENGINES, with DbEngineName
// giving the engine's part of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ConsoleBizTest, QUORVIN_DB_ENGINES, DbEngineName);
