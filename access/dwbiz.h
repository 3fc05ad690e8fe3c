#pragma once
// Every database operation of access control: controllers, cards and custom
// card types, authorisations of cards on controllers, pending deletes, the
// download state, pass rules with their day rows and holidays, and pass
// records. Values from callers reach the statements only as parameters.
// Operations with a transaction of their own (DeleteCard, DeleteOneCardPass,
// MarkDeviceCardClear, DoAutoPatch) nest inside a caller's transaction as a
// savepoint; every other operation simply joins the caller's transaction.

#include "dwdataparse.h"
#include "dwrecords.h"
#include "dwschema.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TMyADOConnection;
class TMyADODataSet;
class TDbDialect;

using TDataSetPtr = std::unique_ptr<TMyADODataSet>;

class TDW_BizObject {
public:
    explicit TDW_BizObject(TMyADOConnection *conn = nullptr) : FConn(conn) { RegisterDWUniqueRules(); }
    void SetConnection(TMyADOConnection *conn) { FConn = conn; }
    TMyADOConnection &DB() const;  // throws when no connection is set

    // The logged-in operator's UserID (AddOperator of new cards).
    std::function<QString()> OperatorID;
    // The PC address (GetIPSeg without a project row); unset: the program's
    // PC address setting.
    std::function<QString()> SysIP;

    // ---- controllers
    TDRDeviceItem *GenDeviceItem(const TMyADODataSet &devData) const;
    TDRDeviceItem *GetDeviceItem(const QString &deviceID);  // nullptr when none
    TDRDeviceList GetDeviceList();
    TDRDeviceList GetCardDeviceList(const QString &cardNo);
    // The controllers' addresses.
    QSet<QString> GetDeviceIPs();
    QString GetDeviceName(const QString &deviceID);
    QString GetDeviceID(const QString &ip, const QString &devAddr);
    QString GetDeviceIDByAddr(const QString &ip, const QString &devAddr) { return GetDeviceID(ip, devAddr); }
    bool CheckDevExists(const QString &ip, const QString &deviceID);
    bool CheckDevNameExists(const QString &devName, const QString &deviceID);
    bool CheckDevNoExists(const QString &devNo, const QString &deviceID);
    QString IPToDeviceName(const QString &ip);
    void UpdateDevice(const QString &deviceID, const TDRDeviceParam &devParam);
    void UpdateOnline(const QString &deviceID, int online);
    void DeleteDevice(const QString &deviceID);
    // Cards the controller holds by the database's account: its downloaded
    // authorisations and its pending deletes (both are lost with its row).
    int GetDeviceHeldCardCount(const QString &deviceID);
    QString GetIPSeg();

    // ---- cards and card types
    // Every card entry point (the two below, AddUserCard, AddControlCard)
    // refuses, with the error "Invalid card No.!" or "Invalid room No.!", a
    // card number that does not fit the controller's three bytes
    // (0..16777215) and a user card's room number whose card value (its last
    // four characters) is not hexadecimal: such a card could never be sent.
    static void CheckCardNoForDevice(const QString &cardNo);
    static void CheckRoomNoForDevice(const QString &roomNo);
    // What the card console takes, for it and for the card files: the
    // refusal's text, empty when the value passes. A card number of eight
    // digits up to 16777215; a room number whose last four characters are
    // digits up to 7999 (a card value below the control cards' codes); a
    // control card's six '0'/'1' rules, one of them at least set.
    static constexpr int kCardNoLength = 8;
    [[nodiscard]] static QString CardNoProblem(const QString &cardNo);
    [[nodiscard]] static QString RoomNoProblem(const QString &roomNo);
    [[nodiscard]] static QString PassRuleStrProblem(const QString &passRuleStr);
    bool NewUserCard(const QString &cardNo, const QString &cardPerson, const QString &remark,
                     const QString &roomNo);
    bool NewControlCard(const QString &cardNo, const QString &cardPerson, const QString &remark,
                        const QString &passRuleStr);
    bool CheckCardNoExists(const QString &cardNo, const QString &cardID);
    QString GetCardID(const QString &cardNo);
    TDataSetPtr GetCardNos();
    QStringList GetCardNosList();
    QByteArray GetCardRoomNo(const QString &cardNo);
    void DeleteCard(const QString &cardNo);
    void DeleteCard2(const QString &cardNo);
    TDataSetPtr GetCusCardType();
    bool CheckCusCardTypeNoExists(const QString &typeNo, const QString &typeID);
    bool CheckCusCardTypeNameExists(const QString &typeName, const QString &typeID);
    bool CheckCusCardTypeUse(const QString &typeID);

    // ---- authorisations
    bool AddCardDevice(const QString &cardNo, const QString &deviceID);
    void AddUserCard(const QString &deviceID, const QString &cardNo, const QString &roomNo, bool downloaded);
    void AddControlCard(const QString &deviceID, const QString &cardNo, const QString &groupNo,
                        bool downloaded);
    bool CheckCardNoOnDevice(const QString &cardNo, const QString &deviceID);
    QStringList CheckCardListOnDevice(const QString &deviceID, const QStringList &cardList, bool useNames);
    void DeleteOneCardPass(const QString &cardNo, const QString &deviceID);
    // The controllers the card is authorised for are counted again before
    // the open transaction commits (at once outside one): for a writer of
    // the card's authorisations of its own; called before it deletes them.
    void NoteCardDevicesChanged(const QString &cardNo);
    TDataSetPtr GetCardDevice(const QString &cardNo);
    TDataSetPtr GetDeviceCard(const QString &deviceID);
    TDataSetPtr GetDeviceCard2(const QString &deviceID);
    TDataSetPtr GetDeviceCard3(const QString &deviceID);
    QStringList GetDeviceCardNoList(const QString &deviceID);
    TDataSetPtr GetDeviceUnDownloadCard(const QString &deviceID);

    // ---- pending deletes and download state
    TDataSetPtr GetDeletedCard(const QString &cardNo);
    TDataSetPtr GetDeviceDeleteCard(const QString &deviceID);
    void DelDeleteCard(const QString &cardNo, const QString &deviceID);
    void ClearDeleteCard(const QString &deviceID);
    void UpdateDeletedCard();
    void UpdateCardDownLoad(const QString &cardNo, const QString &deviceID);
    // The same for many cards of one controller, and the pending deletes of
    // many, in set-based statements (one transaction).
    void MarkCardsDownloaded(const QString &deviceID, const QStringList &cardNos);
    void DropDeleteCards(const QString &deviceID, const QStringList &cardNos);
    // These write only the rows whose download state changes, and give the
    // CardID of each card row they changed (a window that shows cards reads
    // those again).
    QStringList UpdateCardDownLoadState(const QString &deviceIDOrAll);
    QStringList UpdateDeviceCardDownLoadState(const QString &deviceID);
    void MarkDeviceCardClear(const QString &deviceID);

    // ---- pass rules
    // Its StartDate and EndDate refuse a year outside 2000..2099 (the
    // controller's year byte).
    TDataSetPtr GetPassRule();
    TDataSetPtr GetPassRuleDetails();
    QStringList GetPassRuleList();
    TDataSetPtr GetHolidays(int ruleIndex);
    // The start-up patch: pass records, the unique values' indexes, the
    // default pass rules. The values that rows repeat, which keep their
    // index from being made, come back as the operator's text (empty
    // when none).
    QString DoAutoPatch();
    // The patch of the pass records that both programs storing pushed
    // events run at their start (PatchDWPassRecords).
    void PatchPassRecords();

    // ---- pass records
    TDataSetPtr SaveEvent(const QString &deviceID, const TDRPassEventList &eventList, bool returnAdded);
    // One pushed event: the controller of ip and devAddr, then the row in
    // one statement that skips an event already stored (device, card, pass
    // time and passed make an event; concurrent programs store it once).
    enum class TStoreResult { Stored, AlreadyStored, NoController };
    TStoreResult StorePassEvent(const QString &ip, const QString &devAddr, const QString &cardNo,
                                const QString &roomNo, const QDateTime &passTime, bool passed);
    // Many pushed events at once (one statement per hundred), with the
    // result of each as StorePassEvent gives it: the event pump's tick stores
    // its events with one round trip instead of one each. Throws when the
    // statement fails (the caller then stores them one by one).
    struct TPassEvent {
        QString IP, DevAddr, CardNo, RoomNo;
        QDateTime PassTime;
        bool Passed = false;
    };
    std::vector<TStoreResult> StorePassEvents(const std::vector<TPassEvent> &events);
    // True when a row was stored.
    bool SaveOneEvent(const QString &ip, const QString &devAddr, const QString &cardNo, const QString &roomNo,
                      const QDateTime &passTime, bool passed);
    void DeleteEvent(const QString &passID);
    TDataSetPtr GetDeviceEvents(const QString &deviceID);

private:
    TMyADOConnection *FConn;
    QString Operator() const;
    void InsertCardRow(const QString &cardNo, const QString &cardType, const QString &roomNo,
                       const QString &passRuleStr, const QString &cardPerson, const QString &remark,
                       bool downloaded);
    void RegisterFoundCard(const QString &deviceID, const QString &cardNo, bool isUser, const QString &roomNo,
                           const QString &passRuleStr, bool downloaded);
    // False when the event is stored already.
    bool InsertPassRecord(const QString &passID, const QString &deviceID, const QString &cardNo,
                          const QString &roomNo, const QDateTime &passTime, bool passed);
};

// The program's one business object.
TDW_BizObject &DW_BizObject();

// The stored procedures of access control, as data-layer functions.
// After either of the first two, the database-side counters of the
// controllers (RefreshDWDeviceCounters) and the Downloaded flag of their
// cards agree with the rows. Every writer of this object keeps the
// counters itself; these remain for the flags. Only rows whose values change are
// written; the result is the CardID of every card row written.
QStringList PR_DW_UpdateCardDownload(TMyADOConnection &conn, const QString &deviceIDOrAll);
QStringList PR_DW_UpdateDeviceCardDownload(TMyADOConnection &conn, const QString &deviceID);
// Drops pending deletes that can no longer apply: those of controllers that
// are gone, and those superseded by a downloaded authorisation of the same
// card on the same controller (deleting would remove the valid card).
void PR_DW_UpdateDeletedCard(TMyADOConnection &conn);
