#pragma once
// What the console's window tests share: a database with the console's
// whole schema on both engines, and devices of the installation stored as
// the device-management program stores them.

#include "apppaths.h"
#include "apptestenv.h"
#include "call_device.h"
#include "deviceitem.h"
#include "devsim.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmtypes.h"
#include "dwschema.h"
#include "sysipconfig.h"
#include "wardrunbiz.h"
#include "wardrunoptions.h"
#include "wardrunschema.h"
#include "wardrunsettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class TWardrunDbTest : public TAppDbTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
        RegisterDWSchema(registry);
        RegisterWardrunSchema(registry);
    }
};

// Stores one device (a model key of the seed catalogue) and reads it back
// as the views deliver it.
inline TDeviceItem SaveTestDevice(const char *id, const char *name, const char *ip, const char *addr,
                                  const char *model, int level, const char *parent, const char *unify,
                                  bool enabled = true)
{
    TDeviceItem d;
    d.FDeviceID = id;
    d.FDeviceName = name;
    d.FIP = ip;
    d.FIntIP = IPToIntIP(d.FIP);
    d.FDevAddr = addr;
    d.FModelID = model;
    d.FDevLevel = level;
    d.FParentID = parent;
    d.FUnifyAddr = unify;
    d.FEnabled = enabled;
    DM_BizObject().SaveOneDevItem(d);
    return *DM_BizObject().GetDeviceByID(id);
}

// The console as its guard starts it, in folders of its own: a program
// folder with the build's sounds, pictures and English texts, data and
// runtime folders, no sound card (the audio goes to fake sinks); the
// account "guard" with the console's right, the PC on 127.0.0.241, the
// device tables on the test's database, and the simulated call devices
// the test starts (after the console: it binds its ports on every address).
class TWardrunConsoleTest : public TWardrunDbTest {
protected:
    void SetUp() override
    {
        Root = FTemp.path() + "/";
        QDir().mkpath(Root + "program");
        QDir().mkpath(Root + "runtime");
        for (const char *sub : {"Sound", "Ani"}) {
            QDir().mkpath(Root + "program/" + sub);
            const QDir from(AppPath() + sub);
            for (const QString &f : from.entryList(QDir::Files))
                QFile::copy(from.filePath(f), Root + "program/" + sub + "/" + f);
        }
        QFile::copy(AppPath() + "Quorvin.ENU", Root + "program/Quorvin.ENU");
        qputenv("QUORVIN_HOME", (Root + "program").toUtf8());
        qputenv("XDG_DATA_HOME", (Root + "data").toUtf8());
        qputenv("XDG_RUNTIME_DIR", (Root + "runtime").toUtf8());
        QFile::setPermissions(Root + "runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("REPLAYDOCK_AUDIO_SINK", "fakesink sync=true");
        qputenv("MEDIAWEAVE_AUDIO_SINK", "fake");
        qputenv("QUORVIN_AUDIO_SINK", "fakesink");
        InitAppPaths();
        WardrunSettings() = TWardrunSettings();
        WardrunOptions() = TWardrunOptionValues();
        TWardrunDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddUser("guard", "0001", "secret1");
        SetSysIP(QStringLiteral("127.0.0.241"));
        DM_BizObject().SetConnection(&Conn());
    }
    void TearDown() override
    {
        Calls.clear();
        Devices.clear();
        DM_BizObject().SetConnection(nullptr);
        Wardrun_BizObject().SetConnection(nullptr);
        TWardrunDbTest::TearDown();
    }
    TSimCallDevice &StartDevice(const char *ip, const TSimCallDevice::TConfig &config)
    {
        Devices.push_back(std::make_unique<TSimDevice>(TSimDevice::TConfig{ip}));
        Calls.push_back(std::make_unique<TSimCallDevice>(*Devices.back(), config));
        EXPECT_TRUE(Devices.back()->Start()) << ip;
        return *Calls.back();
    }

    QTemporaryDir FTemp;
    QString Root;
    std::vector<std::unique_ptr<TSimCallDevice>> Calls;
    std::vector<std::unique_ptr<TSimDevice>> Devices;
};
