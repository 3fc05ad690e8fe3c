#pragma once
// What the console's window tests share: a database with the console's
// whole schema on both engines, and devices of the installation stored as
// the device-management program stores them.

#include "apptestenv.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmschema.h"
#include "dmtypes.h"
#include "dwschema.h"
#include "wardrunschema.h"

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

// Stores one device (a model key of the seed catalogue) through dm and reads
// it back as the views deliver it.
inline TDeviceItem SaveTestDevice(TDM_BizObject &dm, const char *id, const char *name, const char *ip,
                                  const char *addr, const char *model, int level, const char *parent,
                                  const char *unify, bool enabled = true)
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
    dm.SaveOneDevItem(d);
    return *dm.GetDeviceByID(id);
}
