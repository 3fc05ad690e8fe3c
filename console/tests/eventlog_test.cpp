// The call event log on both engines: the descriptions as they are stored,
// the address rules, and a database that fails under it.
#include "wardruneventlog.h"

#include "consoledbtest.h"
#include "recordingsink.h"
#include "utils.h"
#include "wardrundataparse.h"

#include <functional>

namespace {

// Spaces are dropped before decoding, so "D0 D0" and "D0D0" both give the same two bytes.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Puts the log between two observers: it writes through Biz, whose table Rows() reads back, and
// hands its records to Sink. Biz belongs to the base class and is therefore constructed before Log
// takes its address.
class ConsoleEventLogTest : public ConsoleDbTest {
protected:
    void SetUp() override
    {
        ConsoleDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // A fixed clock lets the stored times be compared for equality, however long the writes
        // take.
        SetWardrunClock([] { return QDateTime(QDate(2024, 6, 2), QTime(14, 30, 5)); });
        Log.SetSink(&Sink);
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skipped or failed SetUp, so this may reset a
        // clock that was not set. The clock is not a member of the fixture, so without the reset
        // it would stay fixed for the tests that follow.
        SetWardrunClock({});
        ConsoleDbTest::TearDown();
    }
    // The stored rows as "IP|DevAddr|EventDesc", in the order written.
    QStringList Rows()
    {
        QStringList out;
        // The order written is recovered from EventID alone, so comparing whole lists relies on
        // later events getting IDs that sort higher.
        auto ds = Conn().OpenSQL(
            QStringLiteral("SELECT IP, DevAddr, EventDesc FROM Wardrun_Event ORDER BY EventID"));
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringList{ds->Fields(0)->AsString(), ds->Fields(1)->AsString(),
                               ds->Fields(2)->AsString()}
                       .join('|');
        return out;
    }

    TWardrunEventLoger Log{&Biz};
    TRecordingSink Sink;
};

}  // namespace

// Runs the table from top to bottom and compares the result twice: first the rows in the database,
// then the records in the sink. Both comparisons go by position, so each entry in the table must
// write exactly one event.
TEST_P(ConsoleEventLogTest, DescriptionsAreStoredAsTheyStand)
{
    const QString ip = QStringLiteral("127.0.0.30");
    const ByteString addr = Hex("D0D0");
    // HasAddr is false for the link calls that take no device address; their DevAddr column has to
    // come back empty.
    struct TCase {
        std::function<void()> Write;
        const char *Desc;
        bool HasAddr;
    };
    // The text depends on the method as well as on the code. WR_Dial_Busy reads "Dial,destination
    // busy" from WriteDial but "Monitor,destination busy" from WriteMonDial, and WR_State_PickUp
    // gives "Pickup" from WriteOnStateChange but nothing from WritePickUp. A new code therefore
    // needs an entry here for each method that accepts it.
    const TCase cases[] = {
        {[&] { Log.WriteOutLink(1, ip, WR_Link_Busy); }, "Link busy", false},
        {[&] { Log.WriteOutLink(1, ip, WR_Link_Succ); }, "Link success", false},
        {[&] { Log.WriteOutLink(1, ip, WR_Link_Fail); }, "Link fail", false},
        {[&] { Log.WriteOutLink(1, ip, WR_Link_Error); }, "Link error", false},
        {[&] { Log.WriteOutLink(1, ip, WR_Link_TXFail); }, "Link TX fail", false},
        {[&] { Log.WriteOutLink(1, ip, WR_Link_ZLBFail); }, "Link ZLB Fail", false},
        {[&] { Log.WriteInLink(1, ip); }, "Linking", false},
        {[&] { Log.WriteOnDial(1, ip, addr); }, "Dialing", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_Busy); }, "Dial,destination busy", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_Succ); }, "Dial success", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_Fail); }, "Dial fail", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_Error); }, "Dial error", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_TXFail); }, "Dial TX fail", true},
        {[&] { Log.WriteDial(1, ip, addr, WR_Dial_ZLBFail); }, "Dial ZLB fail", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_Busy); }, "Monitor,destination busy", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_Succ); }, "Monitor success", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_Fail); }, "Monitor fail", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_Error); }, "Monitor error", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_TXFail); }, "Monitor TX fail", true},
        {[&] { Log.WriteMonDial(1, ip, addr, WR_Dial_ZLBFail); }, "Monitor ZLB fail", true},
        {[&] { Log.WritePickUp(1, ip, addr, WR_State_PickUpSucc); }, "Pickup success", true},
        {[&] { Log.WritePickUp(1, ip, addr, WR_State_PickUpFail); }, "Pickup fail", true},
        {[&] { Log.WritePickUp(1, ip, addr, WR_State_PickUpError); }, "Pickup error", true},
        {[&] { Log.WriteClose(1, ip, addr, WR_State_CloseSucc); }, "Close success", true},
        {[&] { Log.WriteClose(1, ip, addr, WR_State_CloseFail); }, "Close fail", true},
        {[&] { Log.WriteOnStateChange(1, ip, addr, WR_State_PickUp); }, "Pickup", true},
        {[&] { Log.WriteOnStateChange(1, ip, addr, WR_State_CalleeClose); }, "BJ Close", true},
        {[&] { Log.WriteOnStateChange(1, ip, addr, WR_State_CallerClose); }, "WardrunCode_ZJ_CLOSE", true},
        {[&] { Log.WriteOnStateCheckFail(1, ip, addr); }, "State check fail", true},
        {[&] { Log.WriteUnLink(1, ip, addr); }, "Unlink", true},
        {[&] { Log.WriteOnUnLink(1, ip); }, "Destination unlink", false},
        {[&] { Log.WriteUnLock(1, ip, addr, true); }, "Unlock success", true},
        {[&] { Log.WriteUnLock(1, ip, addr, false); }, "Unlock error", true},
        // No answer, or a code no row has: the event is kept, without a text.
        {[&] { Log.WriteDial(1, ip, addr, WR_Result_NoAnswer); }, "", true},
        {[&] { Log.WriteOutLink(1, ip, 0x36); }, "", false},
        {[&] { Log.WritePickUp(1, ip, addr, WR_State_PickUp); }, "", true},
    };
    QStringList expected;
    for (const TCase &c : cases) {
        c.Write();
        expected << QStringLiteral("%1|%2|%3").arg(ip, c.HasAddr ? "D0D0" : "", QLatin1String(c.Desc));
    }
    EXPECT_EQ(Rows(), expected);

    // Every row is a "Call" event of this computer at the clock's time, and
    // the list got the same records.
    const int n = int(std::size(cases));
    // The caller owns the returned items. The checks up to qDeleteAll are expectations, which
    // carry on after a failure, so the items are freed even then.
    const TEventList stored = Biz.GetEventList(etCall);
    EXPECT_EQ(int(stored.size()), n);
    for (const TEventItem *e : stored) {
        EXPECT_EQ(e->FComputerName, GetComputerNameStr());
        EXPECT_EQ(e->FEventTime, WardrunCurrentDateTime());
        EXPECT_FALSE(e->FIsError);
    }
    qDeleteAll(stored);
    // This one has to be an assertion, because the loop below indexes the sink up to n. It stands
    // after qDeleteAll so that leaving the test here leaks nothing.
    ASSERT_EQ(int(Sink.Events.size()), n);
    for (int i = 0; i < n; ++i) {
        const TEventItem &e = *Sink.Events[size_t(i)];
        EXPECT_EQ(e.FEventDesc, QLatin1String(cases[i].Desc)) << i;
        EXPECT_EQ(e.FEventType, QStringLiteral("Call")) << i;
        EXPECT_EQ(e.FEventID.size(), 10) << i;
        // Looking the row up by the record's own ID shows that the sink's record carries the key
        // of its stored row, and not merely the same text.
        EXPECT_EQ(Value("SELECT EventDesc FROM Wardrun_Event WHERE EventID = ?", {e.FEventID}).toString(),
                  e.FEventDesc)
            << i;
    }
}

TEST_P(ConsoleEventLogTest, AFailingDatabaseStillListsTheEvent)
{
    // Without the table the event cannot be stored, while the connection itself stays open. The
    // write must neither raise nor lose the event for the sink.
    Conn().ExecSQL(QStringLiteral("DROP TABLE Wardrun_Event"));
    EXPECT_NO_THROW(Log.WriteDial(3, QStringLiteral("127.0.0.30"), Hex("D0D0"), WR_Dial_Succ));
    // Asserted because the next lines read element 0.
    ASSERT_EQ(Sink.Events.size(), 1u);
    EXPECT_EQ(Sink.Events[0]->FEventDesc, QStringLiteral("Dial success"));
    EXPECT_EQ(Sink.Events[0]->FDevAddr, Hex("D0D0"));

    // Nor does an event log without a connection or without a sink raise.
    TWardrun_BizObject unconnected;
    // One call covers both conditions: this object never got SetConnection, and this log never got
    // SetSink.
    TWardrunEventLoger bare(&unconnected);
    EXPECT_NO_THROW(bare.WriteOnUnLink(3, QStringLiteral("127.0.0.30")));
}

// Runs every TEST_P above once for each engine in the list; DbEngineName supplies the engine's
// part of the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ConsoleEventLogTest, QUORVIN_DB_ENGINES, DbEngineName);
