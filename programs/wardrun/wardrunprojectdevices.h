#pragma once
// The project's devices as the console last read them from the database:
// the enabled devices of the device table (with their names, for the alarm
// tip and the alarm list) and the addresses of the access controllers. The
// console asks the database when it can and keeps what it read when it
// cannot, so that a door station's call, an alarm or a card pass of the
// project is still taken while the database is away or busy. A disabled
// row (the network configuration stores one for every address of its
// segment) is no device of the project. Besides the devices, the guard
// units and consoles that the project's record names are the project's
// too. The transport is told every address of the project (its trace of
// the others). GUI thread only.

#include "dmtypes.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>

#include <memory>
#include <vector>

class TDeviceItem;
class TMyADOConnection;

class TWardrunProjectDevices {
public:
    TWardrunProjectDevices();
    ~TWardrunProjectDevices();
    TWardrunProjectDevices(const TWardrunProjectDevices &) = delete;
    TWardrunProjectDevices &operator=(const TWardrunProjectDevices &) = delete;

    // Keeps devices (every enabled device, as the caller has just read them
    // for its lists) with the controllers' addresses, read now; true when
    // read. When the database cannot answer, what was read before stays.
    bool Reload(TMyADOConnection &db, std::vector<std::unique_ptr<TDeviceItem>> devices) noexcept;
    // Whether ip is an address of an enabled device or a controller: asked
    // of the database when it answers (and the answer kept), else as last
    // read.
    bool IsProjectIP(TMyADOConnection *db, const QString &ip) noexcept;
    // Whether ip is a guard unit or console the project's record names: its
    // guard-unit priority and event-upload targets (last octets on its
    // segment), and the default guard unit, .254 of its segment (of the PC
    // address setting while there is no project record). Read from the
    // database at most once a second, else as last read.
    bool IsNamedByProject(TMyADOConnection *db, const QString &ip) noexcept;
    // The device of ip and unified address as last read; null when none.
    std::unique_ptr<TDeviceItem> Find(const QString &ip, const ByteString &unifyAddr) const;
    std::unique_ptr<TDeviceItem> FindByID(const QString &deviceID) const;
    bool Loaded() const { return FLoaded; }
    void Clear();

private:
    // The addresses the project's record names; throws when it cannot be read.
    void ReadNamed(TMyADOConnection &db);
    void TellTransport() const;

    std::vector<std::unique_ptr<TDeviceItem>> FDevices;
    QSet<QString> FIPs;    // device and controller addresses
    QSet<QString> FNamed;  // guard units and consoles the project's record names
    QElapsedTimer FNamedRead;
    bool FLoaded = false;
};

// The console's one list.
TWardrunProjectDevices &WardrunProjectDevices();

// The device record of an address from the database db, else as last read
// when there is no database or it cannot answer, else a temporary one;
// never null.
std::unique_ptr<TDeviceItem> DeviceOrTemp(TMyADOConnection *db, const QString &ip, const ByteString &addr);
// The same from the program's database.
std::unique_ptr<TDeviceItem> DeviceOrTemp(const QString &ip, const ByteString &addr);
