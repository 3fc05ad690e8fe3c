// The console's device lists (guard units and PCs, every door station, the
// cameras, the buildings and the first building's indoor monitors) and the
// project's devices it keeps (every enabled device), loaded with 2,000 and
// 10,000 members (controllers of 50 members each) against a plain SELECT of
// the rows they are made of, on both engines. The two run in alternating
// rounds; the ratio of their times is printed at the end (target: at most
// 4).
#include "apptestenv.h"
#include "nettest_support.h"

#include "dbtransaction.h"
#include "dmtypes.h"
#include "myapplication.h"
#include "pgcluster.h"
#include "sysipconfig.h"
#include "wardrunmainform.h"
#include "wardrunoptions.h"
#include "wardrunschemas.h"
#include "wardrunsettings.h"
#include "wardrunstartup.h"
#include "wardrunwindowservices.h"

#include "benchratio.h"
#include "dbbench.h"

#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QDir>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

constexpr int kDoorsEach = 10, kMonitorsEach = 40;

// RW controllers with their door stations and indoor monitors; returns the
// first controller's IP (the building the monitor list shows).
QString AddDevices(TMyADOConnection &conn, int controllers)
{
    TDbTransaction trans(conn);
    QSqlQuery insert = conn.Prepare(QStringLiteral(
        "INSERT INTO DM_Device (DeviceID, DeviceName, IP, IntIP, DevAddr, UnifyAddr, ModelID, ParentID, "
        "Enabled, DevIndex, DevLevel, Online, GType, SYS_CreateTime, SYS_ModifyTime) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)"));
    const QDateTime created(QDate(2024, 5, 10), QTime(9, 30, 15, 250));
    int n = 0;
    auto add = [&](const QString &name, const QString &ip, const QString &addr, const char *model,
                   const QVariant &parent, int level, const QVariant &group) {
        const QString id = QString::fromLatin1(GetNextRecordKey());
        const QDateTime at = created.addSecs(n * 7);
        conn.RunPrepared(insert, {id, name, ip, IPToIntIP(ip), addr, addr.right(4), QLatin1String(model),
                                  parent, n % 50, level, n % 4, group, at, at.addSecs(3600)});
        ++n;
        return id;
    };
    QString first;
    for (int c = 0; c < controllers; ++c) {
        const QString ip = QStringLiteral("10.0.%1.2").arg(c);
        if (first.isEmpty())
            first = ip;
        const QString ipc = add(QStringLiteral("Block %1").arg(c), ip, {}, "0000000001", {}, 0, {});
        for (int i = 0; i < kDoorsEach; ++i)
            add(QStringLiteral("Door %1-%2").arg(c).arg(i), ip, QStringLiteral("%1").arg(i + 1), "0000000011",
                ipc, 1, kGroupDS);
        for (int i = 0; i < kMonitorsEach; ++i)
            add(QStringLiteral("Flat %1-%2").arg(c).arg(i), ip, QStringLiteral("%1").arg(1001 + i),
                "0000000013", ipc, 1, kGroupIM);
    }
    trans.Commit();
    return first;
}

void DeviceLists(benchmark::State &state, TDbEngine engine)
{
    const int controllers = int(state.range(0)) / (kDoorsEach + kMonitorsEach);
    TPgCluster::SetDurable(true);
    if (SkipWithoutEngine(state, engine))
        return;
    FreshBenchApplication();
    const TTestDatabase db = NewWardrunDatabase(engine);
    QString building;
    {
        auto setup = db.Connect();
        if (SkipUnlessDurable(state, *setup))
            return;
        SetMasterKey(FND_GetNextSystemKey(*setup));
        building = AddDevices(*setup, controllers);
    }
    TMyApplication app;
    if (!app.ConnectDB(db.Server, db.Database)) {
        state.SkipWithError("no connection to the test database");
        return;
    }
    SetSysIP(kPcIP);
    TWardrunWindowServicesScope fresh;
    TWardrunServices services(app, TestPcSettings());
    TWardrunMainForm form;
    auto loadLists = [&form] { form.Lists().LoadDeviceLists(); };
    // The rows the lists and the project's devices are made of, every column
    // of the view read.
    const QString sql = QStringLiteral("SELECT * FROM View_DM_Device WHERE Enabled = 1 OR DevLevel = 0");
    int selected = 0;
    auto plainSelect = [&] { selected = PlainSelectRows(app.MainDB.Database(), sql); };
    TRoundsResult result;
    for (auto _ : state)
        result = RunAlternatingRounds(loadLists, plainSelect, 5, std::chrono::milliseconds(1000));
    const int shown =
        form.MonitorDSList->Count() + form.MonitorIMList->Count() + form.CB_BuildingList->count();
    if (selected != controllers * (1 + kDoorsEach + kMonitorsEach) ||
        shown != controllers * (1 + kDoorsEach) + kMonitorsEach) {
        state.SkipWithError("the lists or the plain SELECT missed devices");
        return;
    }
    SetRoundsCounters(state, result);
    state.counters["rows"] = selected;
}

void PrintRatios(const TRatioReporter &r)
{
    for (const std::string engine : {"SQLite", "PostgreSQL"})
        for (const int members : {2000, 10000})
            r.PrintTimeRounds((engine + ", " + std::to_string(members) + " members").c_str(),
                              "DeviceLists/" + engine + "/" + std::to_string(members) + "/iterations:1",
                              "device lists", "plain SELECT of their rows", 4.0);
}

}  // namespace

BENCHMARK_CAPTURE(DeviceLists, SQLite, TDbEngine::SQLite)->Arg(2000)->Arg(10000)->Iterations(1);
BENCHMARK_CAPTURE(DeviceLists, PostgreSQL, TDbEngine::PostgreSQL)->Arg(2000)->Arg(10000)->Iterations(1);

QUORVIN_BENCHMARK_MAIN_WITH_RATIOS("a_per_s", PrintRatios)
