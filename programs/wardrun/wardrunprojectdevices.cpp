/*
 * Answers whether an address belongs to the project and which device sits there, from the database
 * or from memory. Reload swaps in a whole new device list. The two address checks ask the database
 * first and fall back on the sets. Each set change they or Reload make goes to the UDP transport
 * as the union of both sets. DeviceOrTemp ends the chain: database, remembered list, temporary
 * device.
 */
#include "wardrunprojectdevices.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dwbiz.h"
#include "sysipconfig.h"
#include "udptransfer.h"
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
    FNamed.clear();
    // An invalid timer makes the next IsNamedByProject read the project record at once instead of
    // waiting out the second.
    FNamedRead.invalidate();
    FLoaded = false;
}

void TWardrunProjectDevices::ReadNamed(TMyADOConnection &db)
{
    const std::optional<TProjectInfo> project = TDM_BizObject(&db).FindProjectInfo();
    const QStringList octets = (project ? project->IP : SysIP()).split(QLatin1Char('.'));
    // From an IP a.b.c.d this makes "a.b.c.", so octet 7 in a list becomes a.b.c.7. Octets 0, 255
    // and beyond are skipped.
    const QString segment = QStringList(octets.mid(0, 3)).join(QLatin1Char('.')) + QLatin1Char('.');
    QSet<QString> named{segment + QStringLiteral("254")};
    if (project)
        for (const auto &list : {project->GL, project->EventUpIP})
            for (const int octet : list)
                if (octet > 0 && octet < 255)
                    named.insert(segment + QString::number(octet));
    // Set and timer change only after the record was read. A failed read throws before this, so
    // the old set stays and the next check tries again.
    FNamed = std::move(named);
    FNamedRead.start();
}

void TWardrunProjectDevices::TellTransport() const
{
    UDPCmdTransfer().SetProjectSenders(FIPs + FNamed);
}

bool TWardrunProjectDevices::Reload(TMyADOConnection &db,
                                    std::vector<std::unique_ptr<TDeviceItem>> devices) noexcept
{
    try {
        QSet<QString> ips;
        for (const std::unique_ptr<TDeviceItem> &d : devices)
            ips.insert(d->FIP);
        // The reads that can throw come before the members are replaced, so a failure here leaves
        // the old devices and addresses together.
        ips += TDW_BizObject(&db).GetDeviceIPs();
        ReadNamed(db);
        FDevices = std::move(devices);
        FIPs = std::move(ips);
        FLoaded = true;
        TellTransport();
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
            // The transport is told only when the answer differs from the remembered one, not for
            // every packet's sender.
            if (known != FIPs.contains(ip)) {
                if (known)
                    FIPs.insert(ip);
                else
                    FIPs.remove(ip);
                TellTransport();
            }
            return known;
        } catch (const std::exception &e) {
            qCDebug(lcWardrun) << "sender" << ip << "checked against the devices as last read:" << e.what();
        }
    }
    return FIPs.contains(ip);
}

bool TWardrunProjectDevices::IsNamedByProject(TMyADOConnection *db, const QString &ip) noexcept
{
    // With a read at 0 ms, a call at 999 ms uses the remembered set and one at 1000 ms reads
    // again.
    if (db && db->Connected() && (!FNamedRead.isValid() || FNamedRead.elapsed() >= 1000)) {
        try {
            const QSet<QString> before = FNamed;
            ReadNamed(*db);
            if (FNamed != before)
                TellTransport();
        } catch (const std::exception &e) {
            qCDebug(lcWardrun) << "sender" << ip
                               << "checked against the project's record as last read:" << e.what();
        }
    }
    return FNamed.contains(ip);
}

// Returns a clone the caller owns, so a later Reload cannot pull the device from under it.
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
    // Tells "no such device" from "no answer": when the database answers without a match, the
    // remembered list is not asked and a temporary device is made.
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
