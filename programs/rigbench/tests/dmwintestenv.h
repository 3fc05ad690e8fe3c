#pragma once
// The program's windows offscreen against a database of either engine: the
// framework's and the device model's schema with its seed, the program's
// services pointed at the test's own (business object, parameter tables,
// command sender, and the PC's transport on 127.0.0.241 with ports chosen by
// the system), the boxes answered by a scripted UI, and simulated intercom
// devices on their own loopback addresses.

#include "apptestenv.h"
#include "nettest_support.h"

#include "appmessage.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "framework_strings.h"
#include "deviceparam.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmdataparse.h"
#include "dmschema.h"
#include "dmservices.h"
#include "intercom_catalogue.h"
#include "intercom_device.h"
#include "devicetree.h"
#include "dmdeviceconsoleform.h"
#include "dmstartup.h"

#include <QTest>

#include <deque>

// Models of the seed catalogue.
inline const QString kModelRWIPC = QStringLiteral("0000000001");   // QV-R10, RW door-station controller
inline const QString kModelRWCDS = QStringLiteral("0000000002");   // QV-R20C
inline const QString kModelM7IPC = QStringLiteral("0000000003");   // QV-M10
inline const QString kModelPC = QStringLiteral("0000000004");      // PC Console
inline const QString kModelGL = QStringLiteral("0000000005");      // NV-R58
inline const QString kModelCamera = QStringLiteral("0000000007");  // QV-CAM1
inline const QString kModelDS = QStringLiteral("0000000011");      // QV-DS1
inline const QString kModelRWIM = QStringLiteral("0000000013");    // QV-IM1R
inline const QString kModelM7IM = QStringLiteral("0000000014");    // QV-IM1M

inline QStringList BoxTexts(const TScriptedUIService &ui)
{
    QStringList out;
    for (const auto &b : ui.Boxes)
        out << b.Text;
    return out;
}

// The text a button, check box or group box shows for its caption: "&&"
// is one "&", a single "&" only marks the mnemonic.
inline QString ShownCaption(const QString &caption)
{
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption[i];
    }
    return out;
}

// The database side: the schema with its seed, a business object on the
// test's connection, the scripted UI, and simulated intercoms talking to a
// given transport's ports.
class DMDbTest : public TAppDbTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
    }
    void SetUp() override
    {
        TAppDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Biz.SetConnection(&Conn());
        Biz.SetParamTables(&Params);
        SetMasterKey(FND_GetNextSystemKey(Conn()));
        UIScope = std::make_unique<TUIServiceScope>(&UI);
    }
    void TearDown() override
    {
        Intercoms.clear();  // their handlers live on the devices
        Devices.clear();
        UIScope.reset();
        TAppDbTest::TearDown();
    }

    // A simulated intercom on the first free address from 127.0.0.<first>
    // that answers pc's ports.
    TSimIntercom &AddIntercomFor(const TUDPCmdTransfer &pc, TSimFaults faults = {}, int first = 20)
    {
        auto dev = StartSimDevice(pc, first, std::move(faults));
        if (!dev)
            throw std::runtime_error("no free simulated device address");
        Devices.push_back(std::move(dev));
        Intercoms.push_back(std::make_unique<TSimIntercom>(*Devices.back()));
        return *Intercoms.back();
    }

    // A stored device; returned as the view reads it.
    TDeviceItem AddDevice(const QString &name, const QString &modelID, const QString &ip,
                          const QString &unifyAddr, const QString &devAddr = {},
                          const TDeviceItem *parent = nullptr, const QString &groupType = {})
    {
        TDeviceItem d;
        d.FDeviceID = QString::fromLatin1(GetNextRecordKey());
        d.FDeviceName = name;
        d.FIP = ip;
        d.FIntIP = IPToIntIP(ip);
        d.FModelID = modelID;
        d.FUnifyAddr = unifyAddr;
        d.FDevAddr = devAddr;
        d.FEnabled = true;
        if (parent) {
            d.FParentID = parent->FDeviceID;
            d.FDevLevel = parent->FDevLevel + 1;
            d.FGroupType = groupType;
            d.FDevIndex = ++FIndex;
        }
        Biz.SaveOneDevItem(d);
        return *Biz.GetDeviceByID(d.FDeviceID);
    }
    int StoredOnline(const TDeviceItem &d) { return Biz.GetDeviceByID(d.FDeviceID)->FOnline; }
    int Rows(const QString &table, const QString &where = {})
    {
        return Conn()
            .SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                          .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                      0)
            .toInt();
    }

    TScriptedUIService UI;
    TDM_BizObject Biz;
    TDeviceParamTableManager Params;
    std::deque<std::unique_ptr<TSimDevice>> Devices;
    std::deque<std::unique_ptr<TSimIntercom>> Intercoms;

private:
    std::unique_ptr<TUIServiceScope> UIScope;
    int FIndex = 0;
};

// The program's windows on the test's own services: the PC's transport on
// 127.0.0.241 with ports chosen by the system and a command sender on it.
class DMWinTest : public DMDbTest {
protected:
    void SetUp() override
    {
        DMDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        RegisterDMParses();
        Pc = std::make_unique<TUDPCmdTransfer>(TestPcSettings());
        Sender = std::make_unique<TDMCmdSender>(Pc.get(), &Biz);
        Services = std::make_unique<TDMServicesScope>(TDMServices{&Biz, Sender.get(), Pc.get(), &Params});
    }
    void TearDown() override
    {
        Intercoms.clear();
        Devices.clear();
        if (Pc)
            Pc->Stop();
        Services.reset();
        DMDbTest::TearDown();
    }

    void StartPC()
    {
        if (!Pc->Running()) {
            ASSERT_TRUE(Pc->Start()) << Pc->LastError().toStdString();
        }
    }
    // (the PC's transport must be running)
    TSimIntercom &AddIntercom(TSimFaults faults = {}, int first = 20)
    {
        return AddIntercomFor(*Pc, std::move(faults), first);
    }

    std::unique_ptr<TUDPCmdTransfer> Pc;
    std::unique_ptr<TDMCmdSender> Sender;

private:
    std::unique_ptr<TDMServicesScope> Services;
};

// Rigbench as a user starts it (TProgramTest).
class RigbenchProgramTest : public TProgramTest<DMDbTest, TRigbenchProgram> {
protected:
    // The console's online check has run to its end.
    bool WaitForCheck()
    {
        return QTest::qWaitFor([this] { return !Program->Console->OnlineCheckRunning(); }, 30000);
    }
    // A right-click on a node of the console's tree, then the menu item.
    void Trigger(QTreeWidgetItem *node, QAction *item)
    {
        TDM_DeviceConsoleForm &c = *Program->Console;
        c.DeviceTree->setCurrentItem(node);
        c.UpdatePopupMenu(TDM_DeviceTree::Node(node));
        ASSERT_TRUE(item->isVisible()) << item->objectName().toStdString();
        item->trigger();
    }
};
