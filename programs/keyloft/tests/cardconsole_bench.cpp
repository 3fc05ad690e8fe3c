// The card console's Refresh with 10,000 cards (the card list read again,
// its grid filled, the current card's detail loaded) against a plain SELECT
// of the same rows by the console's own statement, on both engines. The two
// run in alternating rounds; the ratio of their times is printed at the end
// (target: at most 4).
#include "apptestenv.h"
#include "nettest_support.h"

#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwcardconsoleform.h"
#include "dwschema.h"
#include "keyloftstartup.h"
#include "sysipconfig.h"
#include "sysuser.h"

#include "benchratio.h"
#include "dbbench.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int kCards = 10000;

// Fills the card table with a fixed mix: every tenth card is a Control card with a pass rule
// string and no room, the other 9,000 are User cards with a room and no rule string.
void AddCards(TMyADOConnection &conn)
{
    // One transaction around all the inserts spares a commit per row, which would make the setup
    // far slower.
    TDbTransaction trans(conn);
    QSqlQuery insert = conn.Prepare(QStringLiteral(
        "INSERT INTO DW_Card (CardID, CardNo, CardType, CardType2, RoomNo, CardPerson, Remark, "
        "PassRuleStr, Downloaded, AddTime, AddOperator) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime added(QDate(2024, 5, 10), QTime(8, 0, 0, 125));
    for (int i = 0; i < kCards; ++i) {
        const bool user = i % 10 != 0;
        // Card 0 gets number 10000000 and is a Control card; card 1 gets 10000007 and room 1001;
        // card 9999 gets 10069993. Numbers are therefore unique, while rooms repeat after 7,000
        // cards: card 7001 is in room 1001 again.
        conn.RunPrepared(insert, {QString::fromLatin1(GetNextRecordKey()),
                                  QStringLiteral("%1").arg(10000000 + i * 7, 8, 10, QLatin1Char('0')),
                                  user ? QStringLiteral("User") : QStringLiteral("Control"),
                                  user ? QStringLiteral("User") : QStringLiteral("Control"),
                                  user ? QStringLiteral("%1").arg(1000 + i % 7000) : QVariant(),
                                  QStringLiteral("Tenant %1").arg(i), QStringLiteral("Block %1").arg(i % 40),
                                  user ? QVariant() : QVariant(QStringLiteral("101000")), i % 3 == 0,
                                  added.addSecs(i * 61), QStringLiteral("Ucard")});
    }
    trans.Commit();
}

// Sets up a new database with one account and the cards, logs in as the program does, then times
// the console's refresh against the bare statement. The locals are destroyed in reverse order, so
// the form goes before the services and the services before the application they point into.
void CardConsole(benchmark::State &state, TDbEngine engine)
{
    if (SkipWithoutEngine(state, engine))
        return;
    FreshBenchApplication();
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    const TTestDatabase db = NewTestDatabase(engine, &registry);
    {
        auto setup = db.Connect();
        // The master key is taken from the new database before AddCards asks for record keys.
        SetMasterKey(FND_GetNextSystemKey(*setup));
        TUser u;
        u.UserNo = QStringLiteral("card");
        u.UserID = "Ucard";
        u.UserName = QStringLiteral("card");
        // The 1 stands in third place, matching KeyloftRightID, which the login below is given as
        // its required right; the rest is filled with zeros to 200 characters.
        u.RightStr = QStringLiteral("0010").leftJustified(200, QLatin1Char('0'));
        TSYS_UserBizObject(*setup).SaveUser(u, QStringLiteral("secret1"));
        AddCards(*setup);
    }
    TMyApplication app;
    if (!app.ConnectDB(db.Server, db.Database)) {
        state.SkipWithError("no connection to the test database");
        return;
    }
    app.LoginRightID = KeyloftRightID;
    if (!app.Login(QStringLiteral("card"), QStringLiteral("secret1"))) {
        state.SkipWithError("the card account did not log in");
        return;
    }
    SetSysIP(kPcIP);
    TKeyloftServices services(app, TestPcSettings());
    TDW_CardConsoleForm form;
    form.Init();
    auto refresh = [&form] { form.RefreshCards(); };
    // Taken from the form's query after Init, so both sides run the same statement.
    const QString sql = form.Query_Card->SQL;
    int selected = 0;
    auto plainSelect = [&] { selected = PlainSelectRows(app.MainDB.Database(), sql); };
    TRoundsResult result;
    // Registered with a single iteration, so this runs once; with more, only the last result would
    // be kept.
    for (auto _ : state)
        result = RunAlternatingRounds(refresh, plainSelect, 5, std::chrono::milliseconds(1000));
    // Checked after the timing: a ratio counts only if both sides really read all 10,000 rows.
    if (form.Query_Card->RecordCount() != kCards || selected != kCards) {
        state.SkipWithError("the console or the plain SELECT missed cards");
        return;
    }
    SetRoundsCounters(state, result);
    state.counters["cards"] = form.Query_Card->RecordCount();
}

void PrintRatios(const TRatioReporter &r)
{
    // The looked-up name must equal the registered one, for example
    // CardConsole/SQLite/iterations:1, where the suffix comes from Iterations(1). Renaming a
    // capture or changing its iterations means changing this string too.
    for (const std::string engine : {"SQLite", "PostgreSQL"})
        r.PrintTimeRounds((engine + ", 10000 cards").c_str(), "CardConsole/" + engine + "/iterations:1",
                          "card console refresh", "plain SELECT of its rows", 4.0);
}

}  // namespace

BENCHMARK_CAPTURE(CardConsole, SQLite, TDbEngine::SQLite)->Iterations(1);
BENCHMARK_CAPTURE(CardConsole, PostgreSQL, TDbEngine::PostgreSQL)->Iterations(1);

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("a_per_s", PrintRatios)
