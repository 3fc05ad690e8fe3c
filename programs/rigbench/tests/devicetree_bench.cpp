// The console's device tree against a plain SELECT of the same rows of the
// device view, on both engines, with 2,000 and 10,000 members (controllers
// of 50 members each), loaded two ways: whole (the top devices, the members
// of every controller and the extended monitors, as Export loads it), and as
// the operator loads it (the top devices, then every top device expanded
// once, each expansion reading its own members). Each load and the SELECT
// run in alternating rounds; the ratios of their times are printed at the
// end (target: at most 4).
#include "dbtestenv.h"
#include "dbtransaction.h"
#include "devicetree.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmservices.h"
#include "guiapp.h"
#include "pgcluster.h"
#include "sysipconfig.h"

#include "benchratio.h"
#include "dbbench.h"

#include <benchmark/benchmark.h>

#include <QSqlQuery>
#include <QSqlRecord>

#include <map>

namespace {

constexpr int kMembersPerController = 50;
// Models of the seed catalogue: RW and M7 door-station controllers, a door
// station and the two series' indoor monitors.
const QString kModelRWIPC = QStringLiteral("0000000001");
const QString kModelM7IPC = QStringLiteral("0000000003");
const QString kModelDS = QStringLiteral("0000000011");
const QString kModelRWIM = QStringLiteral("0000000013");
const QString kModelM7IM = QStringLiteral("0000000014");

struct TTreeDatabase {
    std::unique_ptr<TMyADOConnection> Conn;
    int Rows = 0;  // devices the tree shows
};

// Controllers alternate between the series. Each has 10 door stations; an
// RW controller 40 indoor monitors, an M7 one 20 monitors with one extended
// monitor each.
void AddDevices(TMyADOConnection &conn, int members)
{
    TDbTransaction trans(conn);
    QSqlQuery insert = conn.Prepare(QStringLiteral(
        "INSERT INTO DM_Device (DeviceID, DeviceName, IP, IntIP, DevAddr, UnifyAddr, ModelID, ParentID, "
        "Enabled, DevIndex, DevLevel, Online, GType, IsExtendIM, SYS_CreateTime, SYS_ModifyTime) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?, ?)"));
    const QDateTime created(QDate(2024, 5, 10), QTime(9, 30, 15, 250));
    int n = 0;
    auto add = [&](const QString &name, const QString &ip, const QString &addr, const QString &model,
                   const QVariant &parent, int level, const QVariant &group, bool extend) {
        const QString id = QString::fromLatin1(GetNextRecordKey());
        const QDateTime at = created.addSecs(n * 7);
        conn.RunPrepared(insert, {id, name, ip, IPToIntIP(ip), addr, addr.right(4), model, parent, n % 50,
                                  level, n % 4, group, extend ? 1 : 0, at, at.addSecs(3600)});
        ++n;
        return id;
    };
    for (int c = 0; c * kMembersPerController < members; ++c) {
        const QString ip = QStringLiteral("10.%1.%2.2").arg(c / 200).arg(c % 200);
        const bool m7 = c % 2 == 1;
        const QString ipc = add(QStringLiteral("Controller %1").arg(c), ip, {},
                                m7 ? kModelM7IPC : kModelRWIPC, {}, 0, {}, false);
        for (int i = 0; i < 10; ++i)
            add(QStringLiteral("Door %1-%2").arg(c).arg(i), ip,
                QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')), kModelDS, ipc, 1, kGroupDS, false);
        for (int i = 0; i < (m7 ? 20 : 40); ++i) {
            const QString addr = QStringLiteral("%1").arg(1001 + i);
            const QString im = add(QStringLiteral("Flat %1-%2").arg(c).arg(i), ip, addr,
                                   m7 ? kModelM7IM : kModelRWIM, ipc, 1, kGroupIM, false);
            if (m7)
                add(QStringLiteral("Flat %1-%2 ext").arg(c).arg(i), ip, addr + QStringLiteral("1"),
                    kModelM7IM, im, 2, kGroupIM, true);
        }
    }
    trans.Commit();
}

// One database per engine and size, made on first use and kept for the
// rounds of the later runs.
TTreeDatabase *Database(benchmark::State &state, TDbEngine engine, int members)
{
    // Kept to the end of the process: the connections outlive the runs.
    static auto &made = *new std::map<std::pair<TDbEngine, int>, TTreeDatabase>;
    const auto key = std::make_pair(engine, members);
    if (const auto it = made.find(key); it != made.end())
        return &it->second;
    TPgCluster::SetDurable(true);
    if (SkipWithoutEngine(state, engine))
        return nullptr;
    TestApp();
    TSchemaRegistry registry;
    RegisterFrameworkSchema(registry);
    RegisterDMSchema(registry);
    TTreeDatabase db;
    db.Conn = NewTestDatabase(engine, &registry).Connect();
    if (SkipUnlessDurable(state, *db.Conn))
        return nullptr;
    SetMasterKey(FND_GetNextSystemKey(*db.Conn));
    AddDevices(*db.Conn, members);
    // The statistics a server's autovacuum gathers within its first minute
    // after so many rows: without them its planner guesses the sizes.
    if (engine == TDbEngine::PostgreSQL)
        db.Conn->ExecSQL(QStringLiteral("ANALYZE DM_Device"));
    db.Rows = db.Conn->SQLValue(QStringLiteral("SELECT COUNT(*) FROM DM_Device"), 0).toInt();
    return &(made[key] = std::move(db));
}

// How the tree is loaded in one round.
enum class TTreeLoad { Whole, Expansions };

void Tree(benchmark::State &state, TDbEngine engine, TTreeLoad how)
{
    const int members = int(state.range(0));
    TTreeDatabase *db = Database(state, engine, members);
    if (!db)
        return;
    TDM_BizObject biz(db->Conn.get());
    TDMServicesScope services(TDMServices{&biz, nullptr, nullptr, nullptr});
    TDM_DeviceTree tree;
    tree.LoadImages();
    tree.CreateRoot(QStringLiteral("Project"));
    int shown = 0;
    auto loadTree = [&] {
        tree.ReloadTree(QStringLiteral("Project"));
        if (how == TTreeLoad::Whole) {
            tree.LoadAllSubNodes();
            tree.expandAll();
        } else {
            for (int i = 0; i < tree.FRootNode->childCount(); ++i)
                tree.FRootNode->child(i)->setExpanded(true);
        }
        shown = 0;
        for (QTreeWidgetItemIterator it(&tree); *it; ++it)
            shown += TDM_DeviceTree::Node(*it)->Device() ? 1 : 0;
    };
    // The rows the tree shows, every column of the view read.
    const QString plainSql = QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1");
    int selected = 0;
    auto plainSelect = [&] { selected = PlainSelectRows(db->Conn->Database(), plainSql); };
    TRoundsResult result;
    for (auto _ : state)
        result = RunAlternatingRounds(loadTree, plainSelect, 5, std::chrono::milliseconds(1000));
    if (shown != db->Rows || selected != db->Rows) {
        state.SkipWithError("the tree or the plain SELECT missed devices");
        return;
    }
    SetRoundsCounters(state, result);
    state.counters["devices"] = shown;
}

void FullTree(benchmark::State &state, TDbEngine engine)
{
    Tree(state, engine, TTreeLoad::Whole);
}

void TopsExpanded(benchmark::State &state, TDbEngine engine)
{
    Tree(state, engine, TTreeLoad::Expansions);
}

void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"})
        for (const int members : {2000, 10000}) {
            const std::string what = engine + ", " + std::to_string(members) + " members";
            const std::string run = "/" + engine + "/" + std::to_string(members) + "/iterations:1";
            r.PrintTimeRounds(what.c_str(), "FullTree" + run, "full device tree", "plain SELECT of its rows",
                              4.0);
            r.PrintTimeRounds(what.c_str(), "TopsExpanded" + run,
                              "top devices and each one's first expansion", "plain SELECT of their rows",
                              4.0);
        }
}

}  // namespace

BENCHMARK_CAPTURE(FullTree, SQLite, TDbEngine::SQLite)->Arg(2000)->Arg(10000)->Iterations(1);
BENCHMARK_CAPTURE(FullTree, PostgreSQL, TDbEngine::PostgreSQL)->Arg(2000)->Arg(10000)->Iterations(1);
BENCHMARK_CAPTURE(TopsExpanded, SQLite, TDbEngine::SQLite)->Arg(2000)->Arg(10000)->Iterations(1);
BENCHMARK_CAPTURE(TopsExpanded, PostgreSQL, TDbEngine::PostgreSQL)->Arg(2000)->Arg(10000)->Iterations(1);

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("a_per_s", PrintRatios)
