// The device console offscreen on both engines, against simulated intercom
// devices on loopback: the login's right, the first activation, the tree,
// the online checks, "Find This Device", the test tip, the context menu,
// the language menu, the quit question and the project file buttons.
#include "dmwintestenv.h"

#include "framework_strings.h"
#include "dbtextlimits.h"
#include "dmdeviceconsoleform.h"
#include "dmdevicereport.h"
#include "reportpainter.h"
#include "dmiconseed.h"
#include "dmschema.h"
#include "dmstartup.h"
#include "dmwindowcatalog.h"
#include "devicemgrlog.h"
#include "programstart.h"
#include "language.h"
#include "quorvinini.h"
#include "tipforms.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTimer>
#include <QUdpSocket>

#include <sys/stat.h>

namespace {

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

QString TipText()
{
    return GetTipForm()->Label_Tip->text();
}

}  // namespace

class ConsoleTest : public DMWinTest {
protected:
    void TearDown() override
    {
        Console.reset();
        DMWindows() = TDM_WindowCatalog();
        DMWinTest::TearDown();
    }
    // The console after its first activation.
    TDM_DeviceConsoleForm &StartConsole()
    {
        Console = std::make_unique<TDM_DeviceConsoleForm>();
        Console->LogFileName.clear();
        Console->show();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !Console->FFirstActive; }, 5000));
        return *Console;
    }
    TDeviceTreeNode *Top(int i) { return TDM_DeviceTree::Node(Console->DeviceTree->FRootNode->child(i)); }
    TDeviceTreeNode *Child(QTreeWidgetItem *n, int i) { return TDM_DeviceTree::Node(n->child(i)); }
    // Every node of the tree, in order, with all it shows.
    QStringList ShownTree()
    {
        QStringList out;
        for (QTreeWidgetItemIterator it(Console->DeviceTree); *it; ++it) {
            const TDeviceTreeNode *n = TDM_DeviceTree::Node(*it);
            const TDeviceItem *d = n->Device();
            out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8")
                       .arg(TDM_DeviceTree::Level(n))
                       .arg(n->text(0), n->text(1), n->text(2), n->toolTip(0))
                       .arg(n->Data.ImageIndex)
                       .arg(n->StateIndex)
                       .arg(d ? d->FParentName + QLatin1Char('/') + d->FDeviceID : QString());
        }
        return out;
    }
    QStringList ChildTexts(QTreeWidgetItem *n)
    {
        QStringList out;
        for (int i = 0; i < n->childCount(); ++i)
            out << n->child(i)->text(0);
        return out;
    }
    bool WaitForCheck()
    {
        return QTest::qWaitFor([this] { return !Console->OnlineCheckRunning(); }, 30000);
    }
    void Trigger(TDeviceTreeNode *node, QAction *item)
    {
        Console->DeviceTree->setCurrentItem(node);
        Console->UpdatePopupMenu(node);
        ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
        item->trigger();
    }
    QStringList VisibleItems(TDeviceTreeNode *node)
    {
        Console->UpdatePopupMenu(node);
        QStringList out;
        for (QAction *a : Console->PopupMenu->actions())
            if (a->isVisible() && !a->isSeparator())
                out << a->objectName();
        return out;
    }

    std::unique_ptr<TDM_DeviceConsoleForm> Console;
};

TEST_P(ConsoleTest, OnlyAnAccountWithDeviceManagementLogsIn)
{
    {
        TLoginDriver driver({{Db().Server, Db().Database, "card", "secret1"}});
        EXPECT_FALSE(ProgramLogin(*FApp, lcDeviceMgr(), kRigbenchRight));
    }
    EXPECT_EQ(FApp->User(), nullptr);
    EXPECT_TRUE(BoxTexts(UI).contains(APP_Tip_NoRightEnter)) << BoxTexts(UI).join('|').toStdString();
    TLoginDriver driver({{Db().Server, Db().Database, "op", "secret1"}});
    ASSERT_TRUE(ProgramLogin(*FApp, lcDeviceMgr(), kRigbenchRight));
    EXPECT_EQ(FApp->User()->UserNo, QStringLiteral("op"));
    EXPECT_EQ(FApp->LoginRightID, kRigbenchRight);
}

TEST_P(ConsoleTest, TheFirstActivationPatchesAnOldDatabaseOnceAndStartsTheTransport)
{
    auto hasColumn = [this] {
        Conn().RefreshSchemaInfo();
        return Conn()
            .TableColumns(QStringLiteral("DM_Device"))
            .contains(QStringLiteral("IsExtendIM"), Qt::CaseInsensitive);
    };
    auto makeOld = [this] {
        Conn().ExecSQL(QStringLiteral("DROP VIEW View_DM_Device"));
        Conn().ExecSQL(QStringLiteral("ALTER TABLE DM_Device DROP COLUMN IsExtendIM"));
        utl_refreshviews(Conn());
    };
    AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    makeOld();
    ASSERT_FALSE(hasColumn());
    TDM_DeviceConsoleForm &c = StartConsole();
    EXPECT_TRUE(hasColumn());
    EXPECT_TRUE(Pc->Running());
    EXPECT_TRUE(c.EventCheckTimer->isActive());
    EXPECT_EQ(c.DeviceTree->FRootNode->childCount(), 1);
    EXPECT_GT(Params.TableCount(), 0);
    EXPECT_TRUE(UI.Boxes.isEmpty()) << BoxTexts(UI).join('|').toStdString();

    // Shown again: the start does not run again.
    makeOld();
    c.hide();
    c.show();
    QTest::qWait(50);
    EXPECT_FALSE(hasColumn());
}

TEST_P(ConsoleTest, TakenPortsStopTheProgramWithTheirMessage)
{
    QUdpSocket taken;
    ASSERT_TRUE(taken.bind(QHostAddress::AnyIPv4, 0));
    TTransferSettings s = TestPcSettings();
    s.CommandPort = taken.localPort();
    TUDPCmdTransfer second(s);
    TDMServicesScope services(TDMServices{&Biz, Sender.get(), &second, &Params});
    TDM_DeviceConsoleForm &c = StartConsole();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_Tip_UDPPortUsed});
    EXPECT_FALSE(c.isVisible());
    EXPECT_FALSE(second.Running());
    EXPECT_FALSE(c.EventCheckTimer->isActive());
    Console.reset();
}

TEST_P(ConsoleTest, TheTreeListsTopDevicesAtOnceAndMembersOnTheirFirstExpansion)
{
    TProjectInfo p = Biz.GetProjectInfo();
    p.ProjectName = QStringLiteral("Riverside");
    p.Description = QStringLiteral("Two blocks");
    Biz.SaveProjectInfo(p);
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    AddDevice("Door 2", kModelDS, ipc.FIP, "D1D1", "2", &ipc, kGroupDS);
    AddDevice("Door 1", kModelDS, ipc.FIP, "D0D0", "1", &ipc, kGroupDS);
    TDeviceItem off = AddDevice("Door 3", kModelDS, ipc.FIP, "D2D2", "3", &ipc, kGroupDS);
    off.FEnabled = false;
    Biz.SaveOneDevItem(off);
    AddDevice("Flat 0101", kModelRWIM, ipc.FIP, "0101", "0101", &ipc, kGroupIM);
    TDeviceItem cds = AddDevice("Lobby", kModelRWCDS, "127.0.0.31", "C0C0");
    AddDevice("Lobby panel", QStringLiteral("0000000012"), cds.FIP, "D0D0", "1", &cds, kGroupDS);
    TDeviceItem m7 = AddDevice("Tower", kModelM7IPC, "127.0.0.32", "C0C0");
    TDeviceItem im = AddDevice("Flat 0201", kModelM7IM, m7.FIP, "0201", "0201", &m7, kGroupIM);
    TDeviceItem ext = AddDevice("Flat 0201 study", kModelM7IM, m7.FIP, "0202", "0202", &im, kGroupIM);
    ext.FIsExtendIM = true;
    ext.FEnabled = false;  // extended monitors show whether enabled or not
    Biz.SaveOneDevItem(ext);
    TDeviceItem gl = AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
    Biz.SetDeviceOnline(gl.FDeviceID, 2);
    TDeviceItem gone = AddDevice("Old gate", kModelRWIPC, "127.0.0.29", "C0C0");
    gone.FEnabled = false;
    Biz.SaveOneDevItem(gone);
    // The pictures of a new database (twice: the seed changes nothing then),
    // and a model whose icon has no picture.
    SeedDMDeviceIcons(Conn());
    SeedDMDeviceIcons(Conn());
    EXPECT_EQ(Rows("DM_DeviceIcon"), 9);
    Conn().ExecSQL(QStringLiteral("UPDATE DM_DeviceModel SET IconID = 'NOICON0001' WHERE ModelID = ?"),
                   {kModelGL});

    TDM_DeviceConsoleForm &c = StartConsole();
    TDM_DeviceTree &tree = *c.DeviceTree;
    EXPECT_EQ(tree.FRootNode->text(0), QStringLiteral("Riverside"));
    EXPECT_EQ(c.Label_Description->text(), QStringLiteral("Two blocks"));
    ASSERT_EQ(tree.FRootNode->childCount(), 4);
    EXPECT_TRUE(tree.FRootNode->isExpanded());
    QStringList texts;
    for (int i = 0; i < 4; ++i)
        texts << Top(i)->text(0);
    EXPECT_EQ(texts, (QStringList{"Gate (127.0.0.30)", "Lobby (127.0.0.31)", "Tower (127.0.0.32)",
                                  "Guard (127.0.0.250)"}));
    // Hidden values; the stored state shows; no icon row, no image.
    EXPECT_EQ(Top(3)->text(TDM_DeviceTree::DeviceTree_Online), QStringLiteral("2"));
    EXPECT_EQ(Top(3)->text(TDM_DeviceTree::DeviceTree_IP), QStringLiteral("127.0.0.250"));
    EXPECT_EQ(Top(3)->StateIndex, 2);
    EXPECT_EQ(Top(3)->Data.ImageIndex, -1);
    EXPECT_EQ(Top(0)->Data.ImageIndex, tree.ImageIndexOf(QStringLiteral("00000IC001")));
    EXPECT_EQ(tree.FImageIndexList.mid(0, 5), TDM_DeviceTree::FixedImageKeys());
    EXPECT_EQ(tree.FImages.size(), 5 + 9);
    EXPECT_EQ(Top(3)->childCount(), 0);

    // Groups at once, members on demand.
    struct TGroup {
        int Top;
        QStringList Texts;
        QList<int> Images;
    };
    for (const TGroup &g : {TGroup{0, {APP_DM_Label_DSGroup, APP_DM_Label_IMGroup}, {1, 3}},
                            TGroup{1, {APP_DM_Label_CDSGroup}, {2}}}) {
        ASSERT_EQ(Top(g.Top)->childCount(), g.Texts.size());
        for (int i = 0; i < g.Texts.size(); ++i) {
            EXPECT_EQ(Child(Top(g.Top), i)->text(0), g.Texts[i]);
            EXPECT_EQ(Child(Top(g.Top), i)->Data.ImageIndex, g.Images[i]);
            EXPECT_EQ(Child(Top(g.Top), i)->StateIndex, 5);
            EXPECT_EQ(Child(Top(g.Top), i)->childCount(), 0);
        }
    }
    Top(0)->setExpanded(true);
    TDeviceTreeNode *doors = Child(Top(0), 0);
    ASSERT_EQ(doors->childCount(), 2);
    EXPECT_EQ(Child(doors, 0)->text(0), QStringLiteral("Door 1"));
    EXPECT_EQ(Child(doors, 1)->text(0), QStringLiteral("Door 2"));
    EXPECT_EQ(Child(Top(0), 1)->childCount(), 1);
    EXPECT_TRUE(Top(0)->Data.SubLoaded);
    // Loaded once: a member added now shows after a reload only.
    AddDevice("Door 4", kModelDS, ipc.FIP, "D3D3", "4", &ipc, kGroupDS);
    Top(0)->setExpanded(false);
    Top(0)->setExpanded(true);
    EXPECT_EQ(doors->childCount(), 2);
    c.ReloadTree();
    Top(0)->setExpanded(true);
    EXPECT_EQ(Child(Top(0), 0)->childCount(), 3);

    // An M7 controller's monitors carry their extended monitors.
    Top(2)->setExpanded(true);
    TDeviceTreeNode *flat = Child(Child(Top(2), 1), 0);
    ASSERT_EQ(flat->childCount(), 1);
    EXPECT_EQ(Child(flat, 0)->text(0), QStringLiteral("Flat 0201 study"));

    // The whole tree at once (as Export loads it) is the tree the expansions
    // build, node by node; nothing loads twice afterwards.
    auto shown = [this] { return ShownTree(); };
    c.ReloadTree();
    for (int i = 0; i < tree.FRootNode->childCount(); ++i)
        Top(i)->setExpanded(true);
    tree.expandAll();
    const QStringList expanded = shown();
    c.ReloadTree();
    tree.LoadAllSubNodes();
    for (int i = 0; i < tree.FRootNode->childCount(); ++i)
        EXPECT_EQ(Top(i)->Data.SubLoaded, Top(i)->childCount() > 0) << i;
    tree.expandAll();
    EXPECT_EQ(shown(), expanded);
    EXPECT_EQ(expanded.size(), 1 + 4 + 5 + 7);  // root, top devices, groups, members
}

TEST_P(ConsoleTest, AFirstExpansionReadInOneStatementShowsWhatTheGroupLoadersShow)
{
    // Orders that differ: members by address (not by index, nor as stored),
    // extended monitors by index (not by address).
    auto setIndex = [this](const TDeviceItem &d, int index) {
        Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET DevIndex = ? WHERE DeviceID = ?"),
                       {index, d.FDeviceID});
    };
    auto disable = [this](const TDeviceItem &d) {
        Conn().ExecSQL(QStringLiteral("UPDATE DM_Device SET Enabled = 0 WHERE DeviceID = ?"), {d.FDeviceID});
    };
    auto addExtend = [&](const char *name, const TDeviceItem &monitor, const char *addr, int index) {
        TDeviceItem e = AddDevice(name, kModelM7IM, monitor.FIP, addr, addr, &monitor, kGroupIM);
        e.FIsExtendIM = true;
        Biz.SaveOneDevItem(e);
        setIndex(e, index);
        return e;
    };
    const TDeviceItem tower = AddDevice("Tower", kModelM7IPC, "127.0.0.32", "C0C0");
    setIndex(AddDevice("Door 2", kModelDS, tower.FIP, "D1D1", "2", &tower, kGroupDS), 1);
    disable(AddDevice("Door 3", kModelDS, tower.FIP, "D2D2", "3", &tower, kGroupDS));
    setIndex(AddDevice("Door 1", kModelDS, tower.FIP, "D0D0", "1", &tower, kGroupDS), 2);
    AddDevice("Panel", kModelDS, tower.FIP, "D5D5", "6", &tower, kGroupOther);  // no group shows it
    const TDeviceItem flatB = AddDevice("Flat 0202", kModelM7IM, tower.FIP, "0202", "0202", &tower, kGroupIM);
    const TDeviceItem flatA = AddDevice("Flat 0201", kModelM7IM, tower.FIP, "0201", "0201", &tower, kGroupIM);
    addExtend("Flat 0202 hall", flatB, "0212", 2);
    disable(addExtend("Flat 0202 study", flatB, "0213", 1));  // shown: enabled or not
    addExtend("Flat 0201 den", flatA, "0211", 5);
    const TDeviceItem flatC = AddDevice("Flat 0203", kModelM7IM, tower.FIP, "0203", "0203", &tower, kGroupIM);
    addExtend("Flat 0203 loft", flatC, "0214", 1);
    disable(flatC);  // nor its extended monitor
    const TDeviceItem block = AddDevice("Block", kModelRWIPC, "127.0.0.30", "C0C0");
    const TDeviceItem flat = AddDevice("Flat 0101", kModelRWIM, block.FIP, "0101", "0101", &block, kGroupIM);
    addExtend("Flat 0101 attic", flat, "0111", 1);  // an RW monitor takes none
    const TDeviceItem lobby = AddDevice("Lobby", kModelRWCDS, "127.0.0.31", "C0C0");
    AddDevice("Lobby 2", kModelDS, lobby.FIP, "D1D1", "2", &lobby, kGroupDS);
    AddDevice("Lobby 1", kModelDS, lobby.FIP, "D0D0", "1", &lobby, kGroupDS);
    const TDeviceItem annex = AddDevice("Annex", kModelRWIPC, "127.0.0.33", "C0C0");
    AddDevice("Annex door", kModelDS, annex.FIP, "D0D0", "1", &annex, kGroupDS);

    TDM_DeviceConsoleForm &c = StartConsole();
    TDM_DeviceTree &tree = *c.DeviceTree;
    ASSERT_EQ(tree.FRootNode->childCount(), 4);
    disable(annex);  // since the tree was loaded: its members no longer show
    for (int i = 0; i < tree.FRootNode->childCount(); ++i)
        Top(i)->setExpanded(true);
    tree.expandAll();
    const QStringList expanded = ShownTree();
    TDeviceTreeNode *towerNode = tree.FindTopNode(tower.FDeviceID);
    EXPECT_EQ(ChildTexts(Child(towerNode, 0)), (QStringList{"Door 1", "Door 2"}));
    TDeviceTreeNode *monitors = Child(towerNode, 1);
    EXPECT_EQ(ChildTexts(monitors), (QStringList{"Flat 0201", "Flat 0202"}));
    EXPECT_EQ(ChildTexts(Child(monitors, 0)), QStringList{"Flat 0201 den"});
    EXPECT_EQ(ChildTexts(Child(monitors, 1)), (QStringList{"Flat 0202 study", "Flat 0202 hall"}));
    EXPECT_EQ(ChildTexts(Child(Child(tree.FindTopNode(block.FDeviceID), 1), 0)), QStringList());
    EXPECT_EQ(ChildTexts(Child(tree.FindTopNode(lobby.FDeviceID), 0)), (QStringList{"Lobby 1", "Lobby 2"}));
    EXPECT_EQ(Child(tree.FindTopNode(annex.FDeviceID), 0)->childCount(), 0);

    // The same top devices loaded group by group (a statement for each
    // group and one for the extended monitors) show the same nodes.
    for (int i = 0; i < tree.FRootNode->childCount(); ++i) {
        TDeviceTreeNode *top = Top(i);
        for (const auto &[group, type] :
             {std::pair{tree.FindDSGroupNode(top), kGroupDS}, std::pair{tree.FindIMGroupNode(top), kGroupIM}})
            if (group) {
                tree.ClearChildNodes(group);
                tree.LoadGroupMembers(group, type);
            }
        if (TDM_DeviceTree::TakesExtendIMs(*top->Device()))
            tree.LoadExtendIMs(top);
    }
    tree.expandAll();
    EXPECT_EQ(ShownTree(), expanded);
}

TEST_P(ConsoleTest, RefreshOnlineFindsEachStateOfTheTopDevices)
{
    StartPC();
    TSimIntercom &good = AddIntercom();
    good.AddIPUnit("QV-R10");
    TSimIntercom &other = AddIntercom();
    other.AddIPUnit("QV-M10");  // another model than the record's
    TSimIntercom &noUnit = AddIntercom();
    noUnit.AddDoorStation(1, "QV-DS1");  // the IP answers, no guard unit does
    TDeviceItem a = AddDevice("Good", kModelRWIPC, good.IP(), "C0C0");
    TDeviceItem member = AddDevice("Door", kModelDS, good.IP(), "D0D0", "1", &a, kGroupDS);
    TDeviceItem b = AddDevice("Other", kModelRWIPC, other.IP(), "C0C0");
    TDeviceItem g = AddDevice("Guard", kModelGL, noUnit.IP(), "0000");
    TDeviceItem d = AddDevice("Dead", kModelRWIPC, "127.0.0.199", "C0C0");

    TDM_DeviceConsoleForm &c = StartConsole();
    Top(0)->setExpanded(true);
    c.Btn_RefreshOnline->click();
    EXPECT_TRUE(c.OnlineCheckRunning());
    ASSERT_TRUE(WaitForCheck());
    const QList<int> expected{1, 4, 3, 2};
    const TDeviceItem *devices[] = {&a, &b, &g, &d};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(Top(i)->text(0).toStdString());
        const int index = Console->DeviceTree->indexOfTopLevelItem(Top(i));
        (void)index;
        // The tree orders by IP; find each device's node.
        TDeviceTreeNode *node = Console->DeviceTree->FindTopNode(devices[i]->FDeviceID);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->StateIndex, expected[i]);
        EXPECT_EQ(node->text(TDM_DeviceTree::DeviceTree_Online), QString::number(expected[i]));
        EXPECT_EQ(StoredOnline(*devices[i]), expected[i]);
    }
    // Members keep their states.
    EXPECT_EQ(StoredOnline(member), 0);
    EXPECT_EQ(Child(Child(Console->DeviceTree->FindTopNode(a.FDeviceID), 0), 0)->StateIndex, 0);
    EXPECT_TRUE(UI.Boxes.isEmpty());
    EXPECT_FALSE(GetTipForm()->isVisible());
}

TEST_P(ConsoleTest, GroupChecksAskTheControllerThenItsMembersInFramesThatFit)
{
    StartPC();
    TSimIntercom &sim = AddIntercom();
    sim.AddIPUnit("QV-R10");
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, sim.IP(), "C0C0");
    // 85 door stations: more than one question carries.
    QList<TDeviceItem> doors;
    for (int i = 0; i < 85; ++i) {
        const QString addr = QStringLiteral("01%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        doors << AddDevice(QStringLiteral("Door %1").arg(i + 1, 2, 10, QLatin1Char('0')), kModelDS, sim.IP(),
                           addr, QString::number(i + 1), &ipc, kGroupDS);
        if (i != 3 && i != 84)
            sim.AddUnit(UnifyAddrBytes(addr), TSimUnitKind::DoorStation, "QV-DS1");
    }
    // 23 monitors, one offline.
    QList<TDeviceItem> flats;
    for (int i = 0; i < 23; ++i) {
        const QString addr = QStringLiteral("02%1").arg(i + 1, 2, 10, QLatin1Char('0'));
        flats << AddDevice(QStringLiteral("Flat %1").arg(addr), kModelRWIM, sim.IP(), addr, addr, &ipc,
                           kGroupIM);
        sim.AddIndoorMonitor(addr, "QV-IM1R");
    }
    sim.SetOnline(UnifyAddrBytes(QStringLiteral("0207")), false);

    TDM_DeviceConsoleForm &c = StartConsole();
    TDeviceTreeNode *top = Top(0);
    Trigger(top, c.pop_CheckDSOnline);
    TDeviceTreeNode *group = Child(top, 0);
    EXPECT_TRUE(group->text(0).endsWith(QStringLiteral("     ") + App_DM_Tip_Searching));
    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(group->text(0), APP_DM_Label_DSGroup);
    EXPECT_TRUE(group->isExpanded());
    std::vector<size_t> sizes;
    for (const auto &q : sim.OnlineQuestions())
        sizes.push_back(q.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 80, 5}));
    for (int i = 0; i < 85; ++i) {
        const int want = (i == 3 || i == 84) ? 2 : 1;
        ASSERT_EQ(StoredOnline(doors[i]), want) << i;
        ASSERT_EQ(TDM_DeviceTree::FindDeviceNode(group, doors[i].FDeviceID)->StateIndex, want) << i;
    }
    EXPECT_EQ(top->StateIndex, 1);

    // The monitors ten at a time.
    Trigger(Child(Child(top, 1), 0), c.pop_CheckIMOnline);
    ASSERT_TRUE(WaitForCheck());
    sizes.clear();
    for (const auto &q : sim.OnlineQuestions())
        sizes.push_back(q.size());
    EXPECT_EQ(sizes, (std::vector<size_t>{1, 80, 5, 1, 10, 10, 3}));
    for (int i = 0; i < 23; ++i)
        EXPECT_EQ(StoredOnline(flats[i]), i == 6 ? 2 : 1) << i;

    // "Check DS Online" on the monitor group checks that group in one question.
    Trigger(Child(top, 1), c.pop_CheckDSOnline);
    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(sim.OnlineQuestions().back().size(), 23u);

    // A controller whose IP stays silent: every member offline, no question.
    Devices.front()->SetFaults([] {
        TSimFaults f;
        f.AnswerProbes = false;
        return f;
    }());
    const size_t asked = sim.OnlineQuestions().size();
    Trigger(Child(top, 1), c.pop_CheckIMOnline);
    ASSERT_TRUE(WaitForCheck());
    EXPECT_EQ(sim.OnlineQuestions().size(), asked);
    for (const TDeviceItem &f : flats)
        EXPECT_EQ(StoredOnline(f), 2);
    EXPECT_EQ(top->StateIndex, 2);
    EXPECT_TRUE(UI.Boxes.isEmpty());
}

TEST_P(ConsoleTest, FindThisDeviceReachesTheDevice)
{
    StartPC();
    TSimIntercom &sim = AddIntercom();
    sim.AddIPUnit("QV-R10");
    TSimIntercom &refusing = AddIntercom();
    refusing.AddIPUnit("QV-R10");
    TSimUnitFaults f;
    f.TipRefused = true;
    refusing.SetFaults(SimIPUnitAddr(), f);
    AddDevice("Gate", kModelRWIPC, sim.IP(), "C0C0");
    AddDevice("Lobby", kModelRWIPC, refusing.IP(), "C0C0");
    AddDevice("Nowhere", kModelRWIPC, QString(), "C0C0");
    AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
    TDM_DeviceConsoleForm &c = StartConsole();
    ASSERT_EQ(c.DeviceTree->FRootNode->childCount(), 4);

    Trigger(Top(1), c.pop_tipIPC);  // by IP: the empty one sorts first
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_TipDeviceSucc});
    EXPECT_EQ(sim.Unit(SimIPUnitAddr()).FindRequests, 1);
    EXPECT_EQ(sim.Unit(SimIPUnitAddr()).LastFindAction, 0);
    UI.Boxes.clear();
    Trigger(Top(2), c.pop_tipIPC);
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_TipDeviceFail});
    UI.Boxes.clear();
    Trigger(Top(0), c.pop_tipIPC);
    EXPECT_EQ(BoxTexts(UI), QStringList{QStringLiteral("Nowhere: ") + APP_DM_tip_InvalidIP});
    EXPECT_FALSE(VisibleItems(Top(3)).contains(QStringLiteral("pop_tipIPC")));
}

TEST_P(ConsoleTest, ADeviceTestTipIsAnsweredOnceAndShown)
{
    StartPC();
    TSimIntercom &sim = AddIntercom();
    sim.AddIPUnit("QV-R10");
    sim.AddDoorStation(1, "QV-DS1");
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, sim.IP(), "C0C0");
    AddDevice("Door 1", kModelDS, sim.IP(), "D0D0", "1", &ipc, kGroupDS);
    StartConsole();

    // Sent again only after a time a loaded machine's answer cannot miss.
    const uint16_t id = sim.PushTestTip(kPcIP, SimDoorStationAddr(1), 3, 5000, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Tip(id).Answers > 0; }, 5000));
    QTest::qWait(500);  // no further sends, no further answers
    const TSimTipState tip = sim.Tip(id);
    EXPECT_EQ(tip.Answers, 1);
    EXPECT_EQ(tip.AnswerStatus, 1);
    EXPECT_EQ(tip.AnswerAddr, SimDoorStationAddr(1));
    EXPECT_EQ(TipText(), APP_DM_Tip_DeviceTip + QStringLiteral(" Door 1 (") + sim.IP() + QLatin1Char(')'));
    EXPECT_TRUE(GetTipForm()->isVisible());

    // An address without a record: answered and shown by IP and address.
    const uint16_t id2 = sim.PushTestTip(kPcIP, Hex("D5D5"), 0, 200, 10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Tip(id2).Answers > 0; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TipText().endsWith(QStringLiteral(":D5D5")); }, 2000));
    EXPECT_EQ(TipText(), APP_DM_Tip_DeviceTip + QLatin1Char(' ') + sim.IP() + QStringLiteral(":D5D5"));
    EXPECT_EQ(sim.StrayTipAnswers(), 0);
}

TEST_P(ConsoleTest, TheContextMenuShowsOnlyTheWindowsTheProgramHas)
{
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    AddDevice("Door 1", kModelDS, ipc.FIP, "D0D0", "1", &ipc, kGroupDS);
    AddDevice("Lobby", kModelRWCDS, "127.0.0.31", "C0C0");
    AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
    TDM_DeviceConsoleForm &c = StartConsole();
    TDM_DeviceTree &tree = *c.DeviceTree;

    EXPECT_EQ(VisibleItems(tree.FRootNode),
              (QStringList{"pop_ProjectProperty", "pop_GuardCenterPriority", "pop_EventUpSetting",
                           "pop_CheckNetworkDeviceOnline"}));
    EXPECT_EQ(VisibleItems(Top(0)), (QStringList{"pop_CheckDSOnline", "pop_tipIPC"}));
    EXPECT_EQ(VisibleItems(Child(Top(0), 0)), QStringList{"pop_CheckDSOnline"});
    EXPECT_EQ(VisibleItems(Child(Child(Top(0), 0), 0)), QStringList{"pop_CheckDSOnline"});
    EXPECT_EQ(VisibleItems(Top(2)), QStringList());

    // A window the program gains shows its item, and its item opens it.
    QStringList opened;
    auto opener = [&opened](const char *what, int result) {
        return [&opened, what, result](QWidget *, const TDMWindowArgs &a) {
            opened << QStringLiteral("%1:%2").arg(QLatin1String(what),
                                                  a.Device ? a.Device->FDeviceName : QString());
            return result;
        };
    };
    DMWindows().Register(TDMWindow::IPCProperty, opener("ipc", QDialog::Accepted));
    DMWindows().Register(TDMWindow::DoorStationConfig, opener("ds", QDialog::Rejected));
    DMWindows().Register(TDMWindow::TopDeviceConfig, opener("top", QDialog::Accepted));
    DMWindows().Register(TDMWindow::CommonInputTable, opener("input", QDialog::Accepted));
    EXPECT_EQ(VisibleItems(tree.FRootNode),
              (QStringList{"pop_ProjectProperty", "pop_IPNodeConfig", "pop_GuardCenterPriority",
                           "pop_EventUpSetting", "pop_CheckNetworkDeviceOnline", "pop_CommonInputTable"}));
    EXPECT_EQ(VisibleItems(Top(1)), (QStringList{"pop_Management", "pop_DSConfig", "pop_tipIPC"}));
    EXPECT_EQ(c.pop_DSConfig->text(), APP_DM_Btn_CDSConfig);
    EXPECT_EQ(c.pop_CheckDSOnline->text(), APP_DM_Btn_CheckCDSOnline);
    EXPECT_FALSE(
        VisibleItems(Top(2)).contains(QStringLiteral("pop_Management")));  // no guard-unit window yet
    Trigger(Top(0), c.pop_Management);
    Trigger(Child(Top(0), 0), c.pop_DSConfig);
    AddDevice("Tower", kModelM7IPC, "127.0.0.40", "C0C0");
    Trigger(tree.FRootNode, c.pop_IPNodeConfig);  // OK reloads the tree
    EXPECT_EQ(tree.FRootNode->childCount(), 4);
    EXPECT_EQ(opened, (QStringList{"ipc:Gate", "ds:Gate", "top:"}));
}

TEST_P(ConsoleTest, TheLanguageMenuFollowsTheLanguageFiles)
{
    QTemporaryDir home;
    const QByteArray previous = qgetenv("QUORVIN_HOME");
    qputenv("QUORVIN_HOME", home.path().toLocal8Bit());
    // Back to English while the scratch folder is still the program folder
    // (the switch writes the program folder's "Quorvin.ini"), from a copy
    // of the build's whole language file.
    struct TRestore {
        QByteArray Home;
        QString Scratch;
        ~TRestore()
        {
            QFile::remove(Scratch + QStringLiteral("/Quorvin.ENU"));
            QFile::copy(QString::fromLocal8Bit(Home) + QStringLiteral("/Quorvin.ENU"),
                        Scratch + QStringLiteral("/Quorvin.ENU"));
            SwitchDeviceAppLanguage(QStringLiteral("ENU"));
            qputenv("QUORVIN_HOME", Home);
        }
    } restore{previous, home.path()};
    auto write = [&](const QString &name, const QByteArray &text) {
        QFile f(home.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    };
    write(QStringLiteral("Quorvin.ENU"), "APP_DM_Btn_Export=Export\r\n");
    write(QStringLiteral("Quorvin.DEU"), "APP_DM_Btn_Export=Exportieren\r\nApp_DMMainCaption=Werkbank\r\n");
    write(QStringLiteral("Quorvin.ini"), "IP=127.0.0.241\r\nLanguage=ENU\r\nOther=kept\r\n");

    TDM_DeviceConsoleForm &c = StartConsole();
    c.UpdateLanguageMenu();
    QStringList shown;
    for (const QString &code : TDM_DeviceConsoleForm::MenuLanguageCodes())
        if (c.LanguageItem(code)->isVisible())
            shown << code;
    EXPECT_EQ(shown, (QStringList{"ENU", "DEU"}));
    EXPECT_TRUE(c.LanguageItem(QStringLiteral("ENU"))->isChecked());

    c.LanguageItem(QStringLiteral("DEU"))->trigger();
    EXPECT_TRUE(c.LanguageItem(QStringLiteral("DEU"))->isChecked());
    EXPECT_EQ(c.Btn_Export->text(), QStringLiteral("Exportieren"));
    EXPECT_EQ(c.windowTitle(), QStringLiteral("Werkbank"));
    QFile ini(home.filePath(QStringLiteral("Quorvin.ini")));
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_EQ(ini.readAll(), QByteArray("IP=127.0.0.241\r\nLanguage=DEU\r\nOther=kept\r\n"));
}

TEST_P(ConsoleTest, NoToTheQuitQuestionKeepsTheConsoleRunning)
{
    TDM_DeviceConsoleForm &c = StartConsole();
    UI.Answers << TMsgResult::No;
    c.close();
    EXPECT_TRUE(c.isVisible());
    EXPECT_TRUE(c.EventCheckTimer->isActive());
    QTest::keyClick(&c, Qt::Key_Escape);
    EXPECT_TRUE(c.isVisible());
    UI.Answers << TMsgResult::Yes;
    c.MM_Management_Exit->trigger();
    EXPECT_FALSE(c.isVisible());
    EXPECT_FALSE(c.EventCheckTimer->isActive());
    EXPECT_EQ(BoxTexts(UI), (QStringList{APP_QueryQuit, APP_QueryQuit}));
}

TEST_P(ConsoleTest, SavingATreeRecordKeepsWhatAnotherWindowChanged)
{
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    TDM_DeviceConsoleForm &c = StartConsole();
    TDeviceTreeNode *node = Top(0);
    // Another window renames the device meanwhile.
    auto other = Db().Connect();
    other->ExecSQL(QStringLiteral("UPDATE DM_Device SET DeviceName = 'Main gate' WHERE DeviceID = ?"),
                   {ipc.FDeviceID});
    node->Device()->FIPInputAddr = QStringLiteral("12");
    c.DeviceTree->SaveNodeDevice(node);
    const auto stored = Biz.GetDeviceByID(ipc.FDeviceID);
    EXPECT_EQ(stored->FDeviceName, QStringLiteral("Main gate"));
    EXPECT_EQ(stored->FIPInputAddr, QStringLiteral("12"));
    // Nothing edited: nothing written.
    other->ExecSQL(QStringLiteral("UPDATE DM_Device SET DeviceName = 'Gate B' WHERE DeviceID = ?"),
                   {ipc.FDeviceID});
    c.DeviceTree->SaveNodeDevice(node);
    EXPECT_EQ(Biz.GetDeviceByID(ipc.FDeviceID)->FDeviceName, QStringLiteral("Gate B"));
}

TEST_P(ConsoleTest, ExportAndImportButtons)
{
    TProjectInfo p = Biz.GetProjectInfo();
    p.ProjectName = QStringLiteral("Before");
    p.IP = QStringLiteral("127.0.0.1");  // the network its devices are in
    Biz.SaveProjectInfo(p);
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    AddDevice("Door 1", kModelDS, ipc.FIP, "D0D0", "1", &ipc, kGroupDS);
    TDM_DeviceConsoleForm &c = StartConsole();
    QTemporaryDir dir;
    UI.FileAnswers << dir.filePath(QStringLiteral("site"));
    c.Btn_Export->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_ExportComplete});
    const QString file = dir.filePath(QStringLiteral("site.DAF"));
    ASSERT_TRUE(QFile::exists(file));

    // A damaged file: its error, and the tree as it was.
    QFile bad(dir.filePath(QStringLiteral("bad.DAF")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("<Rigbench Version=\"1.0\"><Project ProjectName=\"X\"/></Rigbench>");
    bad.close();
    UI.Boxes.clear();
    UI.Answers << TMsgResult::Yes;
    UI.FileAnswers << bad.fileName();
    c.Btn_Import->click();
    ASSERT_EQ(UI.Boxes.size(), 2);
    EXPECT_EQ(UI.Boxes[0].Text, APP_DM_Tip_QueryImportArchi);
    EXPECT_EQ(UI.Boxes[1].Icon, TMsgIcon::Error);
    EXPECT_EQ(c.DeviceTree->FRootNode->childCount(), 1);
    EXPECT_EQ(c.DeviceTree->FRootNode->text(0), QStringLiteral("Before"));

    // A pipe is no project file: refused before it is opened (the open
    // would wait for a writer for ever).
    const QString pipe = dir.filePath(QStringLiteral("pipe.DAF"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    UI.Boxes.clear();
    UI.Answers << TMsgResult::Yes;
    UI.FileAnswers << pipe;
    c.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI),
              (QStringList{APP_DM_Tip_QueryImportArchi, pipe + ": " + APP_Tip_NotARegularFile}));
    EXPECT_EQ(c.DeviceTree->FRootNode->text(0), QStringLiteral("Before"));

    // No: nothing is asked further.
    UI.Boxes.clear();
    UI.Answers << TMsgResult::No;
    c.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_QueryImportArchi});

    // The exported file replaces what changed since.
    AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
    p = Biz.GetProjectInfo();
    p.ProjectName = QStringLiteral("After");
    Biz.SaveProjectInfo(p);
    UI.Boxes.clear();
    UI.Answers << TMsgResult::Yes;
    UI.FileAnswers << file;
    c.Btn_Import->click();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_QueryImportArchi});
    EXPECT_EQ(c.DeviceTree->FRootNode->text(0), QStringLiteral("Before"));
    ASSERT_EQ(c.DeviceTree->FRootNode->childCount(), 1);
    EXPECT_EQ(Rows("DM_Device"), 2);
}

// A file holding a value that the editors or the database would refuse is
// refused whole before anything is deleted: the box names the file, the
// element, its device, its line and the attribute, and the project stays
// as it was.
TEST_P(ConsoleTest, AnImportedValueIsCheckedAsTheEditorsCheckATypedOne)
{
    TProjectInfo p = Biz.GetProjectInfo();
    p.ProjectName = QStringLiteral("Before");
    p.IP = QStringLiteral("127.0.0.1");
    Biz.SaveProjectInfo(p);
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "127.0.0.30", "C0C0");
    TDeviceItem ds = AddDevice("Door 1", kModelDS, ipc.FIP, "D0D0", "1", &ipc, kGroupDS);
    Biz.UpdateButtonCall(ipc.FDeviceID, 1, ds.FIP, ds.FUnifyAddr);
    AddDevice("Guard", kModelGL, "127.0.0.250", "0000");
    TDM_DeviceConsoleForm &c = StartConsole();
    QTemporaryDir dir;
    UI.FileAnswers << dir.filePath(QStringLiteral("site"));
    c.Btn_Export->click();
    QFile exported(dir.filePath(QStringLiteral("site.DAF")));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    const QString good = QStringDecoder(QStringConverter::Utf16)(exported.readAll());
    ASSERT_FALSE(good.isEmpty());

    const QByteArray longName = '"' + QByteArray(5000, 'n') + '"';
    struct TCase {
        const char *From, *To;
        QString Where;  // the element named, before " (line n)"
        QString What;   // after it
    };
    const TCase cases[] = {
        {"DeviceName=\"Guard\" DevIndex=\"0\" IP=\"127.0.0.250\"",
         "DeviceName=\"Guard\" DevIndex=\"0\" IP=\"999.1.1.1\"", "<NetNode> \"Guard\"",
         "IP \"999.1.1.1\": " + APP_DM_tip_InvalidIP},
        {"UnifyAddr=\"D0D0\"", "UnifyAddr=\"ZZZZ\"", "<DS> \"Door 1\"",
         "UnifyAddr \"ZZZZ\": " + APP_DM_tip_InvalidDevAddr},
        {"IP=\"127.0.0.1\"", "IP=\"127.0.300.1\"", "<Project>",
         "IP \"127.0.300.1\": " + APP_DM_tip_InvalidIP},
        {"<Button IP=\"127.0.0.30\"", "<Button IP=\"192.168.0.30\"", "<NetNode> \"Gate\", <Button> 1",
         "IP \"192.168.0.30\": " + APP_DM_tip_InvalidIP},
        {"DevAddr=\"D0D0\" BtnIndex", "DevAddr=\"D0\" BtnIndex", "<NetNode> \"Gate\", <Button> 1",
         "DevAddr \"D0\": " + APP_DM_tip_InvalidDevAddr},
        // Two top devices of one IP, a model no model of the catalogue is,
        // a name longer than its field (named by its start, never cut).
        {"DeviceName=\"Guard\" DevIndex=\"0\" IP=\"127.0.0.250\"",
         "DeviceName=\"Guard\" DevIndex=\"0\" IP=\"127.0.0.30\"", "<NetNode> \"Guard\"", APP_DM_Tip_IPExist},
        {"IP=\"127.0.0.30\" ModelID=\"0000000001\"", "IP=\"127.0.0.30\" ModelID=\"0000000099\"",
         "<NetNode> \"Gate\"", "ModelID: " + App_DM_Tip_InvalidDeviceModel + " \"0000000099\""},
        {"\"Door 1\"", longName.constData(), "<DS> \"" + QString(50, QLatin1Char('n')) + "...\"",
         "DeviceName: " + TextTooLongProblem(QStringLiteral("DeviceName"), 50)},
    };
    for (const TCase &t : cases) {
        SCOPED_TRACE(t.To);
        QString text = good;
        const qsizetype at = text.indexOf(QLatin1String(t.From));
        ASSERT_GE(at, 0);
        text.replace(at, qsizetype(strlen(t.From)), QLatin1String(t.To));
        const int line = int(text.left(at).count(QLatin1Char('\n'))) + 1;
        QFile bad(dir.filePath(QStringLiteral("bad.DAF")));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)(text));
        bad.close();
        UI.Boxes.clear();
        UI.Answers << TMsgResult::Yes;
        UI.FileAnswers << bad.fileName();
        c.Btn_Import->click();
        EXPECT_EQ(BoxTexts(UI),
                  (QStringList{APP_DM_Tip_QueryImportArchi,
                               APP_DM_Tip_InvalidDevArchitectureFile + "\n" + bad.fileName() +
                                   QStringLiteral(": %1 (line %2): %3").arg(t.Where).arg(line).arg(t.What)}));
        EXPECT_TRUE(Biz.GetDeviceByID(ds.FDeviceID));
        EXPECT_EQ(Rows("DM_Device"), 3);
        EXPECT_EQ(Rows("DM_BtnCallTable"), 1);
        EXPECT_EQ(Biz.GetProjectInfo().IP, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(c.DeviceTree->FRootNode->text(0), QStringLiteral("Before"));
    }
}

TEST_P(ConsoleTest, TheDeviceReportCountsAndListsTheEnabledDevices)
{
    TProjectInfo p = Biz.GetProjectInfo();
    p.ProjectName = QStringLiteral("Riverside");
    p.IP = QStringLiteral("10.2.3.1");
    p.DefGLInput = QStringLiteral("8-0");
    Biz.SaveProjectInfo(p);
    TDeviceItem ipc = AddDevice("Gate", kModelRWIPC, "10.2.3.30", "C0C0");
    AddDevice("Door 1", kModelDS, ipc.FIP, "D0D0", "1", &ipc, kGroupDS);
    AddDevice("Flat", kModelRWIM, ipc.FIP, "0101", "0101", &ipc, kGroupIM);
    AddDevice("Guard", kModelGL, "10.2.3.250", "0000");
    TDeviceItem off = AddDevice("Spare", kModelGL, "10.2.3.251", "0000");
    off.FEnabled = false;
    Biz.SaveOneDevItem(off);
    const TDeviceReport r = BuildDeviceReport(Biz);
    EXPECT_EQ(r.ProjectFields.value(0).second, QStringLiteral("Riverside"));
    EXPECT_EQ(r.ProjectFields.value(1).second, QStringLiteral("10.2.3"));
    EXPECT_EQ(r.ProjectFields.value(2).second, QStringLiteral("8-0"));
    QStringList counts;
    for (int i = 3; i < r.ProjectFields.size(); ++i)
        counts << r.ProjectFields[i].first + QLatin1Char('=') + r.ProjectFields[i].second;
    EXPECT_EQ(counts, (QStringList{"Count of IPC=1", "Count of PC=0", "Count of GL=1", "Count of DS=1",
                                   "Count of IM=1", "Count Other Device=0"}));
    ASSERT_EQ(r.ListRows.size(), 4);
    EXPECT_EQ(r.ListRows[0], (QStringList{"10.2.3.30", "QV-R10", "Gate", ""}));
    EXPECT_EQ(r.ListRows[3][2], QStringLiteral("Guard"));
    // Project page, then the list on a page of its own.
    TReportDocument doc;
    r.Fill(doc);
    EXPECT_EQ(doc.PageCount(), 2);
    EXPECT_EQ(doc.PageFooter(1, doc.PageCount()), QStringLiteral("1 / 2"));
}

INSTANTIATE_TEST_SUITE_P(Engines, ConsoleTest, QUORVIN_DB_ENGINES, DbEngineName);
