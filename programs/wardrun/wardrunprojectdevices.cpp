#include "wardrunprojectdevices.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "deviceitem.h"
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

bool TWardrunProjectDevices::Reload(TMyADOConnection &db,
                                    std::vector<std::unique_ptr<TDeviceItem>> devices) noexcept
{
    try {
        QSet<QString> ips;
        for (const std::unique_ptr<TDeviceItem> &d : devices)
            ips.insert(d->FIP);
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
