#include "wardrunprojectdevices.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "wardrunlog.h"

TWardrunProjectDevices::TWardrunProjectDevices() = default;
TWardrunProjectDevices::~TWardrunProjectDevices() = default;

TWardrunProjectDevices &WardrunProjectDevices()
{
    static TWardrunProjectDevices devices;
    return devices;
}

void TWardrunProjectDevices::Clear()
{
    FDevices.clear();
    FIPs.clear();
    FLoaded = false;
}

bool TWardrunProjectDevices::Reload(TMyADOConnection &db) noexcept
{
    try {
        TDeviceNameList list = TDM_BizObject(&db).LoadAllDev();  // the enabled ones
        std::vector<std::unique_ptr<TDeviceItem>> devices;
        QSet<QString> ips;
        while (!list.IsEmpty()) {
            std::unique_ptr<TDeviceItem> d = list.Take(0);
            ips.insert(d->FIP);
            devices.push_back(std::move(d));
        }
        auto ds = db.OpenSQL(QStringLiteral("SELECT DISTINCT IP FROM DW_Device WHERE IP IS NOT NULL"));
        for (ds->First(); !ds->Eof(); ds->Next())
            ips.insert(ds->FieldByName(QStringLiteral("IP"))->AsString().trimmed());
        FDevices = std::move(devices);
        FIPs = std::move(ips);
        FLoaded = true;
        return true;
    } catch (const std::exception &e) {
        qCInfo(lcWardrun) << "the project's devices are kept as last read:" << e.what();
        return false;
    }
}

bool TWardrunProjectDevices::IsProjectIP(TMyADOConnection *db, const QString &ip) noexcept
{
    if (db && db->Connected()) {
        try {
            const bool known =
                db->SQLExist(QStringLiteral("SELECT 1 FROM DM_Device WHERE IP = ? AND Enabled = 1"), {ip}) ||
                db->SQLExist(QStringLiteral("SELECT 1 FROM DW_Device WHERE IP = ?"), {ip});
            if (known)
                FIPs.insert(ip);
            else
                FIPs.remove(ip);
            return known;
        } catch (const std::exception &e) {
            qCDebug(lcWardrun) << "sender" << ip << "checked against the devices as last read:" << e.what();
        }
    }
    return FIPs.contains(ip);
}

std::unique_ptr<TDeviceItem> TWardrunProjectDevices::Find(const QString &ip,
                                                          const ByteString &unifyAddr) const
{
    const ByteString want = unifyAddr;
    for (const auto &d : FDevices)
        if (d->FIP == ip && d->GetUnifyAddr2() == want)
            return d->Clone();
    return nullptr;
}

std::unique_ptr<TDeviceItem> TWardrunProjectDevices::FindByID(const QString &deviceID) const
{
    for (const auto &d : FDevices)
        if (d->FDeviceID == deviceID)
            return d->Clone();
    return nullptr;
}

std::unique_ptr<TDeviceItem> DeviceOrTemp(TMyADOConnection *db, const QString &ip, const ByteString &addr)
{
    TDM_BizObject dm(db);
    std::unique_ptr<TDeviceItem> dev;
    bool answered = false;
    if (db) {
        try {
            dev = dm.GetDeviceByAddr(ip, addr);
            answered = true;
        } catch (const std::exception &e) {
            qCDebug(lcWardrun) << "device" << ip << "looked up without the database:" << e.what();
        }
    }
    // Named from the devices as last read: a call rings and an alarm is
    // listed whatever the database does.
    if (!answered)
        dev = WardrunProjectDevices().Find(ip, addr);
    return dev ? std::move(dev) : dm.GetTmpDevice(ip, addr);
}
