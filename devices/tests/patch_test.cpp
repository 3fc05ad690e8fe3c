// The seed catalogue of a new database and the start-up patch of an old one,
// on both engines.
#include "dmtestenv.h"

#include "dbtransaction.h"
#include "dbunique.h"

#include <QSet>

namespace {

QList<int> Range(int from, int to, int step = 1)
{
    QList<int> out;
    for (int i = from; i <= to; i += step)
        out << i;
    return out;
}

// What the property, parameter, call-priority and call-table windows and
// the project-default downloads read or write, per parameter table.
QList<int> WindowIndexes(const QString &tableID)
{
    const QList<int> property{2, 4, 5, 8, 13, 14, 15};
    const QList<int> controller =
        property + QList<int>{26, 84, 85, 94, 95, 96, 100, 101, 102, 103} + Range(27, 55, 4);
    if (tableID == QLatin1String("000TD00001"))
        return property;
    if (tableID == QLatin1String("000TD00002"))
        return controller + QList<int>{75, 76, 78, 89, 59, 61, 62, 68, 69, 70, 24, 25, 79};
    if (tableID == QLatin1String("000TD00003"))
        return property + QList<int>{27, 28, 25, 26, 24, 29, 21, 22, 23, 94, 95};
    return controller + Range(71, 77) + Range(59, 66) + Range(104, 107) + Range(123, 139) + Range(155, 162) +
           Range(171, 174) + QList<int>{78, 82, 83, 89, 68, 69, 70, 20, 21, 23, 24, 25};
}

}  // namespace

class DMPatchTest : public DMDbTest {
protected:
    // What the patch can change, to see that a second run changes nothing.
    QStringList Snapshot()
    {
        QStringList out;
        for (const char *t : {"DM_ParamDefineDetails", "DM_DeviceModel", "DM_Project", "DM_Device"})
            out << QStringLiteral("%1=%2").arg(QLatin1String(t)).arg(Rows(QLatin1String(t)));
        out << Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString()
            << Value("SELECT SYS_TSP FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString()
            << Value("SELECT MAX(SYS_TSP) FROM DM_ParamDefineDetails").toString()
            << Conn().TableColumns("DM_Device").join(',') << Conn().TableColumns("DM_Project").join(',');
        return out;
    }
    bool HasColumn(const char *table, const char *column)
    {
        Conn().RefreshSchemaInfo();
        for (const QString &c : Conn().TableColumns(QLatin1String(table)))
            if (c.compare(QLatin1String(column), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    int PatchRows() { return Rows("DM_ParamDefineDetails", "ParamID LIKE '0010000%'"); }
    // A database of an earlier version: no IsExtendIM, no SysType, none of
    // the patch's parameters, the guard unit under its old name, the view
    // made without the column and the key generator at its start.
    void MakeOld()
    {
        Conn().ExecSQL("DROP VIEW View_DM_Device");
        Conn().ExecSQL("ALTER TABLE DM_Device DROP COLUMN IsExtendIM");
        Conn().ExecSQL("ALTER TABLE DM_Project DROP COLUMN SysType");
        Conn().ExecSQL("DELETE FROM DM_ParamDefineDetails WHERE ParamID LIKE '0010000%'");
        Conn().ExecSQL("UPDATE DM_DeviceModel SET ModelNo = 'GL-OLD', ModelName = 'GL-OLD' WHERE ModelID = "
                       "'0000000005'");
        Conn().ExecSQL("UPDATE SYS_SystemKey SET KeyValue = 3");
        Conn().ExecSQL(
            "INSERT INTO DM_Project (ProjectID, ProjectName, IP) VALUES ('P1', 'One', '10.0.0.1'), "
            "('P2', 'Two', '10.0.0.1')");
        Conn().ExecSQL(
            "INSERT INTO DM_Device (DeviceID, DeviceName, IP, ModelID, DevLevel, Enabled, UnifyAddr) "
            "VALUES ('DEV0000001', 'Guard', '10.0.0.250', '0000000005', 0, 1, '0000')");
        utl_refreshviews(Conn());
        ASSERT_FALSE(HasColumn("View_DM_Device", "IsExtendIM"));
    }
};

TEST_P(DMPatchTest, NewDatabaseOpensWithEverySeededModelAndItsParameters)
{
    Biz.LoadParamDefineTable();
    auto models = Conn().OpenSQL("SELECT * FROM DM_DeviceModel ORDER BY ModelID");
    QSet<TDeviceType> kinds;
    for (models->First(); !models->Eof(); models->Next()) {
        const QString id = models->FieldByName("ModelID")->AsString();
        kinds.insert(DeviceTypeFromText(models->FieldByName("DevType")->AsString()));
        const QString tableID = models->FieldByName("ParamTable")->AsString();
        if (tableID.isEmpty())
            continue;
        const TDeviceParamTable *table = Tables.FindTableByID(tableID);
        ASSERT_TRUE(table) << id.toStdString();
        for (int index : WindowIndexes(tableID))
            EXPECT_TRUE(table->FindParamByIndex(index)) << tableID.toStdString() << " " << index;
        for (int i = 0; i < table->ParamCount(); ++i) {
            const TDeviceParamItem *p = table->Params(i);
            EXPECT_GT(p->FParamLen, 0);
            if (p->FParamType == ptInteger && p->FHasRange && !p->FParamReadOnly) {
                EXPECT_TRUE(p->CheckValueRange(p->FDefaultValue).isEmpty()) << p->FParamNo.toStdString();
            }
        }
    }
    for (int t = dtIPC_DS; t < dtUnknown; ++t)
        EXPECT_TRUE(kinds.contains(TDeviceType(t))) << t;
    EXPECT_EQ(Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString(),
              "NV-R58");
    EXPECT_EQ(Value("SELECT DevType FROM DM_DeviceModel WHERE ModelID = '0000000004'").toString(), "PC");
    EXPECT_EQ(PatchRows(), 22);
    // No login is ever given a master number of the fixed keys.
    EXPECT_GT(GetMasterKey(), kLastReservedMasterKey);

    // The patch finds nothing to do; the seed runs again without change,
    // restores a missing row and keeps an edited one.
    const QStringList before = Snapshot();
    Biz.DoAutoPatch();
    EXPECT_EQ(Snapshot(), before);
    Conn().ExecSQL("DELETE FROM DM_DeviceModel WHERE ModelID = '0000000011'");
    Conn().ExecSQL("UPDATE DM_DeviceModel SET ModelName = 'Mine' WHERE ModelID = '0000000001'");
    SeedDMCatalogue(Conn());
    EXPECT_EQ(Rows("DM_DeviceModel", "ModelID = '0000000011'"), 1);
    EXPECT_EQ(Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000001'").toString(), "Mine");
    EXPECT_EQ(Rows("DM_ParamDefineDetails"),
              Value("SELECT COUNT(DISTINCT ParamID) FROM DM_ParamDefineDetails").toInt());
}

TEST_P(DMPatchTest, OldDatabaseIsBroughtUpToDateOnce)
{
    MakeOld();
    Biz.DoAutoPatch();
    EXPECT_TRUE(HasColumn("DM_Device", "IsExtendIM"));
    EXPECT_TRUE(HasColumn("View_DM_Device", "IsExtendIM"));
    const auto guard = Biz.GetDeviceByID("DEV0000001");
    ASSERT_TRUE(guard);
    EXPECT_FALSE(guard->FIsExtendIM);
    EXPECT_EQ(guard->FModelName, QStringLiteral("NV-R58"));
    EXPECT_EQ(PatchRows(), 22);
    auto wait = Conn().OpenSQL("SELECT * FROM DM_ParamDefineDetails WHERE ParamID = '001000020O'");
    EXPECT_EQ(wait->FieldByName("ParamTableID")->AsString(), QStringLiteral("000TD00003"));
    EXPECT_EQ(wait->FieldByName("ParamIndex")->AsInteger(), 24);
    EXPECT_EQ(wait->FieldByName("ParamNo")->AsString(), QStringLiteral("IMMonTime"));
    EXPECT_EQ(wait->FieldByName("ParamLen")->AsInteger(), 2);
    EXPECT_EQ(wait->FieldByName("MinValue")->AsString() + "-" + wait->FieldByName("MaxValue")->AsString() +
                  "-" + wait->FieldByName("DefaultValue")->AsString(),
              QStringLiteral("6-600-30"));
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID = '001000020R' AND MinValue IS NULL AND ReadOnly = 1"),
              1);
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID = '001000034U' AND ParamTableID = '000TD00004' AND "
                                            "MaxValue = '20'"),
              1);
    EXPECT_EQ(Value("SELECT ModelNo FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString(), "NV-R58");
    EXPECT_EQ(Rows("DM_Project", "SysType = 'RW'"), 2);
    EXPECT_EQ(Biz.GetProjectInfo().SystemType, stRW);
    EXPECT_GE(Value("SELECT KeyValue FROM SYS_SystemKey").toLongLong(), kLastReservedMasterKey);

    const QStringList once = Snapshot();
    Biz.DoAutoPatch();
    EXPECT_EQ(Snapshot(), once);
}

TEST_P(DMPatchTest, EachStepHasOneMarker)
{
    // The guard unit's rows are there, the M7 ones are not: only those four.
    Conn().ExecSQL("DELETE FROM DM_ParamDefineDetails WHERE ParamID LIKE '00100003%'");
    Conn().ExecSQL("UPDATE DM_DeviceModel SET ModelName = 'GL-OLD' WHERE ModelID = '0000000005'");
    Conn().ExecSQL("ALTER TABLE DM_Project DROP COLUMN SysType");
    Conn().ExecSQL("INSERT INTO DM_Project (ProjectID, ProjectName, IP) VALUES ('P1', 'One', '10.0.0.1')");
    Biz.DoAutoPatch();
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID LIKE '00100003%'"), 4);
    EXPECT_EQ(Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString(),
              "GL-OLD");
    EXPECT_FALSE(HasColumn("DM_Project", "SysType"));
    EXPECT_EQ(Biz.GetProjectInfo().SystemType, stRW);  // no series column: RW

    // The first M7 key present, the others missing: the step counts as done.
    Conn().ExecSQL(
        "DELETE FROM DM_ParamDefineDetails WHERE ParamID IN ('001000034S', '001000034T', '001000034U')");
    Biz.DoAutoPatch();
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID LIKE '00100003%'"), 1);
}

TEST_P(DMPatchTest, AStepThatFailsIsUndoneAndRunsAgain)
{
    MakeOld();
    // The last statements of the guard-unit step need DM_Project.
    Conn().ExecSQL("DROP TABLE DM_Project");
    Conn().RefreshSchemaInfo();
    EXPECT_THROW(Biz.DoAutoPatch(), EDatabaseError);
    EXPECT_TRUE(HasColumn("DM_Device", "IsExtendIM"));                        // step 1 stands
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID LIKE '00100003%'"), 4);  // step 2 stands
    EXPECT_EQ(Rows("DM_ParamDefineDetails", "ParamID LIKE '00100002%' OR ParamID LIKE '00100021%'"), 0);
    EXPECT_EQ(Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString(),
              "GL-OLD");

    Conn().ExecSQL(
        "CREATE TABLE DM_Project (ProjectID varchar(10) NOT NULL PRIMARY KEY, ProjectName varchar(50), "
        "IP varchar(15))");
    Conn().ExecSQL("INSERT INTO DM_Project (ProjectID, ProjectName, IP) VALUES ('P1', 'One', '10.0.0.1')");
    Conn().RefreshSchemaInfo();
    Biz.DoAutoPatch();
    EXPECT_EQ(PatchRows(), 22);
    EXPECT_EQ(Value("SELECT ModelName FROM DM_DeviceModel WHERE ModelID = '0000000005'").toString(),
              "NV-R58");
    EXPECT_EQ(Value("SELECT SysType FROM DM_Project").toString(), "RW");
}

// The values the device editors keep unique are held by the database: a
// second top device at an address, a second monitor of a parent at an
// address, a second other device of a parent by number or name are refused
// with the editors' texts; what the rules leave out passes.
TEST_P(DMPatchTest, TheValuesTheEditorsKeepUniqueAreHeldByTheDatabase)
{
    auto add = [this](const char *id, const char *name, const char *ip, int level, const char *parent,
                      const char *group, const char *addr, const char *no = nullptr) {
        Conn().ExecSQL(
            "INSERT INTO DM_Device (DeviceID, DeviceNo, DeviceName, IP, DevLevel, ParentID, GType, "
            "DevAddr, Enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?, 1)",
            {QLatin1String(id), no ? QVariant(QLatin1String(no)) : QVariant(), QLatin1String(name),
             QLatin1String(ip), level, parent ? QVariant(QLatin1String(parent)) : QVariant(),
             group ? QVariant(QLatin1String(group)) : QVariant(),
             addr ? QVariant(QLatin1String(addr)) : QVariant()});
    };
    auto refusal = [&](auto &&...args) -> QString {
        try {
            TDbTransaction trans(Conn());
            add(args...);
            trans.Commit();
        } catch (const EDbUniqueViolation &e) {
            return e.Message();
        }
        return QString();
    };
    add("T1", "Gate", "10.0.0.20", 0, nullptr, nullptr, "C0C0");
    add("M1", "Flat 1", "10.0.0.20", 1, "T1", "M", "0101");
    add("O1", "Lift", "10.0.0.20", 1, "T1", "O", "1", "01");
    EXPECT_EQ(refusal("T2", "Gate 2", "10.0.0.20", 0, nullptr, nullptr, "C0C0"),
              QStringLiteral("This IP address already exist!"));
    EXPECT_EQ(refusal("M2", "Flat 2", "10.0.0.20", 1, "T1", "M", "0101"),
              QStringLiteral("This device address already exist"));
    EXPECT_EQ(refusal("O2", "Lift", "10.0.0.20", 1, "T1", "O", "2", "02"),
              QStringLiteral("This device name already exist"));
    EXPECT_EQ(refusal("O2", "Lift 2", "10.0.0.20", 1, "T1", "O", "2", "01"),
              QStringLiteral("This device No. already exist"));
    // A member at the top device's IP, a monitor of another parent, an
    // extended monitor below the monitor, a door station of the monitor's
    // address: no rule of theirs.
    EXPECT_EQ(refusal("D1", "Door 1", "10.0.0.20", 1, "T1", "D", "0101", "01"), QString());
    EXPECT_EQ(refusal("E1", "Flat 1 bed", "10.0.0.20", 2, "M1", "M", "0101", "01"), QString());
    EXPECT_EQ(refusal("T3", "Gate 3", "10.0.0.30", 0, nullptr, nullptr, "C0C0"), QString());
    EXPECT_EQ(refusal("M3", "Flat 1", "10.0.0.30", 1, "T3", "M", "0101"), QString());
    EXPECT_EQ(Rows("DM_Device"), 7);
}

// A database that already holds two top devices at one address and two
// monitors of one address below a controller starts: the patch keeps every
// row and names the repeats for the installer; once they are mended the
// next start makes the indexes.
TEST_P(DMPatchTest, RepeatedValuesWaitForTheInstallerAndAreHeldOnceMended)
{
    for (const TUniqueRule &r : DMUniqueRules())
        Conn().ExecSQL(QStringLiteral("DROP INDEX IF EXISTS %1").arg(r.Index));
    Conn().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, DevLevel, Enabled) VALUES "
                   "('T1', 'Gate', '10.0.0.20', 0, 1), ('T2', 'Gate too', '10.0.0.20', 0, 1)");
    Conn().ExecSQL("INSERT INTO DM_Device (DeviceID, DeviceName, IP, DevLevel, ParentID, GType, DevAddr, "
                   "Enabled) VALUES ('M1', 'Flat', '10.0.0.20', 1, 'T1', 'M', '0101', 1), "
                   "('M2', 'Flat too', '10.0.0.20', 1, 'T1', 'M', '0101', 1)");
    const QString told = Biz.DoAutoPatch();
    EXPECT_TRUE(told.contains("IP 10.0.0.20: 2 records")) << told.toStdString();
    EXPECT_TRUE(told.contains("Address T1 / 0101: 2 records")) << told.toStdString();
    EXPECT_EQ(Rows("DM_Device"), 4);
    EXPECT_FALSE(IndexExists(Conn(), "UX_DM_Device_TopIP"));
    EXPECT_TRUE(IndexExists(Conn(), "UX_DM_Device_OtherName"));

    Conn().ExecSQL("UPDATE DM_Device SET IP = '10.0.0.21' WHERE DeviceID = 'T2'");
    EXPECT_TRUE(Biz.DoAutoPatch().contains("0101"));
    EXPECT_TRUE(IndexExists(Conn(), "UX_DM_Device_TopIP"));
    Biz.DeleteDevice("M2");
    EXPECT_EQ(Biz.DoAutoPatch(), QString());
    EXPECT_TRUE(IndexExists(Conn(), "UX_DM_Device_MonitorAddr"));
    EXPECT_EQ(Rows("DM_Device"), 3);
}

INSTANTIATE_TEST_SUITE_P(Engines, DMPatchTest, QUORVIN_DB_ENGINES, DbEngineName);
