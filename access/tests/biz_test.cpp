// The access-control database work on both engines.
#include "dbtestenv.h"
#include "dbtransaction.h"

#include "dbdataset.h"
#include "dberror.h"
#include "dbschema.h"
#include "dwbiz.h"
#include "dbunique.h"
#include "dwstrings.h"
#include "utils.h"
#include "waituntil.h"
#include "dbstorebatch.h"
#include "dwcmdsender.h"
#include "logcapture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

// Fixture that runs once for each engine of the instantiation at the end. Every test starts from
// the same state: no pass rules, Biz on the test's connection, and three controllers named Gate,
// Lobby and Garage.
class BizTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDWSchema(registry);
    }
    void SetUp() override
    {
        TDbEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so this one has to
        // stop by itself before it touches the connection.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The schema seed already ran DoAutoPatch's work; start from empty rules.
        Conn().ExecSQL("DELETE FROM DW_PassRuleDetail");
        Conn().ExecSQL("DELETE FROM DW_PassRule");
        Biz.SetConnection(&Conn());
        // The name comes from a function, and the card test finds it again in AddOperator.
        Biz.OperatorID = [] { return QStringLiteral("tester"); };
        // The writer programs further down set 100 to 103, so no two of the programs share a
        // value.
        SetMasterKey(1);
        AddDevice("DEV0000001", "Gate", "127.0.0.10");
        AddDevice("DEV0000002", "Lobby", "127.0.0.11");
        AddDevice("DEV0000003", "Garage", "127.0.0.12");
    }
    // Writes the row with plain SQL, past the checks of the business object. The card counters are
    // not named and stay NULL, which GetDeviceItem reads as -1.
    void AddDevice(const QString &id, const QString &name, const QString &ip, const QString &addr = "0")
    {
        // IntIP is bound as 64 bits because the upper half of the IPv4 range does not fit a signed
        // 32-bit integer. An IP that does not parse is stored as 0.
        Conn().ExecSQL(
            "INSERT INTO DW_Device (DeviceID, DeviceName, IP, IntIP, DevAddr, PublicEntrance, UpStatu, "
            "Online, EventCount_UpLoaded) VALUES (?, ?, ?, ?, ?, 0, 0, 0, 0)",
            {id, name, ip, qint64(ParseIPv4(ip).value_or(0)), addr});
    }
    // Counts the rows that meet the condition, or the whole table when it is empty. The table and
    // condition go into the statement as they are; only the values in p are bound, one for each
    // question mark.
    int Rows(const char *table, const QString &where = {}, const TSqlParams &p = {})
    {
        return Conn()
            .SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                          .arg(table, where.isEmpty() ? "" : " WHERE " + where),
                      0, p)
            .toInt();
    }
    // A query without a row gives an invalid QVariant, which reads as an empty text or 0 in the
    // comparisons.
    QVariant Value(const QString &sql) { return Conn().SQLValue(sql, QVariant()); }
    // Made without a connection, since the fixture object exists before its database does; SetUp
    // supplies it.
    TDW_BizObject Biz;
};

// Six rules with seven weekdays each make 42 detail rows. The second run has to find the table
// filled and change nothing.
TEST_P(BizTest, AutoPatchSeedsSixOpenRulesOnceInOneGo)
{
    // SetUp emptied both rule tables, so this call has to seed them again.
    Biz.DoAutoPatch();
    EXPECT_EQ(Rows("DW_PassRule"), 6);
    EXPECT_EQ(Rows("DW_PassRuleDetail"), 42);
    EXPECT_EQ(Rows("DW_PassRule", "StartDate IS NULL AND EndDate IS NULL"), 6);
    EXPECT_EQ(Rows("DW_PassRuleDetail", "StartTime1 IS NULL AND EndTime5 IS NULL"), 42);
    EXPECT_EQ(Value("SELECT RuleName FROM DW_PassRule WHERE RuleID = '0000000003'").toString(), "Rule 3");
    // The last row written shows how the key is made: eight zeros, then rule 6, then day 7.
    EXPECT_EQ(Rows("DW_PassRuleDetail", "DetailID = '0000000067' AND RuleID = '0000000006' AND Week = 7"), 1);
    EXPECT_EQ(Biz.GetPassRuleList(),
              QStringList({"Rule 1", "Rule 2", "Rule 3", "Rule 4", "Rule 5", "Rule 6"}));

    // The renamed rule shows that seeding depends on the table being empty, not on the default
    // names being present.
    Conn().ExecSQL("UPDATE DW_PassRule SET RuleName = 'Day' WHERE RuleIndex = 1");
    Biz.DoAutoPatch();
    EXPECT_EQ(Rows("DW_PassRule"), 6);
    EXPECT_EQ(Rows("DW_PassRuleDetail"), 42);
    EXPECT_EQ(Value("SELECT RuleName FROM DW_PassRule WHERE RuleIndex = 1").toString(), "Day");

    // The details come ordered by rule and then weekday, so the first row is rule 1, day 1.
    auto details = Biz.GetPassRuleDetails();
    ASSERT_EQ(details->RecordCount(), 42);
    details->First();
    EXPECT_EQ(details->FieldByName("RuleIndex")->AsInteger(), 1);
    EXPECT_EQ(details->FieldByName("Week")->AsInteger(), 1);
}

// Follows a control card and a user card from entry to the stored columns and the card value a
// controller would get.
TEST_P(BizTest, CardsAndTheirChecks)
{
    EXPECT_TRUE(Biz.NewControlCard("00001234", "Ann", "", "010001"));
    // A number already in use is answered with false, not an exception, and the first card keeps
    // its data, as the rule flags read below show.
    EXPECT_FALSE(Biz.NewControlCard("00001234", "Bob", "", "111111"));
    EXPECT_TRUE(Biz.NewUserCard("00005678", "Cid", "note", "A1203"));
    auto ds = Conn().OpenSQL("SELECT * FROM DW_Card WHERE CardNo = '00001234'");
    // The rule string "010001" has its ones at characters 2 and 6, so exactly those two flags are
    // set.
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(ds->FieldByName(QStringLiteral("PassRule%1").arg(i))->AsBoolean(), i == 2 || i == 6) << i;
    EXPECT_EQ(ds->FieldByName("CardType")->AsString(), "Control");
    EXPECT_EQ(ds->FieldByName("CardType2")->AsString(), "Control");
    EXPECT_EQ(ds->FieldByName("AddOperator")->AsString(), "tester");
    EXPECT_TRUE(ds->FieldByName("Remark")->IsNull());  // empty text is NULL

    const QString id = Biz.GetCardID("00001234");
    EXPECT_EQ(id.size(), 10);
    // The second argument is the card being edited: its own number is no clash with itself, while
    // the same number under another key is.
    EXPECT_FALSE(Biz.CheckCardNoExists("00001234", id));
    EXPECT_TRUE(Biz.CheckCardNoExists("00001234", "OTHER"));
    EXPECT_FALSE(Biz.CheckCardNoExists("99999999", "OTHER"));
    // Characters 2 and 6 are bits 1 and 5: 2 + 32 = 34, hex 22, after the prefix 99.
    EXPECT_EQ(Biz.GetCardRoomNo("00001234"), QByteArray("9922"));
    // The room "A1203" has five characters, and a controller keeps the last four.
    EXPECT_EQ(Biz.GetCardRoomNo("00005678"), QByteArray("1203"));
    EXPECT_EQ(Biz.GetCardNosList(), QStringList({"00001234", "00005678"}));
}

// Each value the windows check before they write is held by the database
// too: a row that another PC wrote past the window's check is refused with
// that window's text, compared as the window compares, and nothing of it
// is stored.
TEST_P(BizTest, TheValuesTheWindowsKeepUniqueAreHeldByTheDatabase)
{
    Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo) VALUES ('C1', '00001234')");
    Conn().ExecSQL("INSERT INTO DW_CardType (TypeID, TypeNo, TypeName) VALUES ('T1', 'S1', 'Staff')");
    // AddDevice leaves DeviceNo NULL, so a number has to be set first for 'g-1' to repeat it.
    Conn().ExecSQL("UPDATE DW_Device SET DeviceNo = 'G-1' WHERE DeviceID = 'DEV0000001'");
    // Each statement breaks one rule, so the text it gets can come from that rule only. The
    // repeats in another case are 's1', 'STAFF', 'g-1' and 'LOBBY'; card number and IP are
    // repeated as they are.
    const struct {
        const char *Sql;
        const char *Text;
    } cases[] = {
        {"INSERT INTO DW_Card (CardID, CardNo) VALUES ('C2', '00001234')", "This card no. already exists!"},
        {"INSERT INTO DW_CardType (TypeID, TypeNo, TypeName) VALUES ('T2', 's1', 'Guests')",
         "This type No. already exists!"},
        {"INSERT INTO DW_CardType (TypeID, TypeNo, TypeName) VALUES ('T2', 'S2', 'STAFF')",
         "This type name already exists!"},
        {"INSERT INTO DW_Device (DeviceID, DeviceName, IP, DevAddr) VALUES ('D9', 'Hall', '127.0.0.10', '0')",
         "This device address already exists!"},
        {"INSERT INTO DW_Device (DeviceID, DeviceNo, DeviceName, IP, DevAddr) VALUES ('D9', 'g-1', 'Hall', "
         "'127.0.0.19', '0')",
         "This device No. already exists!"},
        {"UPDATE DW_Device SET DeviceName = 'LOBBY' WHERE DeviceID = 'DEV0000003'",
         "This device name already exists!"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Sql);
        try {
            // The transaction is declared inside the try, so it is rolled back before the handler
            // runs. On PostgreSQL a failed statement blocks the rest of its transaction, and the
            // next case could not run otherwise.
            TDbTransaction trans(Conn());
            Conn().ExecSQL(QLatin1String(c.Sql));
            trans.Commit();
            // Reached only if both the write and the commit went through, which means that the
            // index did not hold the value.
            ADD_FAILURE() << "stored";
        } catch (const EDbUniqueViolation &e) {
            // The message is already the window's text, not the driver's. Any other exception type
            // leaves the loop and fails the test.
            EXPECT_EQ(e.Message(), QLatin1String(c.Text));
        }
    }
    // These are the rows from before the loop: one card, one card type and the three controllers.
    EXPECT_EQ(Rows("DW_Card"), 1);
    EXPECT_EQ(Rows("DW_CardType"), 1);
    EXPECT_EQ(Rows("DW_Device"), 3);
    // The refused update left the third controller its old name.
    EXPECT_EQ(Rows("DW_Device", "DeviceName = 'Garage'"), 1);
    // What no rule covers: another card, a controller of another IP and
    // name, a name that differs.
    Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo) VALUES ('C2', '00001235')");
    Conn().ExecSQL(
        "INSERT INTO DW_Device (DeviceID, DeviceName, IP, DevAddr) VALUES ('D9', 'Hall', '127.0.0.19', "
        "'0')");
}

// A database of before the unique indexes that holds a card number twice
// and two controllers of one name: the start-up patch keeps every row,
// names the repeats for the operator, holds the other rules at once, and
// makes the waiting indexes at the first start after the repeats are gone.
TEST_P(BizTest, TheStartUpPatchLeavesRepeatedValuesToTheOperatorAndHoldsThemOnceMended)
{
    // The indexes have to go first, or the repeated values below could not be written.
    for (const TUniqueRule &r : DWUniqueRules())
        Conn().ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1").arg(r.Index));
    Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo, CardPerson) VALUES ('C1', '00001234', 'Ann')");
    Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo, CardPerson) VALUES ('C2', '00001234', 'Bob')");
    // The first controller is called 'Gate'. Names are compared without case, so 'GATE' counts as
    // a repeat although the texts differ.
    Conn().ExecSQL("UPDATE DW_Device SET DeviceName = 'GATE' WHERE DeviceID = 'DEV0000002'");

    // The patch returns its findings as text for the operator; it does not throw because of the
    // repeats.
    const QString told = Biz.DoAutoPatch();
    EXPECT_TRUE(told.contains("Card No. 00001234: 2 records")) << told.toStdString();
    EXPECT_TRUE(told.contains("Device Name ")) << told.toStdString();
    EXPECT_EQ(Rows("DW_Card"), 2);
    EXPECT_EQ(Rows("DW_Device"), 3);
    EXPECT_EQ(Rows("DW_PassRule"), 6) << "the rest of the patch ran";
    // An index over repeated values cannot be made, so these two wait while the rules without
    // repeats are held from now on.
    EXPECT_FALSE(IndexExists(Conn(), "UX_DW_Card_CardNo"));
    EXPECT_FALSE(IndexExists(Conn(), "UX_DW_Device_DeviceName"));
    EXPECT_TRUE(IndexExists(Conn(), "UX_DW_Device_IP"));
    // The IP of the second controller is taken, and its index was made in the same run that left
    // two others waiting.
    EXPECT_THROW(Conn().ExecSQL("INSERT INTO DW_Device (DeviceID, DeviceName, IP, DevAddr) VALUES "
                                "('D9', 'Hall', '127.0.0.11', '0')"),
                 EDbUniqueViolation);

    // The operator mends them; the next start holds both.
    Biz.DeleteCard("00001234");
    // DeleteCard works by number and so removed both rows; one of them is written again.
    Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo, CardPerson) VALUES ('C1', '00001234', 'Ann')");
    Conn().ExecSQL("UPDATE DW_Device SET DeviceName = 'Lobby' WHERE DeviceID = 'DEV0000002'");
    // An empty text means that no repeated value is left to report.
    EXPECT_EQ(Biz.DoAutoPatch(), QString());
    EXPECT_TRUE(IndexExists(Conn(), "UX_DW_Card_CardNo"));
    EXPECT_TRUE(IndexExists(Conn(), "UX_DW_Device_DeviceName"));
    EXPECT_THROW(Conn().ExecSQL("INSERT INTO DW_Card (CardID, CardNo) VALUES ('C3', '00001234')"),
                 EDbUniqueViolation);
}

// Controllers keep a card number in three bytes and a room as four hex digits, so the database
// entry points refuse what does not fit, each with the text for the number or for the room.
TEST_P(BizTest, CardEntryPointsRefuseCardsNoControllerCanStore)
{
    const QString badNo = DWText_InvalidCardNo(), badRoom = DWText_InvalidRoomNo();
    // Runs one entry and returns the message of its database error, or an empty text when it was
    // accepted. Accepted cases can thus stand in the same table with an empty expectation.
    auto error = [](const std::function<void()> &fn) {
        try {
            fn();
        } catch (const EDatabaseError &e) {
            return e.Message();
        }
        return QString();
    };
    struct Case {
        const char *What;
        std::function<void()> Entry;
        QString Error;
    };
    // The largest number in three bytes is 16777215, so 16777216 is the first to be refused. "Flat
    // 1A01" passes because only its last four characters count, and "1A01" is hex; "B12G" fails on
    // its G.
    const Case cases[] = {
        {"user card beyond three bytes", [&] { Biz.NewUserCard("16777216", "", "", "0101"); }, badNo},
        {"user card of 8 nines", [&] { Biz.NewUserCard("99999999", "", "", "0101"); }, badNo},
        {"card number with a letter", [&] { Biz.NewUserCard("1234A", "", "", "0101"); }, badNo},
        {"room that is no hex", [&] { Biz.NewUserCard("00000012", "", "", "B12G"); }, badRoom},
        {"empty room", [&] { Biz.NewUserCard("00000013", "", "", ""); }, badRoom},
        {"control card beyond three bytes", [&] { Biz.NewControlCard("20000000", "", "", "110000"); }, badNo},
        {"card found on a controller", [&] { Biz.AddUserCard("DEV0000001", "16777216", "0101", true); },
         badNo},
        {"its room", [&] { Biz.AddUserCard("DEV0000001", "00000014", "Z", true); }, badRoom},
        {"largest card, room by its last four",
         [&] { Biz.NewUserCard("16777215", "", "", "Flat 1A01"); },
         {}},
        {"control card", [&] { Biz.NewControlCard("00000001", "", "", "110000"); }, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error(c.Entry), c.Error) << c.What;
    // Only the two accepted cards are stored. They were entered in the opposite order, so the list
    // is sorted by number.
    EXPECT_EQ(Biz.GetCardNosList(), QStringList({"00000001", "16777215"}));
    // The refused cards of AddUserCard left no authorisation behind either.
    EXPECT_EQ(Rows("DW_CardPass"), 0);
}

// Rule dates must lie from 2000-01-01 to 2099-12-31. Both limits are tried from outside and on the
// last allowed day.
TEST_P(BizTest, PassRuleDatesOutsideTheControllersYearsAreRefusedWhereEntered)
{
    Biz.DoAutoPatch();
    auto rules = Biz.GetPassRule();
    rules->Edit();
    TField *start = rules->FieldByName("StartDate");
    TField *end = rules->FieldByName("EndDate");
    // The exception comes from the assignment, before Post, so the operator hears of it at the
    // field. The record stays in edit, and valid dates can still be set and posted.
    EXPECT_THROW(end->SetAsDateTime(QDateTime(QDate(2100, 1, 1), QTime(0, 0))), EDatabaseError);
    EXPECT_THROW(start->SetAsDateTime(QDateTime(QDate(1999, 12, 31), QTime(0, 0))), EDatabaseError);
    end->SetAsDateTime(QDateTime(QDate(2099, 12, 31), QTime(0, 0)));
    start->SetAsDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    rules->Post();
    EXPECT_EQ(Rows("DW_PassRule", "RuleIndex = 1 AND StartDate IS NOT NULL AND EndDate IS NOT NULL"), 1);
}

// A controller that has downloaded a card still holds it after the database forgets it, so a
// pending delete is kept for it. A controller that never got the card needs none.
TEST_P(BizTest, DeleteCardLeavesPendingDeletesOnlyWhereItWasDownloaded)
{
    ASSERT_TRUE(Biz.NewUserCard("00000042", "Dee", "", "0101"));
    for (const char *dev : {"DEV0000001", "DEV0000002", "DEV0000003"})
        ASSERT_TRUE(Biz.AddCardDevice("00000042", dev));
    // Authorising a card twice on one controller gives false and adds no second row.
    EXPECT_FALSE(Biz.AddCardDevice("00000042", "DEV0000001"));
    // Two of the three controllers download the card; the third stays authorised without it.
    Biz.UpdateCardDownLoad("00000042", "DEV0000001");
    Biz.UpdateCardDownLoad("00000042", "DEV0000002");

    Biz.DeleteCard("00000042");
    EXPECT_EQ(Rows("DW_CardPass"), 0);
    EXPECT_EQ(Rows("DW_Card"), 0);
    // Three authorisations went, two of them downloaded, so two pending deletes remain.
    EXPECT_EQ(Rows("DW_DeleteCard"), 2);
    EXPECT_EQ(Rows("DW_DeleteCard", "DeviceID = 'DEV0000003'"), 0);
    // The pending rows bring the controller's IP with them and the card's room, which can no
    // longer be read from the deleted card.
    auto pending = Biz.GetDeletedCard("00000042");
    EXPECT_EQ(pending->RecordCount(), 2);
    pending->First();
    EXPECT_EQ(pending->FieldByName("IP")->AsString(), "127.0.0.10");
    EXPECT_EQ(pending->FieldByName("RoomNo")->AsString(), "0101");
}

TEST_P(BizTest, DeleteCardInsideACallersTransactionIsASavepoint)
{
    ASSERT_TRUE(Biz.NewUserCard("00000043", "Eve", "", "0102"));
    // The transaction inside DeleteCard nests in this one. If it committed for itself, the
    // rollback below could not bring the card back.
    TDbTransaction outer(Conn());
    Biz.DeleteCard("00000043");
    EXPECT_EQ(Rows("DW_Card"), 0);
    outer.Rollback();
    EXPECT_EQ(Rows("DW_Card"), 1);
}

// Covers a card found on a controller in two forms: one the database already knows, and one for
// which card and authorisation have to be made.
TEST_P(BizTest, AddUserCardFoundOnAControllerResetsDownloadAndPendingDelete)
{
    ASSERT_TRUE(Biz.NewUserCard("00000077", "Flo", "", "0203"));
    ASSERT_TRUE(Biz.AddCardDevice("00000077", "DEV0000001"));
    Biz.UpdateCardDownLoad("00000077", "DEV0000001");
    // The card is marked as downloaded and also waits for deletion on the same controller, so that
    // the call below has both to undo.
    Conn().ExecSQL("UPDATE DW_Card SET Downloaded = 1");
    Conn().ExecSQL(
        "INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('X', 'DEV0000001', '00000077')");

    // The last argument says whether the card counts as downloaded. With false, the authorisation
    // and the card both go back to not downloaded, and the pending delete on that controller is
    // dropped.
    Biz.AddUserCard("DEV0000001", "00000077", "0203", false);
    EXPECT_EQ(Rows("DW_CardPass", "Downloaded = 0"), 1);
    EXPECT_EQ(Rows("DW_Card", "Downloaded = 0"), 1);
    EXPECT_EQ(Rows("DW_DeleteCard"), 0);

    // An unknown card found on a controller gets its card and authorisation.
    Biz.AddUserCard("DEV0000002", "00000500", "0304", true);
    // The card did not exist before; its room is the value found on the controller.
    EXPECT_EQ(Value("SELECT RoomNo FROM DW_Card WHERE CardNo = '00000500'").toString(), "0304");
    EXPECT_EQ(Rows("DW_CardPass", "CardNo = '00000500' AND Downloaded = 1 AND CardType = 'User'"), 1);
    // For a control card the value is a rule code: 03 has bits 0 and 1 set, which gives the rule
    // string "110000".
    Biz.AddControlCard("DEV0000002", "00000501", "9903", true);
    EXPECT_EQ(Value("SELECT PassRuleStr FROM DW_CardPass WHERE CardNo = '00000501'").toString(), "110000");
    EXPECT_EQ(Rows("DW_Card", "CardNo = '00000501' AND PassRule1 = 1 AND PassRule2 = 1 AND PassRule3 = 0"),
              1);
    EXPECT_TRUE(Biz.CheckCardNoOnDevice("00000501", "DEV0000002"));
    // The entries are number=value pairs, and the answer holds the numbers alone. 00000999 is not
    // authorised on this controller and drops out.
    EXPECT_EQ(
        Biz.CheckCardListOnDevice("DEV0000002", {"00000500=0304", "00000999=0101", "00000501=9903"}, true),
        QStringList({"00000500", "00000501"}));
    // An empty list gives an empty answer and no error.
    EXPECT_TRUE(Biz.CheckCardListOnDevice("DEV0000002", {}, true).isEmpty());
}

// Clearing one controller must leave the authorisations, downloads and pending deletes of the
// others as they are.
TEST_P(BizTest, MarkDeviceCardClear)
{
    // Two cards, each downloaded to the first two controllers, give four authorisations with
    // nothing outstanding.
    for (const char *c : {"00000001", "00000002"}) {
        ASSERT_TRUE(Biz.NewUserCard(c, "", "", "0101"));
        ASSERT_TRUE(Biz.AddCardDevice(c, "DEV0000001"));
        ASSERT_TRUE(Biz.AddCardDevice(c, "DEV0000002"));
        Biz.UpdateCardDownLoad(c, "DEV0000001");
        Biz.UpdateCardDownLoad(c, "DEV0000002");
    }
    // Works out the Downloaded flag of the cards themselves from their authorisations on all
    // controllers.
    Biz.UpdateCardDownLoadState("ALL");
    EXPECT_EQ(Rows("DW_Card", "Downloaded = 1"), 2);
    // The same card waits for deletion on both controllers, so the test can tell which of the two
    // rows goes.
    Conn().ExecSQL(
        "INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('X', 'DEV0000001', '00000009')");
    Conn().ExecSQL(
        "INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('Y', 'DEV0000002', '00000009')");

    Biz.MarkDeviceCardClear("DEV0000001");
    EXPECT_EQ(Rows("DW_CardPass", "DeviceID = 'DEV0000001' AND Downloaded = 0"), 2);
    EXPECT_EQ(Rows("DW_CardPass", "DeviceID = 'DEV0000002' AND Downloaded = 1"), 2);
    // The second controller still has both cards, but a card's own flag is set only when no
    // authorisation of it is outstanding.
    EXPECT_EQ(Rows("DW_Card", "Downloaded = 0"), 2);
    // Its cards are still authorised there, none of them downloaded.
    EXPECT_EQ(Rows("DW_Device",
                   "DeviceID = 'DEV0000001' AND CardCount_CPTotal = 2 AND CardCount_CPDownloaded = 0 "
                   "AND CardCount_CPUnDownloaded = 2"),
              1);
    // An emptied controller has nothing left to delete, so its pending row goes and the other
    // controller's stays.
    EXPECT_EQ(Rows("DW_DeleteCard"), 1);
    EXPECT_EQ(Rows("DW_DeleteCard", "DeviceID = 'DEV0000002'"), 1);
}

TEST_P(BizTest, CountersAfterUpdateCardDownLoadState)
{
    // Cards 1 to 5 are authorised on the first controller and 1 to 3 are downloaded there. Card 1
    // is also authorised on the second, where it is still outstanding.
    for (int i = 1; i <= 5; ++i) {
        const QString c = QStringLiteral("0000010%1").arg(i);
        ASSERT_TRUE(Biz.NewUserCard(c, "", "", "0101"));
        ASSERT_TRUE(Biz.AddCardDevice(c, "DEV0000001"));
        if (i <= 3)
            Biz.UpdateCardDownLoad(c, "DEV0000001");
        if (i == 1) {
            ASSERT_TRUE(Biz.AddCardDevice(c, "DEV0000002"));
        }
    }
    Biz.UpdateCardDownLoadState("DEV0000001");
    std::unique_ptr<TDRDeviceItem> d1(Biz.GetDeviceItem("DEV0000001"));
    ASSERT_TRUE(d1);
    // Five authorised, three of them downloaded, two not: the last two counters add up to the
    // first.
    EXPECT_EQ(d1->FCardCount_CPTotal, 5);
    EXPECT_EQ(d1->FCardCount_CPDownloaded, 3);
    EXPECT_EQ(d1->FCardCount_CPUnDownloaded, 2);
    // Card 1 still waits for controller 2.
    EXPECT_EQ(Rows("DW_Card", "Downloaded = 1"), 2);
    // The authorisation was counted when it was written.
    std::unique_ptr<TDRDeviceItem> d2(Biz.GetDeviceItem("DEV0000002"));
    EXPECT_EQ(d2->FCardCount_CPTotal, 1);
    EXPECT_EQ(d2->FCardCount_CPDownloaded, 0);
    std::unique_ptr<TDRDeviceItem> d3(Biz.GetDeviceItem("DEV0000003"));
    EXPECT_EQ(d3->FCardCount_CPTotal, -1);  // never counted: NULL reads -1

    Biz.UpdateCardDownLoad("00000101", "DEV0000002");
    // The word for all controllers is taken in either case: "All" here, "ALL" in the test before.
    Biz.UpdateCardDownLoadState("All");
    d2.reset(Biz.GetDeviceItem("DEV0000002"));
    EXPECT_EQ(d2->FCardCount_CPTotal, 1);
    EXPECT_EQ(d2->FCardCount_CPDownloaded, 1);
    // With card 1 now on both its controllers, cards 1, 2 and 3 have nothing outstanding.
    EXPECT_EQ(Rows("DW_Card", "Downloaded = 1"), 3);
    Biz.UpdateDeviceCardDownLoadState("DEV0000003");
    d3.reset(Biz.GetDeviceItem("DEV0000003"));
    // Counting a controller without cards writes 0, which is different from never having been
    // counted.
    EXPECT_EQ(d3->FCardCount_CPTotal, 0);
}

TEST_P(BizTest, SaveOneEventStoresEachSwipeOnceAndOnlyFromKnownControllers)
{
    using R = TDW_BizObject::TStoreResult;
    const QDateTime t(QDate(2013, 5, 1), QTime(8, 9));
    // The first sending is stored and its repeat is recognised, which is a result of its own and
    // no error.
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000999", "9903", t, false), R::Stored);
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000999", "9903", t, false), R::AlreadyStored);
    // Device, card, time and the passed flag make the event: the accepted
    // pass after a refused one in the same minute is another event.
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000999", "9903", t, true), R::Stored);
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000998", "9903", t, true), R::Stored);
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.11", "0", "00000999", "9903", t, true), R::Stored);
    // No controller has this IP, so there is no device key to store the event under.
    EXPECT_EQ(Biz.StorePassEvent("127.0.0.99", "0", "00000999", "9903", t, true), R::NoController);
    // SaveOneEvent reduces the result to whether a row was added: false for this repeat, true for
    // the pass one minute later.
    EXPECT_FALSE(Biz.SaveOneEvent("127.0.0.10", "0", "00000999", "9903", t.addSecs(0), true));
    EXPECT_TRUE(Biz.SaveOneEvent("127.0.0.10", "0", "00000999", "9903", t.addSecs(60), true));
    // Four events on the first controller, counting the one a minute later, and one on the second.
    EXPECT_EQ(Rows("DW_PassRecord"), 5);
    // The room value "9903" begins with 99, so each row gets the card type word for control cards.
    EXPECT_EQ(Rows("DW_PassRecord", "CardType = 'Control'"), 5);

    auto events = Biz.GetDeviceEvents("DEV0000001");
    ASSERT_EQ(events->RecordCount(), 4);
    // The events come oldest first: the first row has the time t, not the one a minute later.
    events->First();
    EXPECT_EQ(events->FieldByName("DeviceName")->AsString(), "Gate");
    EXPECT_EQ(events->FieldByName("PassTime")->AsDateTime(), t);
    EXPECT_EQ(Rows("DW_PassRecord", "DeviceID = 'DEV0000001' AND CardNo = '00000999' AND Passed = 0"), 1)
        << "the first of the event's rows stays";
}

// The pump's tick stores its events with one statement: each gets the
// result that storing it alone would give, a repeat inside the same call
// included, and the rows are those of single stores.
TEST_P(BizTest, StorePassEventsGivesEachEventItsOwnResult)
{
    using R = TDW_BizObject::TStoreResult;
    const QDateTime t(QDate(2013, 5, 1), QTime(8, 9, 30));
    // Stored singly before the call, so that the first case meets a row already in the table.
    ASSERT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000100", "9903", t, true), R::Stored);
    // The cases mix every result, so an answer given to the wrong event would show up as a wrong
    // value at its position.
    const std::vector<std::pair<TDW_BizObject::TPassEvent, R>> cases = {
        {{"127.0.0.10", "0", "00000100", "9903", t, true}, R::AlreadyStored},  // stored before
        {{"127.0.0.10", "0", "00000101", "9903", t, true}, R::Stored},
        {{"127.0.0.10", "0", "00000101", "9903", t, true}, R::AlreadyStored},  // twice in the call
        {{"127.0.0.11", "0", "00000100", "", t, false}, R::Stored},            // another controller
        {{"127.0.0.99", "0", "00000100", "9903", t, true}, R::NoController},
        {{"127.0.0.10", "0", "00000100", "9903", t.addSecs(60), false}, R::Stored},
    };
    std::vector<TDW_BizObject::TPassEvent> events;
    for (const auto &c : cases)
        events.push_back(c.first);
    // More than one statement's worth: the later ones are new events.
    for (int i = 0; i < 150; ++i)
        events.push_back({"127.0.0.11", "0", QStringLiteral("%1").arg(200 + i, 8, 10, QLatin1Char('0')),
                          "0101", t.addSecs(i), true});
    // One result for each event, in the order of the events.
    const std::vector<R> results = Biz.StorePassEvents(events);
    ASSERT_EQ(results.size(), events.size());
    for (size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(results[i], cases[i].second) << "event " << i;
    // The 150 further events have different cards, so all of them must be stored.
    EXPECT_EQ(std::count(results.begin() + std::ptrdiff_t(cases.size()), results.end(), R::Stored), 150);
    // One row from before the call, three of the six cases, and the 150 that follow them.
    EXPECT_EQ(Rows("DW_PassRecord"), 1 + 3 + 150);
    // An empty room text is stored as NULL.
    EXPECT_EQ(Rows("DW_PassRecord", "CardNo = '00000100' AND DeviceID = 'DEV0000002' AND RoomNo IS NULL AND "
                                    "Passed = 0"),
              1);
    auto events10 = Biz.GetDeviceEvents("DEV0000001");
    ASSERT_EQ(events10->RecordCount(), 3);
    events10->First();
    // t has 30 seconds, so this also shows that the seconds survive storing and reading.
    EXPECT_EQ(events10->FieldByName("PassTime")->AsDateTime(), t);
}

TEST_P(BizTest, ThePatchDeletesDuplicateEventsKeepingTheOldestAndAddsTheUniqueIndex)
{
    // A database of before the index: the old non-unique index, and the
    // same events stored by several programs.
    Conn().ExecSQL("DROP INDEX IF EXISTS UX_DW_PassRecord_Pass");
    // The index of the older database, which PatchDWPassRecords has to remove.
    Conn().ExecSQL(
        "CREATE INDEX IF NOT EXISTS IX_DW_PassRecord_Dev ON DW_PassRecord (DeviceID, CardNo, PassTime)");
    const QDateTime t(QDate(2013, 5, 1), QTime(8, 9));
    // Writes a row past the business object, so that duplicates can get in. A null time is bound
    // as it is; any other goes through the dialect's conversion, as the comparison by time needs
    // the stored form.
    auto insert = [&](const char *id, const QVariant &device, const QVariant &card, const QVariant &when,
                      bool passed) {
        Conn().ExecSQL(
            "INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
            "VALUES (?, ?, ?, '0101', ?, ?, 'User')",
            {QString::fromLatin1(id), device, card, when.isNull() ? when : Conn().Dialect().ToDbValue(when),
             passed ? 1 : 0});
    };
    // Keys out of order: the oldest row is the first written, not the lowest key.
    insert("K9", "DEV0000001", "00000001", t, true);
    // Differs from K9 only in the passed flag, so it is an event of its own and has to stay.
    insert("K1", "DEV0000001", "00000001", t, false);
    insert("K5", "DEV0000001", "00000001", t, true);
    // K2 has another card and K3 another controller, so neither repeats K9. K4 repeats K3, and K6
    // lies one minute later.
    insert("K2", "DEV0000001", "00000002", t, true);
    insert("K3", "DEV0000002", "00000001", t, true);
    insert("K4", "DEV0000002", "00000001", t, true);
    insert("K6", "DEV0000001", "00000001", t.addSecs(60), true);
    // Rows that are no complete event stay, however alike.
    insert("N1", "DEV0000001", QVariant(), t, true);
    insert("N2", "DEV0000001", QVariant(), t, true);
    ASSERT_EQ(Rows("DW_PassRecord"), 9);

    PatchDWPassRecords(Conn());
    // Two of the nine rows go: K5, which repeats K9, and K4, which repeats K3.
    EXPECT_EQ(Rows("DW_PassRecord"), 7);
    QStringList kept;
    auto ds = Conn().OpenSQL("SELECT PassID FROM DW_PassRecord ORDER BY PassID");
    for (ds->First(); !ds->Eof(); ds->Next())
        kept << ds->FieldByName("PassID")->AsString();
    // K1 is the refused pass beside the accepted K9: another event.
    EXPECT_EQ(kept, QStringList({"K1", "K2", "K3", "K6", "K9", "N1", "N2"}));

    // The index holds from now on, and the patch runs again as a no-op.
    EXPECT_THROW(insert("K7", "DEV0000001", "00000001", t, false), EDatabaseError);
    // The index exists now, so this call returns after its lookup, and DoAutoPatch finds nothing
    // to delete either.
    PatchDWPassRecords(Conn());
    Biz.DoAutoPatch();
    EXPECT_EQ(Rows("DW_PassRecord"), 7);
    // The same event as K1, so the usual way of storing reports it as not added.
    EXPECT_FALSE(Biz.SaveOneEvent("127.0.0.10", "0", "00000001", "0101", t, false));
    // PostgreSQL folds unquoted names to lower case, so its catalogue has to be asked for the
    // lower-case name.
    const QString oldIndex = Conn().Dialect().IsSQLite()
                                 ? "SELECT COUNT(*) FROM sqlite_master WHERE name = 'IX_DW_PassRecord_Dev'"
                                 : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'ix_dw_passrecord_dev'";
    EXPECT_EQ(Conn().SQLValue(oldIndex, -1).toInt(), 0) << "the unique index replaces it";
}

// Two programs (two connections) on a database of the previous version,
// whose unique index left the passed flag out: the start-up patch replaces
// that index, and then a refused and an accepted pass of one card at one
// controller in the same minute are stored once each, whoever stores them
// and however often the controller repeats them.
TEST_P(BizTest, ARefusedAndAnAcceptedPassInOneMinuteAreTwoEventsForEveryProgram)
{
    Conn().ExecSQL("DROP INDEX IF EXISTS UX_DW_PassRecord_Pass");
    // Without the passed flag, this index allows one row for each card, controller and time.
    Conn().ExecSQL(
        "CREATE UNIQUE INDEX UX_DW_PassRecord_Event ON DW_PassRecord (DeviceID, CardNo, PassTime)");
    const QDateTime t(QDate(2026, 3, 14), QTime(9, 26));
    // The refused pass, as the previous version stored it.
    Conn().ExecSQL("INSERT INTO DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
                   "VALUES ('P1', 'DEV0000001', '00000042', '0101', ?, 0, 'User')",
                   {Conn().Dialect().ToDbValue(t)});

    // The second business object has its own connection and so stands for another program on the
    // same database.
    auto connB = Db().Connect();
    TDW_BizObject bizB(connB.get());
    bizB.PatchPassRecords();  // the other program starts first
    // This program finds the index already made by the other one, and its patch has to accept
    // that.
    Biz.DoAutoPatch();
    const QString index = Conn().Dialect().IsSQLite()
                              ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = ?"
                              : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = lower(?)";
    EXPECT_EQ(Conn().SQLValue(index, -1, {"UX_DW_PassRecord_Pass"}).toInt(), 1);
    EXPECT_EQ(Conn().SQLValue(index, -1, {"UX_DW_PassRecord_Event"}).toInt(), 0)
        << "the new index replaces it";

    using R = TDW_BizObject::TStoreResult;
    // Under the old index this pass would have collided with the refused one of the same minute.
    EXPECT_EQ(bizB.StorePassEvent("127.0.0.10", "0", "00000042", "0101", t, true), R::Stored);
    // Both events are sent again through both connections; each of the four sendings must meet the
    // stored row, whichever program wrote it.
    for (bool passed : {false, true}) {
        SCOPED_TRACE(passed);
        EXPECT_EQ(Biz.StorePassEvent("127.0.0.10", "0", "00000042", "0101", t, passed), R::AlreadyStored);
        EXPECT_EQ(bizB.StorePassEvent("127.0.0.10", "0", "00000042", "0101", t, passed), R::AlreadyStored);
    }
    EXPECT_EQ(Rows("DW_PassRecord"), 2);
    EXPECT_EQ(Rows("DW_PassRecord", "Passed = 0"), 1);
    EXPECT_EQ(Rows("DW_PassRecord", "Passed = 1"), 1);
}

// Several programs storing the same controllers' events at once (two as
// the event pump does, 20 events a transaction, two each event on its own, outside a transaction):
// each event is one row.
// The writers are this test program again, started with the database in
// their environment.
TEST_P(BizTest, FourProgramsStoringTheSameEventsStoreEachOnce)
{
    // The directory carries the signals between the programs: each writer puts a ready file here,
    // and the file "go" releases them. The writers keep their journals here too.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString go = dir.filePath("go");
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 4; ++i) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QUORVIN_EVENT_WRITER_SERVER", Db().Server);
        env.insert("QUORVIN_EVENT_WRITER_DATABASE", Db().Database);
        // The number serves twice: it sets each writer's master key, and its parity chooses the
        // way of storing. 100 and 102 store in batches, 101 and 103 one event at a time.
        env.insert("QUORVIN_EVENT_WRITER_KEY", QString::number(100 + i));
        env.insert("QUORVIN_EVENT_WRITER_GO", go);
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        // The link leads to the running test binary, so the writers are the same build. The filter
        // limits them to the one test that does the writing.
        p->start(QFile::symLinkTarget("/proc/self/exe"),
                 {"--gtest_filter=PassEventWriter.StoresTheSharedEvents", "--gtest_also_run_disabled_tests"});
        ASSERT_TRUE(p->waitForStarted(30000));
        // The vector owns the processes. If an assertion leaves the test early, the QProcess
        // destructors end the writers still running.
        writers.push_back(std::move(p));
    }
    // All connected and waiting: then they start together.
    EXPECT_TRUE(WaitUntil([&] { return QDir(dir.path()).entryList({"ready*"}).size() == 4; },
                          std::chrono::minutes(2)));
    // Creating the file is the signal; its content does not matter.
    QFile(go).open(QIODevice::WriteOnly);
    for (auto &p : writers) {
        ASSERT_TRUE(p->waitForFinished(300000));
        // The channels are merged, so a failure message shows what the writer sent to either of
        // them.
        const QByteArray out = p->readAll();
        EXPECT_EQ(p->exitCode(), 0) << out.toStdString();
        // The exit code alone is not enough: a writer that skipped its test, or whose filter
        // matched none, would also end with 0.
        EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    }
    // All four writers store the same 300 events, 1200 attempts in all, and only one of each may
    // remain.
    EXPECT_EQ(Rows("DW_PassRecord"), 300);
    // 300 rows in 300 groups of device, card and time mean that no event is missing and none is
    // stored twice.
    EXPECT_EQ(
        Conn()
            .SQLValue("SELECT COUNT(*) FROM (SELECT DeviceID, CardNo, PassTime FROM DW_PassRecord GROUP BY "
                      "DeviceID, CardNo, PassTime) e",
                      0)
            .toInt(),
        300);
    // Each controller's counter is its rows, whichever writer stored them.
    for (const QString id : {"DEV0000001", "DEV0000002", "DEV0000003"})
        EXPECT_EQ(
            Conn().SQLValue("SELECT EventCount_UpLoaded FROM DW_Device WHERE DeviceID = ?", -1, {id}).toInt(),
            Rows("DW_PassRecord", "DeviceID = ?", {id}))
            << id.toStdString();
}

// The writer of the test above; skipped when run on its own.
TEST(PassEventWriter, StoresTheSharedEvents)
{
    const QString server = qEnvironmentVariable("QUORVIN_EVENT_WRITER_SERVER");
    // The variable is set only by the test that starts the writers, so an ordinary run of the
    // whole program passes over this one.
    if (qEnvironmentVariableIsEmpty("QUORVIN_EVENT_WRITER_DATABASE"))
        GTEST_SKIP() << "started by FourProgramsStoringTheSameEventsStoreEachOnce";
    EnsureQtApplication();
    TMyADOConnection conn;
    ConnectSystemDatabase(conn, server, qEnvironmentVariable("QUORVIN_EVENT_WRITER_DATABASE"),
                          QStringLiteral("vorl_sa"), 10);
    // Set before the first event is stored; the four writers have four different values.
    SetMasterKey(qEnvironmentVariableIntValue("QUORVIN_EVENT_WRITER_KEY"));
    TDW_BizObject biz(&conn);
    const QString go = qEnvironmentVariable("QUORVIN_EVENT_WRITER_GO");
    // Written after the connection stands, so the time each program needs to connect does not
    // spread out the start.
    QFile(QFileInfo(go).dir().filePath("ready" + qEnvironmentVariable("QUORVIN_EVENT_WRITER_KEY")))
        .open(QIODevice::WriteOnly);
    // Looks every millisecond, so that the writers begin close together and really compete for the
    // same rows.
    ASSERT_TRUE(
        WaitUntil([&] { return QFile::exists(go); }, std::chrono::minutes(2), std::chrono::milliseconds(1)));
    const QDateTime t(QDate(2013, 5, 1), QTime(8, 0));
    // Odd numbers store each event on its own, even ones through the batch, so both ways meet in
    // one database.
    const bool alone = qEnvironmentVariableIntValue("QUORVIN_EVENT_WRITER_KEY") % 2;
    int failed = 0;
    // What another writer's lock keeps out beyond the pump's short wait
    // goes to this writer's journal, and from there into the database.
    TDbJournal journal(
        QFileInfo(go).dir().filePath("journal" + qEnvironmentVariable("QUORVIN_EVENT_WRITER_KEY")));
    // An error the batch reports fails this writer's test, and with it the test that started it.
    TDbStoreBatch batch(
        conn, [&](const QString &why) { ADD_FAILURE() << why.toStdString(); }, &journal);
    // The events depend on i alone, so every writer produces the same ones. For i = 299 that is
    // the third controller, card 00000099 and minute 5, because 299 = 42 * 7 + 5.
    for (int i = 0; i < 300; ++i) {
        const QString ip = QStringLiteral("127.0.0.%1").arg(10 + i % 3);
        const QString card = QStringLiteral("%1").arg(i / 3, 8, 10, QLatin1Char('0'));
        // ip, card and i are captured by value because the batch may run this after the loop step
        // has ended. What is captured by reference lives until the end of the test.
        auto store = [&, ip, card, i] {
            biz.SaveOneEvent(ip, "0", card, "0101", t.addSecs(60 * (i % 7)), true);
        };
        if (alone) {
            store();
            continue;
        }
        // The journal entry has to describe the same event as the store function: if the event
        // goes to the journal, the later replay has only the entry to work from.
        batch.Add(
            store, {}, [&](const QString &) { ++failed; },
            DWPassJournalEntry(ip, card, "0101", t.addSecs(60 * (i % 7)), true));
        // Writes after every twentieth event, so the 300 events make 15 batches.
        if (i % 20 == 19)
            batch.Flush();
    }
    batch.Flush();
    // Replays until a call succeeds and nothing is pending. The writer must not end with events in
    // its journal, because the starting test counts the rows as soon as the writers have finished.
    EXPECT_TRUE(WaitUntil([&] { return journal.Replay(conn, 50) >= 0 && journal.Pending() == 0; },
                          std::chrono::minutes(2), std::chrono::milliseconds(5)));
    EXPECT_EQ(failed, 0);
}
// Stores a list read from a controller and gets back the rows that were added, joined with the
// card holders.
TEST_P(BizTest, SaveEventReturnsTheAddedRowsNewestFirst)
{
    ASSERT_TRUE(Biz.NewUserCard("00000001", "Gil", "desk", "0101"));
    TDRPassEventList list;
    for (int i = 0; i < 3; ++i) {
        // The list holds plain pointers and does not own them; they are freed with qDeleteAll
        // after the call.
        auto *e = new TDRPassEventItem;
        e->FCardNo = QByteArray("0000000") + QByteArray::number(i + 1);
        // The third event has a rule code instead of a room, which makes it a control card; the
        // other two are user cards.
        e->FRoomNo = i == 2 ? "9901" : "0101";
        e->FPass = i != 1;
        e->FPassTime = QDateTime(QDate(2013, 1, 1 + i), QTime(10, 0));
        list << e;
    }
    auto added = Biz.SaveEvent("DEV0000002", list, true);
    // The items can go before the result is read, because the dataset has its own rows.
    qDeleteAll(list);
    ASSERT_TRUE(added);
    ASSERT_EQ(added->RecordCount(), 3);
    added->First();
    // The events lie on three successive days, so the third one, the newest, comes first.
    EXPECT_EQ(added->FieldByName("CardNo")->AsString(), "00000003");
    EXPECT_EQ(added->FieldByName("CardType")->AsString(), "Control");
    added->Last();
    // The last row is the oldest event, and its card is the one entered above; the name comes from
    // the card's record.
    EXPECT_EQ(added->FieldByName("CardPerson")->AsString(), "Gil");
    // The last argument asks for the rows: with true an empty list gives an empty dataset, with
    // false there is no dataset at all.
    EXPECT_EQ(Biz.SaveEvent("DEV0000002", {}, true)->RecordCount(), 0);
    EXPECT_FALSE(Biz.SaveEvent("DEV0000002", {}, false));
}

// A controller whose clock lost its date sends each pass with no date, and
// sends it again under new ids until it is answered: every sending within
// the PC's minute is the one event, and its bytes are logged once.
TEST_P(BizTest, SendingsOfAnUndatedPassWithinOneMinuteAreOneEvent)
{
    TLogCapture log("quorvin.access");
    // fromHex skips the blanks, which only make the bytes easier to read.
    const QByteArray undated = QByteArray::fromHex("0039 0003E7 0101 3F 99 FF 30");
    // A day of its own for each run: the program remembers what it logged.
    static int runs = 0;
    const QDate day = QDate(2013, 6, 1).addDays(runs++);
    int stored = 0;
    // Plays one sending at the given clock time: parse under a fixed clock, note the bytes in the
    // log, store the event. The sum in stored grows by one for each row that was added.
    auto send = [&](const QTime &clock) {
        SetDWClock([=] { return QDateTime(day, clock); });
        TParse_Event_CardPass_R e;
        e.FData = undated;
        e.DoParseData();
        // The clock is needed only while the data is parsed, since that is where a missing date is
        // filled in. An empty function ends the fixed time before the event is stored.
        SetDWClock({});
        NoteUndatedCardPass("127.0.0.10", e);
        stored += Biz.SaveOneEvent("127.0.0.10", "0", QString::fromLatin1(e.FCardNo),
                                   QString::fromLatin1(e.FRoomNo), e.FPassTime, e.FPassed);
    };
    // The first, a middle and nearly the last moment of one minute, so a time kept to the second
    // or rounded up would give more than one event.
    for (const QTime &t : {QTime(10, 20, 0, 120), QTime(10, 20, 13, 500), QTime(10, 20, 59, 990)})
        send(t);
    EXPECT_EQ(stored, 1);
    EXPECT_EQ(Rows("DW_PassRecord"), 1);
    // The stored time is cut to the whole minute: 10:20:59.990 becomes 10:20:00.
    EXPECT_EQ(
        Rows("DW_PassRecord", "PassTime = ?", {Conn().Dialect().ToDbValue(QDateTime(day, QTime(10, 20)))}),
        1);
    // The three sendings share card, controller and minute, so their bytes are logged once, as
    // upper-case hex with blanks.
    EXPECT_EQ(log.Count("00 39 00 03 E7 01 01 3F 99 FF 30"), 1) << log.Messages().join('\n').toStdString();
    // The next minute is another event, logged again.
    send(QTime(10, 21, 2));
    EXPECT_EQ(Rows("DW_PassRecord"), 2);
    EXPECT_EQ(log.Count("00 39 00 03 E7 01 01 3F 99 FF 30"), 2);
}

// The memory of a controller also holds events it has already pushed, so a download regularly
// overlaps the table.
TEST_P(BizTest, ADownloadOverlappingStoredEventsAddsOnlyTheNewOnes)
{
    // The controller pushed its first event, then its memory is downloaded.
    const QDateTime first(QDate(2013, 1, 1), QTime(10, 0));
    ASSERT_TRUE(Biz.SaveOneEvent("127.0.0.10", "0", "00000001", "0101", first, true));
    TDRPassEventList list;
    // Cards 1 to 3 at 10:00, 10:01 and 10:02. The first agrees with the pushed event in
    // controller, card, time and flag, so only two are new.
    for (int i = 0; i < 3; ++i) {
        auto *e = new TDRPassEventItem;
        e->FCardNo = QByteArray("0000000") + QByteArray::number(i + 1);
        e->FRoomNo = "0101";
        e->FPass = true;
        e->FPassTime = first.addSecs(60 * i);
        list << e;
    }
    auto added = Biz.SaveEvent("DEV0000001", list, true);
    qDeleteAll(list);
    ASSERT_TRUE(added);
    EXPECT_EQ(added->RecordCount(), 2) << "the pushed event is not added again";
    // The pushed event and the two new ones.
    EXPECT_EQ(Rows("DW_PassRecord"), 3);
}

TEST_P(BizTest, ControllerRowsAndParameterBlocks)
{
    std::unique_ptr<TDRDeviceItem> d(Biz.GetDeviceItem("DEV0000001"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->FDeviceName, "Gate");
    EXPECT_EQ(d->FDevAddress, QByteArray("0"));
    // The four parts of the IP, 7F 00 00 0A, with the first part in the highest byte.
    EXPECT_EQ(d->FIntIP, 0x7F00000Au);
    // AddDevice did not write these columns: a NULL number reads as -1 and a NULL remark as
    // "Unknown", while the event count was written as 0.
    EXPECT_EQ(d->FCardCount_Total, -1);
    EXPECT_EQ(d->FLockDelay, -1);
    EXPECT_EQ(d->FRemark, "Unknown");
    EXPECT_EQ(d->FEventCount_UpLoaded, 0);
    // An unknown key gives a null pointer, so callers have to check the result before they use it.
    EXPECT_FALSE(Biz.GetDeviceItem("NOSUCHDEV0"));
    // A controller row without one of the columns it reads is refused, not
    // read as an empty address or counter.
    auto partial = Conn().OpenSQL("SELECT DeviceID, DeviceName, IntIP FROM DW_Device");
    // The caller owns the item, so the unique_ptr would free it if the call returned one instead
    // of throwing.
    EXPECT_THROW(std::unique_ptr<TDRDeviceItem>(Biz.GenDeviceItem(*partial)), EDatabaseError);

    TDRDeviceParam p;
    p.Password = "12345678";
    p.OpenPass1 = "1111";
    p.OpenPass2 = "2222";
    p.OpenDelay = 3;
    // The block gives the total and the sorted cards; the unsorted ones are the difference, 120 -
    // 100 = 20, as checked below.
    p.CardCount_Total = 120;
    p.CardCount_Sorted = 100;
    p.PassRuleStr = "110000";
    p.EventCount = 7;
    Biz.UpdateDevice("DEV0000001", p);
    d.reset(Biz.GetDeviceItem("DEV0000001"));
    EXPECT_EQ(d->FCardCount_UnSorted, 20);
    EXPECT_EQ(d->FCardCount_Optimized, 100);
    // A parameter block can only come from a controller that answered, so the update also marks it
    // as online.
    EXPECT_EQ(d->FOnlineStatu, 1);
    EXPECT_EQ(d->FLockDelay, 3);
    // The event count of the block is what still waits in the controller, so it goes to the
    // counter of events not uploaded.
    EXPECT_EQ(d->FEventCount_UnUpLoaded, 7);
    EXPECT_EQ(d->FPassword, QByteArray("12345678"));
    Biz.UpdateOnline("DEV0000001", 3);
    EXPECT_EQ(Value("SELECT Online FROM DW_Device WHERE DeviceID = 'DEV0000001'").toInt(), 3);

    // The list holds items that belong to the caller, who frees them after use.
    TDRDeviceList list = Biz.GetDeviceList();
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0]->FDeviceName, "Gate");
    // The order is not by name, or Garage would be the first.
    EXPECT_EQ(list[2]->FDeviceName, "Garage");
    qDeleteAll(list);

    // The second argument is the controller being edited. The IP belongs to the first controller,
    // so it is a clash for the second and none for the first.
    EXPECT_TRUE(Biz.CheckDevExists("127.0.0.10", "DEV0000002"));
    EXPECT_FALSE(Biz.CheckDevExists("127.0.0.10", "DEV0000001"));
    // The stored name is 'Gate', so this finds it without regard to case.
    EXPECT_TRUE(Biz.CheckDevNameExists("GATE", "DEV0000002"));
    EXPECT_EQ(Biz.GetDeviceID("127.0.0.11", "0"), "DEV0000002");
    EXPECT_EQ(Biz.GetDeviceName("DEV0000003"), "Garage");
    EXPECT_EQ(Biz.GetDeviceName("NONE"), "");

    // These two names are taken, so that the suggestion below has to count on.
    AddDevice("DEV0000007", "007", "127.0.0.7");
    AddDevice("DEV0000008", "007-1", "127.0.0.8");
    // The name is the last part of the IP in three digits. For 7, "007" and "007-1" are taken, so
    // "007-2" follows; for 8, "008" is free.
    EXPECT_EQ(Biz.IPToDeviceName("192.168.0.7"), "007-2");
    EXPECT_EQ(Biz.IPToDeviceName("192.168.0.8"), "008");
    EXPECT_EQ(Biz.GetIPSeg(), "192.168.0.");

    ASSERT_TRUE(Biz.NewUserCard("00000001", "", "", "0101"));
    ASSERT_TRUE(Biz.AddCardDevice("00000001", "DEV0000001"));
    Biz.SaveOneEvent("127.0.0.10", "0", "00000001", "0101", QDateTime::currentDateTime(), true);
    // Deleting a controller takes its authorisations and pass events with it.
    Biz.DeleteDevice("DEV0000001");
    EXPECT_EQ(Rows("DW_Device", "DeviceID = 'DEV0000001'"), 0);
    EXPECT_EQ(Rows("DW_CardPass"), 0);
    EXPECT_EQ(Rows("DW_PassRecord"), 0);
}

TEST_P(BizTest, OneCardPassAndUpdateDeletedCard)
{
    ASSERT_TRUE(Biz.NewUserCard("00000001", "", "", "0101"));
    ASSERT_TRUE(Biz.AddCardDevice("00000001", "DEV0000001"));
    ASSERT_TRUE(Biz.AddCardDevice("00000001", "DEV0000002"));
    // Only the first controller gets the card, so the two deletions below differ in what they
    // leave behind.
    Biz.UpdateCardDownLoad("00000001", "DEV0000001");
    Biz.DeleteOneCardPass("00000001", "DEV0000001");
    Biz.DeleteOneCardPass("00000001", "DEV0000002");  // never downloaded: no pending delete
    EXPECT_EQ(Rows("DW_DeleteCard"), 1);
    EXPECT_EQ(Rows("DW_CardPass"), 0);

    // Re-authorised and downloaded again: the pending delete no longer applies.
    ASSERT_TRUE(Biz.AddCardDevice("00000001", "DEV0000001"));
    Biz.UpdateCardDownLoad("00000001", "DEV0000001");
    // This pending delete belongs to a controller that does not exist, so it could never be
    // carried out.
    Conn().ExecSQL(
        "INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo) VALUES ('Z', 'GONE000000', '00000001')");
    // Removes both pending deletes: the one whose card is authorised and downloaded there again,
    // and the one without a controller.
    Biz.UpdateDeletedCard();
    EXPECT_EQ(Rows("DW_DeleteCard"), 0);
}

// The database-side counters of a controller, as its row holds them and as
// its rows give them: pass events, authorised cards, downloaded ones, the
// others.
namespace {
// The starting value -1 is what a NULL counter reads as, so a counter that was never written
// differs from a count of 0.
struct TCounters {
    int Events = -1, Cards = -1, Downloaded = -1, NotDownloaded = -1;
    bool operator==(const TCounters &o) const
    {
        return Events == o.Events && Cards == o.Cards && Downloaded == o.Downloaded &&
               NotDownloaded == o.NotDownloaded;
    }
};
// Lets GoogleTest print the counters in a failure. It stands in the same namespace as the type,
// because that is where the lookup finds it.
std::ostream &operator<<(std::ostream &os, const TCounters &c)
{
    return os << "events " << c.Events << ", cards " << c.Cards << " (" << c.Downloaded << " downloaded, "
              << c.NotDownloaded << " not)";
}
}  // namespace

// Runs the ways of writing events and authorisations one after another and compares the stored
// counters with the rows after each step, so the first step that lets them drift is named in the
// failure.
TEST_P(BizTest, TheDatabaseCountersOfAControllerFollowEveryWriter)
{
    // Reads the counters as the controller's row holds them, the way the windows see them.
    auto stored = [this](const QString &id) {
        std::unique_ptr<TDRDeviceItem> d(Biz.GetDeviceItem(id));
        return TCounters{d->FEventCount_UpLoaded, d->FCardCount_CPTotal, d->FCardCount_CPDownloaded,
                         d->FCardCount_CPUnDownloaded};
    };
    // Counts the rows themselves. The number not downloaded is the rest, so a NULL flag counts as
    // not downloaded.
    auto counted = [this](const QString &id) {
        const int cards = Rows("DW_CardPass", "DeviceID = ?", {id});
        const int downloaded = Rows("DW_CardPass", "DeviceID = ? AND Downloaded = 1", {id});
        return TCounters{Rows("DW_PassRecord", "DeviceID = ?", {id}), cards, downloaded, cards - downloaded};
    };
    // The entries stand for the first, second and third controller. Rows and stored counters are
    // both compared with the expected values, so a wrong expectation can be told from a wrong
    // counter.
    auto expectAll = [&](const char *after, std::initializer_list<TCounters> want) {
        int i = 0;
        for (const TCounters &w : want) {
            const QString id = QStringLiteral("DEV000000%1").arg(++i);
            EXPECT_EQ(counted(id), w) << after << ", " << id.toStdString() << " (the rows)";
            EXPECT_EQ(stored(id), w) << after << ", " << id.toStdString();
        }
    };
    const QDateTime t(QDate(2013, 3, 1), QTime(9, 0));
    // New controllers, as their editor stores them.
    Conn().ExecSQL("UPDATE DW_Device SET CardCount_CPTotal = 0, CardCount_CPDownloaded = 0, "
                   "CardCount_CPUnDownloaded = 0");

    // Pushed passes, one at a time and many at once.
    ASSERT_TRUE(Biz.SaveOneEvent("127.0.0.10", "0", "00000001", "0101", t, true));
    // A repeat adds no row and must not raise the counter.
    ASSERT_FALSE(Biz.SaveOneEvent("127.0.0.10", "0", "00000001", "0101", t, true));  // a repeat
    expectAll("a push", {{1, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}});
    std::vector<TDW_BizObject::TPassEvent> pushed;
    // Three passes at the first controller and one at the second, each in its own minute: 1 + 3 =
    // 4 and 0 + 1 = 1.
    for (int i = 0; i < 4; ++i)
        pushed.push_back(
            {i < 3 ? "127.0.0.10" : "127.0.0.11", "0", "00000002", "0101", t.addSecs(60 * i), true});
    Biz.StorePassEvents(pushed);
    expectAll("pushes at once", {{4, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}});
    {
        // The event pump's way: many stores in one transaction.
        TDbTransaction trans(Conn());
        for (int i = 0; i < 3; ++i)
            Biz.SaveOneEvent("127.0.0.12", "0", "00000003", "0101", t.addSecs(60 * i), false);
        trans.Commit();
    }
    expectAll("pushes in a transaction", {{4, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}});
    {
        // Without a Commit, the transaction is undone at the end of the block, and the counter
        // must go back with the row.
        TDbTransaction trans(Conn());
        Biz.SaveOneEvent("127.0.0.12", "0", "00000004", "0101", t, false);
    }  // rolled back
    expectAll("a push rolled back", {{4, 0, 0, 0}, {1, 0, 0, 0}, {3, 0, 0, 0}});
    {
        // Counted again in the transaction that stored it: not added twice.
        TDbTransaction trans(Conn());
        // The recount on the next line already includes this pass, and the pass after it comes on
        // top: 3 + 1 + 1 = 5. Adding the first one again at the commit would give 6.
        Biz.SaveOneEvent("127.0.0.12", "0", "00000005", "0101", t, false);
        Biz.UpdateDeviceCardDownLoadState("DEV0000003");
        Biz.SaveOneEvent("127.0.0.12", "0", "00000006", "0101", t, false);
        trans.Commit();
    }
    expectAll("counted again between pushes", {{4, 0, 0, 0}, {1, 0, 0, 0}, {5, 0, 0, 0}});
    // A counter a version before left wrong is mended at the start-up patch.
    Conn().ExecSQL("UPDATE DW_Device SET EventCount_UpLoaded = 99 WHERE DeviceID = 'DEV0000001'");
    // One counter is far too high and one is missing; the patch has to set both to the number of
    // rows.
    Conn().ExecSQL("UPDATE DW_Device SET EventCount_UpLoaded = NULL WHERE DeviceID = 'DEV0000002'");
    Biz.DoAutoPatch();
    expectAll("the start-up patch", {{4, 0, 0, 0}, {1, 0, 0, 0}, {5, 0, 0, 0}});

    // An upload of the controller's memory that overlaps what it pushed,
    // to a controller whose events were never counted.
    Conn().ExecSQL("UPDATE DW_Device SET EventCount_UpLoaded = NULL WHERE DeviceID = 'DEV0000002'");
    TDRPassEventList list;
    // Minutes 1, 2 and 3 for the second controller. It already has the pass of minute 3, so two
    // rows are added to the one there and the count must be 3, although the counter was NULL
    // before.
    for (int i = 0; i < 3; ++i) {
        auto *e = new TDRPassEventItem;
        e->FCardNo = "00000002";
        e->FRoomNo = "0101";
        e->FPass = true;
        e->FPassTime = t.addSecs(60 * (i + 1));
        list << e;
    }
    Biz.SaveEvent("DEV0000002", list, false);
    qDeleteAll(list);
    expectAll("an upload", {{4, 0, 0, 0}, {3, 0, 0, 0}, {5, 0, 0, 0}});
    auto events = Biz.GetDeviceEvents("DEV0000001");
    // Deletes the event of the dataset's current row, so the first controller goes from 4 to 3.
    Biz.DeleteEvent(events->FieldText("PassID"));
    expectAll("a deleted event", {{3, 0, 0, 0}, {3, 0, 0, 0}, {5, 0, 0, 0}});

    // Authorisations.
    for (const char *c : {"00000101", "00000102", "00000103"}) {
        ASSERT_TRUE(Biz.NewUserCard(c, "", "", "0101"));
        ASSERT_TRUE(Biz.AddCardDevice(c, "DEV0000001"));
    }
    // Card 00000101 is now on two controllers, so deleting it later has to change the counters of
    // both.
    ASSERT_TRUE(Biz.AddCardDevice("00000101", "DEV0000002"));
    // The four numbers are events, authorised cards, downloaded and not downloaded. The
    // authorisations must leave the events alone.
    expectAll("authorised", {{3, 3, 0, 3}, {3, 1, 0, 1}, {5, 0, 0, 0}});
    Biz.UpdateCardDownLoad("00000101", "DEV0000001");
    // Marks a list of cards in one call, while the calls around it mark a single card; the
    // counters must follow both.
    Biz.MarkCardsDownloaded("DEV0000001", {"00000102"});
    Biz.UpdateCardDownLoad("00000101", "DEV0000002");
    expectAll("downloaded", {{3, 3, 2, 1}, {3, 1, 1, 0}, {5, 0, 0, 0}});
    // Deleted while its controllers are offline: a pending delete on each
    // that held it, and no longer authorised there.
    Biz.DeleteCard("00000101");
    EXPECT_EQ(Rows("DW_DeleteCard"), 2);
    // The first controller keeps card 00000102, which is downloaded, and 00000103, which is not;
    // the second has no card left.
    expectAll("a card deleted", {{3, 2, 1, 1}, {3, 0, 0, 0}, {5, 0, 0, 0}});
    // Takes the card away from one controller only, so one downloaded card less there, and the
    // others unchanged.
    Biz.DeleteOneCardPass("00000102", "DEV0000001");
    expectAll("an entrance taken away", {{3, 1, 0, 1}, {3, 0, 0, 0}, {5, 0, 0, 0}});
    // A card found on a controller.
    Biz.AddUserCard("DEV0000003", "00000500", "0304", true);
    // This card is entered as not downloaded and the one before it as downloaded, so both counters
    // grow by one.
    Biz.AddControlCard("DEV0000003", "00000501", "9903", false);
    expectAll("cards found", {{3, 1, 0, 1}, {3, 0, 0, 0}, {5, 2, 1, 1}});
    // The controller's cards cleared: still authorised, none downloaded.
    Biz.MarkDeviceCardClear("DEV0000003");
    // Both cards move from downloaded to not downloaded, and the total stays 2.
    expectAll("cleared", {{3, 1, 0, 1}, {3, 0, 0, 0}, {5, 2, 0, 2}});
}

// Runs each BizTest case once for every engine in the list, with the engine in the test's name.
// PassEventWriter is a plain TEST and is not multiplied.
INSTANTIATE_TEST_SUITE_P(Engines, BizTest, QUORVIN_DB_ENGINES, DbEngineName);
