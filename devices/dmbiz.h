#pragma once
// TDM_BizObject: every database operation of the device model — project,
// devices and their lists, counts and input checks, models and icons,
// stored parameter values, the call-table queries, the start-up schema
// patch and the custom model names. Values reach statements only as bound
// parameters. Writing operations run in a transaction of their own (a
// savepoint inside a caller's); database errors pass to the caller.

#include "deviceitem.h"
#include "deviceparam.h"
#include "dmschema.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <vector>

class TMyADOConnection;
class TMyADODataSet;

using TDMDataSetPtr = std::unique_ptr<TMyADODataSet>;

class TDM_BizObject {
public:
    explicit TDM_BizObject(TMyADOConnection *conn = nullptr) : FConn(conn) { RegisterDMUniqueRules(); }
    void SetConnection(TMyADOConnection *conn) { FConn = conn; }
    TMyADOConnection &DB() const;  // throws when no connection is set
    // The parameter tables the value texts come from (the process-wide
    // manager unless set).
    void SetParamTables(TDeviceParamTableManager *tables) { FParamTables = tables; }
    TDeviceParamTableManager &ParamTables() const;

    // ---- project
    // Creates and stores the default project when the table is empty.
    TProjectInfo GetProjectInfo();
    // The project record as stored; none when the table has no row (where
    // GetProjectInfo stores the default one).
    std::optional<TProjectInfo> FindProjectInfo();
    void SaveProjectInfo(const TProjectInfo &info);

    // ---- devices
    // Insert or update by FDeviceID. Saving a device disabled also disables
    // everything below it (members and their extended monitors).
    void SaveOneDevItem(TDeviceItem &item);
    void SaveDeviceList(const TDeviceNameList &list);
    // Saves only what was edited: the attributes in which edited differs
    // from loaded (the record as read before the edit) go into the row as
    // stored now, so a change another window made meanwhile to any other
    // column stays. Nothing is written when nothing differs; a row that is
    // gone raises.
    void SaveDevItemChanges(const TDeviceItem &loaded, const TDeviceItem &edited);
    // The node window's save of the top devices it changed: each row only
    // while it is as that window read it (Version, its row version then;
    // a node that was not Stored then, only while no device has its key
    // or its address at the top level). When any row changed meanwhile,
    // nothing is written and the result is the addresses of those rows;
    // otherwise every row is saved (SaveOneDevItem) in one transaction,
    // and each comes back Stored with its new Version.
    struct TTopDeviceWrite {
        TDeviceItem Item;
        QVariant Version;
        bool Stored = false;
    };
    QStringList SaveTopDeviceChanges(std::vector<TTopDeviceWrite> &rows);
    void DeleteDevice(const QString &deviceID);
    void DeleteSubDevice(const QString &deviceID);
    // The members and their extended monitors take the new IP.
    void ChangeSubIP(const QString &deviceID, const QString &ip);
    void ClearAll();
    void SetDeviceOnline(const QString &deviceID, int online);

    // ---- lookups (nullptr when none)
    std::unique_ptr<TDeviceItem> GetDeviceByID(const QString &deviceID);
    std::unique_ptr<TDeviceItem> GetDeviceByAddr(const QString &ip, const ByteString &unifyAddr);
    std::unique_ptr<TDeviceItem> GetDeviceByDevAddr(const QString &ip, const QString &devAddr);
    std::unique_ptr<TDeviceItem> GetDeviceByInput(const QString &input);
    std::unique_ptr<TDeviceItem> GetIPC(const QString &ip);
    // An unsaved record for a device not looked up in the database.
    std::unique_ptr<TDeviceItem> GetTmpDevice(const QString &ip, const ByteString &unifyAddr) const;

    // ---- device lists (name lists keyed by IP or DevAddr as noted)
    TDeviceNameList LoadAllDev();  // key IP
    // Every enabled device and every top device, enabled or not, in
    // LoadAllDev's order: what the console's lists are made of.
    TDeviceItemList LoadAllDevAndTops();
    // key IP; versions, when given, receives each row's version by DeviceID
    TDeviceNameList LoadTopDeviceToList(bool loadAll, QHash<QString, QVariant> *versions = nullptr);
    TDeviceNameList LoadTopHotDeviceToList();  // key IP; the IP controllers
    TDeviceNameList LoadGLandPC();             // key IP
    TDeviceItemList LoadGLandPCList();
    TDeviceNameList LoadCamera();  // key IP
    TDeviceItemList GetCallableDevice();
    TDeviceItemList LoadCommonCallDevice();
    TDeviceNameList LoadAllDSs(const QString &filter);                  // key IP
    TDeviceNameList LoadIMs(const QString &ip, const QString &filter);  // key IP
    TDeviceNameList LoadSubDevices(const QString &groupType, const QString &parentID,
                                   bool loadAll);              // key DevAddr
    TDeviceNameList LoadSubDevices2(const QString &parentID);  // key DevAddr
    TDeviceNameList LoadSubDevices3(const QString &ip);        // key DevAddr
    TDeviceItemList LoadSubIMs(const QString &deviceID);
    TDeviceItemList LoadIPCSubIMs(const QString &deviceID);
    // The same for every parent at once (one statement each, for a whole
    // tree): the enabled members of every enabled top device, by parent and
    // then in LoadSubDevices' order, without FParentName (the caller holds
    // the parents); every extended monitor, by its monitor and then in
    // LoadSubIMs' order.
    TDeviceItemList LoadAllSubDevices();
    TDeviceItemList LoadAllExtendIMs();
    // One top device's in one statement, however many there are: its
    // enabled members (when it is enabled itself), in LoadSubDevices'
    // order, and the extended monitors below its members, enabled or not,
    // in LoadSubIMs' order below each; without FParentName. The two kinds
    // come mixed: a member's parent is the top device.
    TDeviceItemList LoadTopDeviceMembers(const QString &topID);

    // ---- data sets (the caller owns them)
    TDMDataSetPtr GetSubDeviceData(const QString &groupType, const QString &parentID, bool loadAll);
    TDMDataSetPtr GetSubDeviceData2(const QString &groupType, const QString &parentID, bool loadAll);
    TDMDataSetPtr GetSubIMData(const QString &deviceID);

    // ---- counts
    int GetSubDevCount(const QString &deviceID);
    int GetDSCount();
    int GetGLCount();
    int GetIMCount();
    int GetPCCount();
    int GetIPCCount();
    int GetOtherCount();

    // ---- input and address checks: the refusal's text, empty when the
    // input passes. The window that asked shows it (AbortIfRefused); this
    // layer shows no box.
    [[nodiscard]] static QString CheckInputStr(const QString &input);
    // deviceID "Root" stands for the project's default guard-unit input.
    [[nodiscard]] QString CheckCDSInput(const QString &deviceID, const QString &input);
    [[nodiscard]] QString CheckDSInput(const QString &parentID, const QString &deviceID,
                                       const QString &input);
    [[nodiscard]] QString CheckIPInputStr(const QString &deviceID, const QString &input);
    [[nodiscard]] static QString CheckIMAddress(const QString &address);
    bool CheckIMAddrExist(const QString &ipcDeviceID, const QString &devAddr);
    bool CheckExtendIMAddrExist(const QString &ipcDeviceID, const QString &imDeviceID,
                                const QString &devAddr);

    // ---- parameter definitions
    // Replaces the manager's tables by those of the database.
    void LoadParamDefineTable();
    TDMDataSetPtr LoadParamDefine();

    // ---- models and icons
    TDMDataSetPtr LoadTopModel(TSystemType sysType);
    TDMDataSetPtr LoadSubModel(const QString &modelID, const QString &groupType);
    QString GetModelDevType(const QString &modelID);
    QString GetModelIDByName(const QString &modelName, int level);
    bool CheckModelNameExist(const QString &modelName, const QString &modelID);
    bool CheckModelNoExist(const QString &modelNo, const QString &modelID);
    bool CheckModelUse(const QString &modelID);
    bool CheckParamTableUse(const QString &tableID);
    TDMDataSetPtr LoadDeviceIcons();
    bool CheckIconNameExist(const QString &iconName, const QString &iconID);
    bool CheckIconNoExist(const QString &iconNo, const QString &iconID);
    bool CheckIconUse(const QString &iconID);

    // ---- stored parameter values
    // "Char" gives the text, "Int" its integer, other types the bytes.
    QVariant GetDeviceParamValueByIndex(const QString &deviceID, int paramIndex,
                                        const QVariant &defaultValue);
    QVariant GetDeviceParamValue(const QString &deviceID, const QString &paramNo,
                                 const QVariant &defaultValue);
    // The text of parameter lists ("2 - On" for an integer with a text).
    QVariant GetDeviceParamDispValueByIndex(const QString &deviceID, int paramIndex,
                                            const QVariant &defaultValue);
    QVariant GetDeviceParamDispValue(const QString &deviceID, const QString &paramNo,
                                     const QVariant &defaultValue);
    bool GetDeviceParamValueExist(const QString &deviceID, int paramIndex);
    // Nothing happens when the device's table has no such parameter.
    void SetDeviceParamValueByIndex(const TDeviceItem &device, int paramIndex, const QVariant &value);

    // ---- call tables
    // UnifyAddr, GType, DSInput, IsExtendIM, EIMCount.
    TDMDataSetPtr LoadLocalCallTable(const QString &ip);
    // IP, IPInputAddr, DeviceName, ModelID, ModelName.
    TDMDataSetPtr LoadIPCallTable();
    // DM_BtnCallTable rows with DeviceID2, DeviceName, DevAddr2, ModelID, ModelName.
    TDMDataSetPtr LoadButtonCallTable(const QString &deviceID);
    // Both IP and address given: insert or update; otherwise delete the row.
    void UpdateButtonCall(const QString &deviceID, int btnIndex, const QString &ip, const QString &unifyAddr);
    bool CheckButtonDeviceUsed(const QString &deviceID, int btnIndex, const QString &ip,
                               const QString &unifyAddr);

    // ---- schema patch and custom model names
    // The values that rows repeat, which keep their unique index from
    // being made, come back as the operator's text (empty when none).
    QString DoAutoPatch();
    // Name=Value lines; a missing file leaves the list empty.
    void LoadCusModeList(const QString &fileName);
    void SetCusModeList(const QStringList &lines) { FCusModelList = lines; }
    const QStringList &CusModeList() const { return FCusModelList; }
    // The value of the first line whose name equals model without case, else model.
    QString GetCusModelName(const QString &model) const;

private:
    TMyADOConnection *FConn;
    TDeviceParamTableManager *FParamTables = nullptr;
    QStringList FCusModelList;
};

// The process-wide business object.
TDM_BizObject &DM_BizObject();
