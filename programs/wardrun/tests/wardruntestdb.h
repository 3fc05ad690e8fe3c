#pragma once
// What the console's window tests share: a database with the console's
// whole schema on both engines, and devices of the installation stored as
// the device-management program stores them.

#include "apptestenv.h"
#include "apppaths.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmtypes.h"
#include "dwschema.h"
#include "wardrunschema.h"

#include <QDir>
#include <QFile>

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

// A program folder of the console's own under root ("program", the
// console's sounds, pictures and language file copied from the build's),
// made the program folder (QUORVIN_HOME), with the per-user data and
// runtime folders under root as well.
inline void UseWardrunProgramFolder(const QString &root)
{
    const QString program = root + QStringLiteral("/program");
    for (const char *sub : {"Sound", "Ani"}) {
        QDir().mkpath(program + "/" + sub);
        const QDir from(AppPath() + sub);
        for (const QString &f : from.entryList(QDir::Files))
            QFile::copy(from.filePath(f), program + "/" + sub + "/" + f);
    }
    QFile::copy(AppPath() + "Quorvin.ENU", program + "/Quorvin.ENU");
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("QUORVIN_HOME", program.toUtf8());
    qputenv("XDG_DATA_HOME", (root + "/data").toUtf8());
    qputenv("XDG_RUNTIME_DIR", (root + "/runtime").toUtf8());
    InitAppPaths();
}
