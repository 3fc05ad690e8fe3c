/*
 * Holds the one shared object through which the device-management layer reaches its database
 * connection and parameter tables, and stores a device's online state.
 */
#include "dmbiz.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dmlog.h"

TDM_BizObject &DM_BizObject()
{
    static TDM_BizObject biz;
    return biz;
}

TMyADOConnection &TDM_BizObject::DB() const
{
    if (!FConn)
        DatabaseError(QStringLiteral("The device-management layer has no database connection"));
    return *FConn;
}

TDeviceParamTableManager &TDM_BizObject::ParamTables() const
{
    // A manager set on this object takes precedence; otherwise the one from
    // DeviceParamTableManager() is used.
    return FParamTables ? *FParamTables : DeviceParamTableManager();
}

void TDM_BizObject::SetDeviceOnline(const QString &deviceID, int online)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // The values are bound in the order of the question marks.
    db.ExecSQL(QStringLiteral("UPDATE DM_Device SET Online = ? WHERE DeviceID = ?"), {online, deviceID});
    trans.Commit();
}
