#pragma once
// Device types, system series and the unified address: the two bytes under
// which a device is reached behind its top device's IP address, stored as
// four upper-case hexadecimal digits (C0C0, D0D0, 0102).
//
// Device levels: 0 a top device that owns an IP address (IP controller,
// guard unit, PC console, camera controller); 1 a sub-device sharing its
// parent's IP (door station, indoor monitor, other); 2 an extended indoor
// monitor below a level-1 monitor.

#include "utils.h"

#include <QString>

// The ordinal order is fixed; the database stores the text, never the ordinal.
enum TDeviceType {
    dtIPC_DS = 0,  // "IPC-DS": IP controller with door stations
    dtIPC_CDS,     // "IPC-CDS": IP controller with common door stations
    dtGL,          // "GL": guard unit
    dtDS,          // "DS": door station
    dtIM,          // "IM": indoor monitor
    dtCDS,         // "CDS": common door station
    dtMDS,         // "MDS"
    dtDCU,         // "DCU"
    dtPC,          // "PC": PC console
    dtX470CAM,     // "CM-IPC": network-controller camera
    dtACS,         // "ACS": access controller
    dtLIFT,        // "LIFT": lift controller
    dtTPC,         // "TPC"
    dtUnknown      // "Unknown": anything else
};

enum TSystemType { stM7 = 0, stRW, stPX, stGQ, stUnknown, stAll };

// Group letters of the GType column.
inline const QString kGroupDS = QStringLiteral("D");
inline const QString kGroupIM = QStringLiteral("M");
inline const QString kGroupOther = QStringLiteral("O");

// Exact, case-sensitive: "ipc-ds" is dtUnknown, "m7" is stUnknown.
TDeviceType DeviceTypeFromText(const QString &text);
QString DeviceTypeText(TDeviceType type);
TSystemType SystemTypeFromText(const QString &text);
QString SystemTypeText(TSystemType type);
// The project's series as stored in DM_Project.SysType: "RW", "M7", and
// "All" for every other value; reading maps anything but RW and M7 to stAll.
QString ProjectSysTypeText(TSystemType type);
TSystemType ProjectSysTypeFromText(const QString &text);

// ---- unified address -------------------------------------------------------
TDeviceType GetDevTypeByUnifyAddr(const ByteString &unifyAddr);
// Last octet 241..246 a PC console, 247..255 a guard unit (an unparsable
// address counts as 255), else by the two bytes.
TDeviceType GetDevTypeByIPAddr(const QString &ip, const ByteString &unifyAddr);
// The two bytes of a device of that type with that address text; empty for
// types that have none. A door station, MDS, access or lift controller
// whose text is no decimal number raises EConvertError, as does an index
// whose code would leave its byte range.
ByteString BuildUnifyAddr(const QString &devAddr, TDeviceType type);
QString UnifyAddrToDispAddr(const ByteString &unifyAddr);
// Four upper-case hexadecimal digits of the two bytes, and back (an
// unusable text gives empty bytes).
QString UnifyAddrText(const ByteString &unifyAddr);
ByteString UnifyAddrBytes(const QString &text);
// A unified address as the tables hold it: exactly four upper-case
// hexadecimal digits.
bool IsUnifyAddrText(const QString &text);

// ---- addresses of the project's network --------------------------------------
// A host of the project's network (seg3: the project's first three octets
// with their dots): its first two octets are the project's, since a device
// keeps only the last two; the third is no broadcast, the last names a
// host (2..254). The check of a typed button target and of the addresses of
// an imported project file.
bool IsProjectHostIP(const QString &ip, const QString &seg3);
// A project address as the project settings take it: dotted, its first
// three octets 0..254.
bool IsProjectIP(const QString &ip);
