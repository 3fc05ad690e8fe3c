/*
 * Moves device records between the database, the project file and memory. A row is read through
 * TDeviceFields, which looks the columns up once and then fills a TDeviceItem by index;
 * SaveToDataSet writes stored members back by name. The project file carries a smaller set of
 * attributes, and a record loaded from it takes a new key. Some device types have a fixed
 * FUnifyAddr, set after a row is read and again before it is saved. The lists own their items and
 * hand them over through Take.
 */
#include "deviceitem.h"

#include "dbconnection.h"
#include "dbdataset.h"

#include <QDomElement>

#include <iterator>

namespace {

// NULL becomes an invalid QDateTime, which SetTime turns back into NULL, so an unset time survives
// reading and saving.
QDateTime Time(const TField *f)
{
    return f->IsNull() ? QDateTime() : f->AsDateTime();
}

void SetText(TMyADODataSet &d, const char *name, const QString &value)
{
    d.FieldByName(QLatin1String(name))->SetAsString(value);
}

void SetInt(TMyADODataSet &d, const char *name, qint64 value)
{
    d.FieldByName(QLatin1String(name))->SetValue(value);
}

void SetFlag(TMyADODataSet &d, const char *name, bool value)
{
    d.FieldByName(QLatin1String(name))->SetAsBoolean(value);
}

void SetTime(TMyADODataSet &d, const char *name, const QDateTime &value)
{
    TField *f = d.FieldByName(QLatin1String(name));
    if (value.isValid())
        f->SetAsDateTime(value);
    else
        f->Clear();
}

// What the project file holds in its flag attributes ("True"/"False"; a
// number counts as in the platform's conversion).
bool XmlFlag(const QDomElement &node, const char *name)
{
    // A missing attribute gives an empty text, which is neither word nor number and ends in the
    // EConvertError below.
    const QString text = node.attribute(QLatin1String(name)).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw EConvertError("'" + text.toStdString() + "' is not a valid boolean value (" + name + ")");
    return n != 0;
}

// Raises EConvertError for a missing or empty attribute, for text that is not a number and for a
// number outside the range of int; spaces around it are allowed.
int XmlInt(const QDomElement &node, const char *name)
{
    const QString text = node.attribute(QLatin1String(name)).trimmed();
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok)
        throw EConvertError("'" + text.toStdString() + "' is not a valid integer value (" + name + ")");
    return n;
}

}  // namespace

// At level 0 the bare name is enough. Other levels add the parent, as in "Door (Block A)"; without
// a parent name, as after Clone(), the IP takes its place.
QString TDeviceItem::GetDeviceName2() const
{
    if (FDevLevel == 0)
        return FDeviceName;
    if (!FParentName.isEmpty())
        return FDeviceName + QStringLiteral(" (") + FParentName + QLatin1Char(')');
    return GetDeviceIPName();
}

QString TDeviceItem::GetDeviceIPName() const
{
    return FDeviceName + QStringLiteral(" (") + FIP + QLatin1Char(')');
}

ByteString TDeviceItem::GetUnifyAddr2() const
{
    return UnifyAddrBytes(FUnifyAddr);
}

QString TDeviceItem::GetDispAddr() const
{
    return FDevAddr.isEmpty() ? UnifyAddrToDispAddr(GetUnifyAddr2()) : FDevAddr;
}

// Copies the record, FDeviceID included, then puts five members back to the values of a new item.
// A member added to the class is copied unless it is reset here too.
std::unique_ptr<TDeviceItem> TDeviceItem::Clone() const
{
    auto copy = std::make_unique<TDeviceItem>(*this);
    const TDeviceItem fresh;
    copy->FParentName = fresh.FParentName;
    copy->FIPInputAddr = fresh.FIPInputAddr;
    copy->FUsedDefGLTrans = fresh.FUsedDefGLTrans;
    copy->FUseDefEventUp = fresh.FUseDefEventUp;
    copy->FIsExtendIM = fresh.FIsExtendIM;
    return copy;
}

// Goes by FDeviceType, not by the text in FDevType, so the type has to be set before the call.
// Other types keep the address they have, and a second call changes nothing.
void TDeviceItem::ApplyFixedUnifyAddr()
{
    if (FDeviceType == dtIPC_DS || FDeviceType == dtIPC_CDS)
        FUnifyAddr = QStringLiteral("C0C0");
    else if (FDeviceType == dtGL || FDeviceType == dtPC)
        FUnifyAddr = QStringLiteral("0000");
}

namespace {
// The columns a device record is read from, in the order of TDeviceFields.
const char *const kDeviceColumns[] = {"DeviceID",       "DeviceNo",       "DeviceName",    "IP",
                                      "DevAddr",        "DevType",        "SysType",       "ModelID",
                                      "ModelName",      "IntIP",          "SoftVersion",   "HDVersion",
                                      "ModelType",      "ParentID",       "Enabled",       "IPInputAddr",
                                      "InputAddr",      "DSInputAddr",    "CDSInputAddr",  "DevIndex",
                                      "ParamVer",       "DevLevel",       "SYS_CreateID",  "SYS_ModifyID",
                                      "SYS_CreateTime", "SYS_ModifyTime", "Online",        "IconID",
                                      "InternalName",   "ParamTableID",   "UnifyAddr",     "GType",
                                      "ExtendIMCount",  "UsedDefGLTrans", "UseDefEventUp", "IsExtendIM"};
// Each value is the index of its name in kDeviceColumns and of its field in FFields, so a new
// column goes into both lists at the same place.
enum TDeviceColumn {
    cDeviceID,
    cDeviceNo,
    cDeviceName,
    cIP,
    cDevAddr,
    cDevType,
    cSysType,
    cModelID,
    cModelName,
    cIntIP,
    cSoftVersion,
    cHDVersion,
    cModelType,
    cParentID,
    cEnabled,
    cIPInputAddr,
    cInputAddr,
    cDSInputAddr,
    cCDSInputAddr,
    cDevIndex,
    cParamVer,
    cDevLevel,
    cSYS_CreateID,
    cSYS_ModifyID,
    cSYS_CreateTime,
    cSYS_ModifyTime,
    cOnline,
    cIconID,
    cInternalName,
    cParamTableID,
    cUnifyAddr,
    cGType,
    cExtendIMCount,
    cUsedDefGLTrans,
    cUseDefEventUp,
    cIsExtendIM,
    cDeviceColumnCount
};
// Compares only the lengths: two names swapped in one list still compile and fill the wrong
// members.
static_assert(std::size(kDeviceColumns) == cDeviceColumnCount);
}  // namespace

// The fields belong to the dataset, so this object must not be used after d is gone. ParentName is
// optional, and FParentName is null without it.
TDeviceFields::TDeviceFields(const TMyADODataSet &d)
{
    FFields.reserve(cDeviceColumnCount);
    for (const char *name : kDeviceColumns)
        FFields.push_back(d.FieldByName(name));
    FParentName = d.FindField("ParentName");
}

void TDeviceFields::Read(TDeviceItem &item) const
{
    auto text = [this](int c) { return FFields[size_t(c)]->AsString(); };
    auto integer = [this](int c) { return int(FFields[size_t(c)]->AsInteger()); };
    auto flag = [this](int c) { return FFields[size_t(c)]->AsBoolean(); };
    item.FDeviceID = text(cDeviceID);
    item.FDeviceNo = text(cDeviceNo);
    item.FDeviceName = text(cDeviceName);
    item.FIP = text(cIP);
    item.FDevAddr = text(cDevAddr);
    item.FDevType = text(cDevType);
    item.FSysType = text(cSysType);
    item.FModelID = text(cModelID);
    item.FModelName = text(cModelName);
    item.FIntIP = FFields[cIntIP]->AsInteger();
    item.FSoftVersion = text(cSoftVersion);
    item.FHDVersion = text(cHDVersion);
    item.FModelType = text(cModelType);
    item.FParentID = text(cParentID);
    // Without the column the item keeps the parent name it had.
    if (FParentName)
        item.FParentName = FParentName->AsString();
    item.FEnabled = flag(cEnabled);
    item.FIPInputAddr = text(cIPInputAddr);
    item.FInputAddr = text(cInputAddr);
    item.FDSInputAddr = text(cDSInputAddr);
    item.FCDSInputAddr = text(cCDSInputAddr);
    item.FDevIndex = integer(cDevIndex);
    item.FParamVer = integer(cParamVer);
    item.FDevLevel = integer(cDevLevel);
    item.FSYS_CreateID = text(cSYS_CreateID);
    item.FSYS_ModifyID = text(cSYS_ModifyID);
    item.FSYS_CreateTime = Time(FFields[cSYS_CreateTime]);
    item.FSYS_ModifyTime = Time(FFields[cSYS_ModifyTime]);
    item.FOnline = integer(cOnline);
    item.FIconID = text(cIconID);
    item.FInternalName = text(cInternalName);
    item.FParamTableID = text(cParamTableID);
    item.FUnifyAddr = text(cUnifyAddr);
    // The device's own group wins over its model's.
    item.FGroupType = text(cGType);
    item.FExtendIMCount = integer(cExtendIMCount);
    item.FUsedDefGLTrans = flag(cUsedDefGLTrans);
    item.FUseDefEventUp = flag(cUseDefEventUp);
    item.FIsExtendIM = flag(cIsExtendIM);
    item.FDeviceType = DeviceTypeFromText(item.FDevType);
    item.FSystemType = SystemTypeFromText(item.FSysType);
    // Has to come last: it needs the FDeviceType set above and replaces the FUnifyAddr just read.
    // A dtGL row holding some other address leaves here with "0000".
    item.ApplyFixedUnifyAddr();
}

void TDeviceItem::BuildFromDataSet(const TMyADODataSet &d)
{
    TDeviceFields(d).Read(*this);
}

// Not const, because the fixed address is first put into the record itself. DevType, SysType,
// ModelName, IconID, InternalName, ParamTableID and the parent's name are read but not written
// here. Only field values are set; posting the row is up to the caller.
void TDeviceItem::SaveToDataSet(TMyADODataSet &d)
{
    ApplyFixedUnifyAddr();
    SetText(d, "DeviceID", FDeviceID);
    SetText(d, "DeviceNo", FDeviceNo);
    SetText(d, "DeviceName", FDeviceName);
    SetText(d, "IP", FIP);
    SetText(d, "DevAddr", FDevAddr);
    SetText(d, "ModelID", FModelID);
    SetInt(d, "IntIP", FIntIP);
    SetText(d, "SoftVersion", FSoftVersion);
    SetText(d, "HDVersion", FHDVersion);
    SetText(d, "ModelType", FModelType);
    SetText(d, "ParentID", FParentID);
    SetFlag(d, "Enabled", FEnabled);
    SetText(d, "IPInputAddr", FIPInputAddr);
    SetText(d, "InputAddr", FInputAddr);
    SetText(d, "DSInputAddr", FDSInputAddr);
    SetText(d, "CDSInputAddr", FCDSInputAddr);
    SetInt(d, "DevIndex", FDevIndex);
    SetInt(d, "ParamVer", FParamVer);
    SetInt(d, "DevLevel", FDevLevel);
    SetText(d, "SYS_CreateID", FSYS_CreateID);
    SetText(d, "SYS_ModifyID", FSYS_ModifyID);
    SetTime(d, "SYS_CreateTime", FSYS_CreateTime);
    SetTime(d, "SYS_ModifyTime", FSYS_ModifyTime);
    SetInt(d, "Online", FOnline);
    SetText(d, "UnifyAddr", FUnifyAddr);
    SetText(d, "GType", FGroupType);
    SetInt(d, "ExtendIMCount", FExtendIMCount);
    SetFlag(d, "UsedDefGLTrans", FUsedDefGLTrans);
    SetFlag(d, "UseDefEventUp", FUseDefEventUp);
    SetFlag(d, "IsExtendIM", FIsExtendIM);
}

// Writes neither key, parent nor device type; a new key is made on loading, and the other two have
// to come from elsewhere. FUnifyAddr goes out as it stands, without ApplyFixedUnifyAddr.
void TDeviceItem::SaveToXMLNode(QDomElement &node) const
{
    node.setAttribute(QStringLiteral("DeviceName"), FDeviceName);
    node.setAttribute(QStringLiteral("DevIndex"), QString::number(FDevIndex));
    node.setAttribute(QStringLiteral("IP"), FIP);
    node.setAttribute(QStringLiteral("ModelID"), FModelID);
    node.setAttribute(QStringLiteral("DevAddr"), FDevAddr);
    node.setAttribute(QStringLiteral("DSInputAddr"), FDSInputAddr);
    node.setAttribute(QStringLiteral("CDSInputAddr"), FCDSInputAddr);
    node.setAttribute(QStringLiteral("IPInputAddr"), FIPInputAddr);
    node.setAttribute(QStringLiteral("UnifyAddr"), FUnifyAddr);
    node.setAttribute(QStringLiteral("UsedDefGLTrans"), BoolToText(FUsedDefGLTrans));
    node.setAttribute(QStringLiteral("UseDefEventUp"), BoolToText(FUseDefEventUp));
    node.setAttribute(QStringLiteral("IsExtendIM"), BoolToText(FIsExtendIM));
    node.setAttribute(QStringLiteral("ExtendIMCount"), QString::number(FExtendIMCount));
}

// Type, parent and level are not in the node and keep their values. A missing text attribute
// becomes empty, while a missing number or flag raises EConvertError. FUnifyAddr is taken as
// written; SaveToDataSet applies a fixed one later.
void TDeviceItem::LoadFromXMLNode(const QDomElement &node)
{
    // Everything is read before the record changes: a bad attribute leaves
    // the record as it was.
    const int devIndex = XmlInt(node, "DevIndex");
    const bool usedDefGLTrans = XmlFlag(node, "UsedDefGLTrans");
    const bool useDefEventUp = XmlFlag(node, "UseDefEventUp");
    const bool isExtendIM = XmlFlag(node, "IsExtendIM");
    const int extendIMCount = XmlInt(node, "ExtendIMCount");
    FDeviceID = QString::fromLatin1(GetNextRecordKey());
    FDeviceName = node.attribute(QStringLiteral("DeviceName"));
    FDevIndex = devIndex;
    FIP = node.attribute(QStringLiteral("IP"));
    FModelID = node.attribute(QStringLiteral("ModelID"));
    FDevAddr = node.attribute(QStringLiteral("DevAddr"));
    FDSInputAddr = node.attribute(QStringLiteral("DSInputAddr"));
    FCDSInputAddr = node.attribute(QStringLiteral("CDSInputAddr"));
    FIPInputAddr = node.attribute(QStringLiteral("IPInputAddr"));
    FUnifyAddr = node.attribute(QStringLiteral("UnifyAddr"));
    FUsedDefGLTrans = usedDefGLTrans;
    FUseDefEventUp = useDefEventUp;
    FIsExtendIM = isExtendIM;
    FExtendIMCount = extendIMCount;
    FIntIP = IPToIntIP(FIP);
    FEnabled = true;
}

// A three-way merge: an attribute is copied only where edited differs from loaded, so a change
// made to this record in between survives. With FDevIndex 3 in loaded and 4 here, an edited 5
// gives 5, but an edited 3 leaves the 4. True means something was edited, even if this record
// already held the new value.
bool TDeviceItem::TakeEdits(const TDeviceItem &loaded, const TDeviceItem &edited)
{
    bool taken = false;
    auto take = [&](auto member) {
        if (loaded.*member != edited.*member) {
            this->*member = edited.*member;
            taken = true;
        }
    };
    // The attributes SaveToDataSet writes, but the key and the audit columns.
    for (auto m : {&TDeviceItem::FDeviceNo, &TDeviceItem::FDeviceName, &TDeviceItem::FIP,
                   &TDeviceItem::FDevAddr, &TDeviceItem::FModelID, &TDeviceItem::FSoftVersion,
                   &TDeviceItem::FHDVersion, &TDeviceItem::FModelType, &TDeviceItem::FParentID,
                   &TDeviceItem::FIPInputAddr, &TDeviceItem::FInputAddr, &TDeviceItem::FDSInputAddr,
                   &TDeviceItem::FCDSInputAddr, &TDeviceItem::FUnifyAddr, &TDeviceItem::FGroupType})
        take(m);
    for (auto m : {&TDeviceItem::FDevIndex, &TDeviceItem::FParamVer, &TDeviceItem::FDevLevel,
                   &TDeviceItem::FOnline, &TDeviceItem::FExtendIMCount})
        take(m);
    for (auto m : {&TDeviceItem::FEnabled, &TDeviceItem::FUsedDefGLTrans, &TDeviceItem::FUseDefEventUp,
                   &TDeviceItem::FIsExtendIM})
        take(m);
    // Not recomputed from FIP, so the edited record has to bring the number that matches its
    // address.
    take(&TDeviceItem::FIntIP);
    return taken;
}

// A bad index, also a negative one after the cast, makes at() throw before anything is removed.
// Later items move down by one, so a loop taking several should run from the end.
std::unique_ptr<TDeviceItem> TDeviceItemList::Take(int i)
{
    auto item = std::move(FItems.at(size_t(i)));
    FItems.erase(FItems.begin() + i);
    return item;
}

int TDeviceNameList::IndexOf(const QString &key) const
{
    for (size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Key.compare(key, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

TDeviceItem *TDeviceNameList::Find(const QString &key) const
{
    const int i = IndexOf(key);
    return i < 0 ? nullptr : Items(i);
}

// Equal keys are not refused: IndexOf returns the first match, so the later entry stays hidden
// from Find until the earlier one is taken out.
void TDeviceNameList::Add(const QString &key, std::unique_ptr<TDeviceItem> item)
{
    FEntries.push_back({key, std::move(item)});
}

// The key goes with the entry, and an index found before for a later entry is then one too high.
std::unique_ptr<TDeviceItem> TDeviceNameList::Take(int i)
{
    auto item = std::move(FEntries.at(size_t(i)).Item);
    FEntries.erase(FEntries.begin() + i);
    return item;
}
