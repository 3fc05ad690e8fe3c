#pragma once
// One device of the installation (TDeviceItem) with its three storage forms:
// a row of View_DM_Device (read), a row of DM_Device (written) and an
// element of the project export file; the project record (TProjectInfo);
// and the owning lists the device queries hand back.

#include "dmtypes.h"

#include <QDateTime>
#include <QString>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QDomElement;
class TMyADODataSet;

class TDeviceItem {
public:
    QString FDeviceID;  // 10-character record key
    QString FDeviceNo;
    QString FDeviceName;
    QString FIP;       // dotted IPv4; sub-devices carry their parent's
    QString FDevAddr;  // as the operator sees it: "1".."12", four digits for a monitor
    qint64 FIntIP = 0;
    QString FDevType;  // from the model
    QString FSysType;  // from the model
    QString FModelID;
    QString FModelName;  // from the model
    QString FSoftVersion;
    QString FHDVersion;
    QString FModelType;
    int FDevLevel = 0;    // 0, 1 or 2
    QString FParentID;    // empty (NULL in the table) at level 0
    QString FParentName;  // only the joined queries deliver it
    bool FEnabled = false;
    QString FInputAddr;
    QString FDSInputAddr;   // input in the IP controller's local call table
    QString FCDSInputAddr;  // input in the common call table
    QString FIPInputAddr;   // input in the IP call table
    int FDevIndex = 0;      // order among siblings
    int FParamVer = 0;
    QString FGroupType;  // D, M or O (the GType column)
    QString FSYS_CreateID;
    QString FSYS_ModifyID;
    QDateTime FSYS_CreateTime;
    QDateTime FSYS_ModifyTime;
    int FOnline = 0;  // 1 online, 2 offline, 3 network online, 4 invalid model
    QString FIconID;
    QString FInternalName;
    TDeviceType FDeviceType = dtUnknown;  // from FDevType
    TSystemType FSystemType = stM7;       // from FSysType
    QString FParamTableID;                // the model's parameter table
    QString FUnifyAddr;                   // four upper-case hexadecimal digits
    int FExtendIMCount = 0;
    bool FUsedDefGLTrans = false;  // takes the project's guard-unit transfer list
    bool FUseDefEventUp = false;   // takes the project's event-upload addresses
    bool FIsExtendIM = false;      // level-2 monitor

    // The device name; for a sub-device with its parent's name or else its IP in brackets.
    QString GetDeviceName2() const;
    // Name, " (", IP, ")".
    QString GetDeviceIPName() const;
    // The two bytes of FUnifyAddr (empty when it holds no hexadecimal pair).
    ByteString GetUnifyAddr2() const;
    // The address as the lists show it: FDevAddr, or for a device without
    // one (a guard unit, a PC) its unified address as written ("0000").
    QString GetDispAddr() const;

    // A copy without FParentName, FIPInputAddr, FUsedDefGLTrans,
    // FUseDefEventUp and FIsExtendIM (those keep a new record's values).
    std::unique_ptr<TDeviceItem> Clone() const;

    // From the current row of a View_DM_Device query (ParentName optional);
    // a missing column raises the data set's field-not-found error.
    void BuildFromDataSet(const TMyADODataSet &data);
    // Into the current row of a DM_Device data set in insert or edit state;
    // the caller posts. Model columns are never written; blank texts become
    // NULL through the field classes.
    void SaveToDataSet(TMyADODataSet &data);
    // The 13 attributes of a project file's device element.
    void SaveToXMLNode(QDomElement &node) const;
    // Reads them back with a fresh record key and Enabled set; a missing or
    // unconvertible DevIndex, ExtendIMCount or flag raises EConvertError.
    void LoadFromXMLNode(const QDomElement &node);

    // Takes into this record every stored attribute in which edited differs
    // from loaded (the record as it was read before the edit); the audit
    // columns and the key stay. True when anything was taken.
    bool TakeEdits(const TDeviceItem &loaded, const TDeviceItem &edited);

    // IP controllers always read and write C0C0, guard units and PCs 0000.
    void ApplyFixedUnifyAddr();
};

struct TProjectInfo {
    QString IP;  // its first three octets are the project's IP segment
    QString ProjectName;
    QString Description;
    QString Mark;
    QString DefGLInput;
    // GL1..GL8 at 0..7: last octet of a guard unit or PC, 255 = none.
    std::array<int, 8> GL{255, 255, 255, 255, 255, 255, 255, 255};
    // EventUpIP1..EventUpIP8 at 0..7, same coding.
    std::array<int, 8> EventUpIP{255, 255, 255, 255, 255, 255, 255, 255};
    TSystemType SystemType = stRW;
};

class TField;
// The fields of a device query (View_DM_Device rows, ParentName optional),
// found once: Read fills a record from the current row, as
// TDeviceItem::BuildFromDataSet does. A missing column raises the data
// set's field-not-found error at construction.
class TDeviceFields {
public:
    explicit TDeviceFields(const TMyADODataSet &data);
    void Read(TDeviceItem &item) const;

private:
    std::vector<const TField *> FFields;
    const TField *FParentName = nullptr;
};

// A record list: owns its records.
class TDeviceItemList {
public:
    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.empty(); }
    TDeviceItem *Items(int i) const { return FItems.at(size_t(i)).get(); }
    TDeviceItem *operator[](int i) const { return Items(i); }
    void Add(std::unique_ptr<TDeviceItem> item) { FItems.push_back(std::move(item)); }
    std::unique_ptr<TDeviceItem> Take(int i);
    // Every record, in order; the list is left empty.
    std::vector<std::unique_ptr<TDeviceItem>> TakeAll() { return std::exchange(FItems, {}); }
    void Clear() { FItems.clear(); }
    auto begin() const { return FItems.begin(); }
    auto end() const { return FItems.end(); }

private:
    std::vector<std::unique_ptr<TDeviceItem>> FItems;
};

// A name list: ordered (key, record) entries; duplicate keys allowed,
// lookups ignore case. Owns its records.
class TDeviceNameList {
public:
    int Count() const { return int(FEntries.size()); }
    bool IsEmpty() const { return FEntries.empty(); }
    const QString &Key(int i) const { return FEntries.at(size_t(i)).Key; }
    TDeviceItem *Items(int i) const { return FEntries.at(size_t(i)).Item.get(); }
    // First entry whose key equals key without case, -1 when none.
    int IndexOf(const QString &key) const;
    TDeviceItem *Find(const QString &key) const;
    void Add(const QString &key, std::unique_ptr<TDeviceItem> item);
    std::unique_ptr<TDeviceItem> Take(int i);
    void Clear() { FEntries.clear(); }

private:
    struct TEntry {
        QString Key;
        std::unique_ptr<TDeviceItem> Item;
    };
    std::vector<TEntry> FEntries;
};
