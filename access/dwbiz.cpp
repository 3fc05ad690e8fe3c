/*
 * Holds the SQL behind the access-control tables: controllers, cards, authorisations, pending
 * deletes, pass rules and pass events. TDW_BizObject gets its connection from DB(), so one must be
 * set before the first query. A card starts in DW_Card, AddCardDevice copies it to DW_CardPass as
 * not yet downloaded, and the download methods mark it there. Removing an authorisation moves a
 * downloaded row to DW_DeleteCard, where it waits until the controller has dropped the card.
 * Changes to authorisations and stored events are followed by DWDeviceCardsChanged or
 * DWDeviceEventsChanged, which keep the controller's counters in step.
 */
#include "dwbiz.h"

#include "dwcounters.h"
#include "dwschema.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dbunique.h"
#include "dbstrings.h"
#include "dwstrings.h"
#include "placeholders.h"
#include "utils.h"

#include "sysipconfig.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QTime>

namespace {

// An empty text is stored as NULL.
QVariant Txt(const QString &s)
{
    return s.isEmpty() ? QVariant() : QVariant(s);
}

// Flags are bound as the integers 1 and 0, the same values the SQL texts here compare with, as in
// "Downloaded = 1".
QVariant Flag(bool b)
{
    return QVariant(b ? 1 : 0);
}

// A null value reads as the default; a missing field throws.
QString TextOrUnknown(const TMyADODataSet &ds, const QString &name)
{
    const TField *f = ds.FieldByName(name);
    return f->IsNull() ? DWText_Unknown() : f->AsString();
}

// A null count reads as -1, so that it stays distinct from a real count of 0.
int IntOrMinus1(const TMyADODataSet &ds, const QString &name)
{
    const TField *f = ds.FieldByName(name);
    return f->IsNull() ? -1 : int(f->AsInteger());
}

int IntOrZero(const TMyADODataSet &ds, const QString &name)
{
    const TField *f = ds.FieldByName(name);
    return f->IsNull() ? 0 : int(f->AsInteger());
}

// Null reads as false, so a row whose flag was never written counts as not set. A missing field
// still throws.
bool BoolOrFalse(const TMyADODataSet &ds, const QString &name)
{
    const TField *f = ds.FieldByName(name);
    return !f->IsNull() && f->AsBoolean();
}

// The card value column list shared by the authorisation tables.
const char *kRuleCols = "PassRule1, PassRule2, PassRule3, PassRule4, PassRule5, PassRule6";

// Gives six flags in the order of kRuleCols, with positions counted from 1. Callers append them to
// their parameters at the place where kRuleCols stands in the column list; moving one without the
// other would bind values to the wrong columns.
QVariantList RuleFlags(const QString &passRuleStr)
{
    QVariantList v;
    const QByteArray s = passRuleStr.toLatin1();
    for (int i = 1; i <= 6; ++i)
        v << Flag(PassRuleChar(s, i));
    return v;
}

// Placeholders(3) gives "?,?,?". For 0 the text is empty and "IN ()" would be left, which
// PostgreSQL refuses, so callers that build an IN list handle an empty list before they come here.
QString Placeholders(int n)
{
    QStringList p;
    for (int i = 0; i < n; ++i)
        p << QStringLiteral("?");
    return p.join(QLatin1Char(','));
}

}  // namespace

// The return dereferences FConn, so this relies on DatabaseError throwing and not coming back.
TMyADOConnection &TDW_BizObject::DB() const
{
    if (!FConn)
        DatabaseError(QStringLiteral("The access-control database work has no connection"));
    return *FConn;
}

// OperatorID is an optional callback. Without it the name is empty, and InsertCardRow then stores
// NULL as the operator through Txt.
QString TDW_BizObject::Operator() const
{
    return OperatorID ? OperatorID() : QString();
}

// The one shared instance, built on the first call. Its connection and callbacks are therefore
// common to everyone who uses it.
TDW_BizObject &DW_BizObject()
{
    static TDW_BizObject biz;
    return biz;
}

// ---- controllers -------------------------------------------------------------

TDRDeviceItem *TDW_BizObject::GenDeviceItem(const TMyADODataSet &d) const
{
    // The item is created here and not kept by this object: GetDeviceItem hands it to its caller,
    // the list methods put it in the list they return.
    auto *item = new TDRDeviceItem;
    item->FDeviceID = d.FieldText("DeviceID");
    item->FDeviceName = d.FieldText("DeviceName");
    item->FDevAddress = d.FieldText("DevAddr").toLatin1();
    item->FDevType = d.FieldText("DevType");
    item->FIP = d.FieldText("IP");
    // Only the low 32 bits are kept, so an address stored as a negative signed number comes back
    // as the right unsigned one: -1 becomes 4294967295.
    item->FIntIP = uint32_t(quint64(d.FieldByName("IntIP")->AsInteger()) & 0xFFFFFFFFu);
    item->FMakeDate = TextOrUnknown(d, "MakeDate");
    item->FSoftVersion = TextOrUnknown(d, "SoftVersion");
    item->FHDVersion = TextOrUnknown(d, "HDVersion");
    item->FModel = TextOrUnknown(d, "Model");
    item->FRemark = TextOrUnknown(d, "Remark");
    item->FPublicEntrance = BoolOrFalse(d, "PublicEntrance");
    // This count falls back to 0 on null, while the counts below fall back to -1.
    item->FEventCount_UpLoaded = IntOrZero(d, "EventCount_UpLoaded");
    item->FEventCount_UnUpLoaded = IntOrMinus1(d, "EventCount_UnUpLoaded");
    item->FCardCount_Optimized = IntOrMinus1(d, "CardCount_Optimized");
    item->FCardCount_UnSorted = IntOrMinus1(d, "CardCount_UnSorted");
    item->FCardCount_AddFromDS = IntOrMinus1(d, "CardCount_AddFromDS");
    item->FCardCount_Total = IntOrMinus1(d, "CardCount_Total");
    item->FCardCount_Valid = IntOrMinus1(d, "CardCount_Valid");
    item->FCardCount_SP = IntOrMinus1(d, "CardCount_SP");
    item->FCardCount_Black = IntOrMinus1(d, "CardCount_Black");
    item->FCardCount_CPDownloaded = IntOrMinus1(d, "CardCount_CPDownloaded");
    item->FCardCount_CPUnDownloaded = IntOrMinus1(d, "CardCount_CPUnDownloaded");
    item->FCardCount_CPTotal = IntOrMinus1(d, "CardCount_CPTotal");
    item->FLockDelay = IntOrMinus1(d, "LockDelay");
    item->FDeviceTimeDelay = IntOrMinus1(d, "DeviceTimeDelay");
    item->FPassRuleStr = d.FieldText("PassRuleStr").toLatin1();
    item->FPassword = d.FieldText("Password").toLatin1();
    item->FOpenPass1 = d.FieldText("OpenPass1").toLatin1();
    item->FOpenPass2 = d.FieldText("OpenPass2").toLatin1();
    item->FUpStatu = BoolOrFalse(d, "UpStatu");
    item->FOnlineStatu = IntOrZero(d, "Online");
    return item;
}

// Returns nullptr when no controller has this ID, so callers must test the result before they use
// it.
TDRDeviceItem *TDW_BizObject::GetDeviceItem(const QString &deviceID)
{
    auto ds = DB().OpenSQL("SELECT * FROM DW_Device WHERE DeviceID = ?", {deviceID});
    if (ds->IsEmpty())
        return nullptr;
    return GenDeviceItem(*ds);
}

TDRDeviceList TDW_BizObject::GetDeviceList()
{
    TDRDeviceList list;
    auto ds = DB().OpenSQL("SELECT * FROM DW_Device ORDER BY IntIP, DevAddr");
    for (ds->First(); !ds->Eof(); ds->Next())
        list.append(GenDeviceItem(*ds));
    return list;
}

// The controllers come from an IN subquery and not from a join, so each one appears once even if
// the card had several authorisation rows on it.
TDRDeviceList TDW_BizObject::GetCardDeviceList(const QString &cardNo)
{
    TDRDeviceList list;
    auto ds = DB().OpenSQL("SELECT * FROM DW_Device WHERE DeviceID IN "
                           "(SELECT DeviceID FROM DW_CardPass WHERE CardNo = ?) ORDER BY IntIP, DevAddr",
                           {cardNo});
    for (ds->First(); !ds->Eof(); ds->Next())
        list.append(GenDeviceItem(*ds));
    return list;
}

QSet<QString> TDW_BizObject::GetDeviceIPs()
{
    QSet<QString> ips;
    auto ds = DB().OpenSQL("SELECT DISTINCT IP FROM DW_Device WHERE IP IS NOT NULL");
    // Addresses are trimmed after the query, so values that differ only in surrounding blanks,
    // which DISTINCT keeps apart, fall together in the set.
    for (ds->First(); !ds->Eof(); ds->Next())
        ips.insert(ds->FieldByName("IP")->AsString().trimmed());
    return ips;
}

QString TDW_BizObject::GetDeviceName(const QString &deviceID)
{
    return DB()
        .SQLValue("SELECT DeviceName FROM DW_Device WHERE DeviceID = ?", QString(), {deviceID})
        .toString();
}

// An empty result means that no controller is registered at this address. StorePassEvent and
// StorePassEvents use that to tell an unknown sender from a repeated event.
QString TDW_BizObject::GetDeviceID(const QString &ip, const QString &devAddr)
{
    return DB()
        .SQLValue("SELECT DeviceID FROM DW_Device WHERE IP = ? AND DevAddr = ?", QString(), {ip, devAddr})
        .toString();
}

// deviceID names the controller being edited: its own row is left out, so that saving it with an
// unchanged IP is no conflict. The two checks below work the same way.
bool TDW_BizObject::CheckDevExists(const QString &ip, const QString &deviceID)
{
    return DB().SQLExist("SELECT 1 FROM DW_Device WHERE IP = ? AND DeviceID <> ?", {ip, deviceID});
}

// Both sides are lowered, so names that differ only in case count as the same.
bool TDW_BizObject::CheckDevNameExists(const QString &devName, const QString &deviceID)
{
    return DB().SQLExist("SELECT 1 FROM DW_Device WHERE lower(DeviceName) = lower(?) AND DeviceID <> ?",
                         {devName, deviceID});
}

bool TDW_BizObject::CheckDevNoExists(const QString &devNo, const QString &deviceID)
{
    return DB().SQLExist("SELECT 1 FROM DW_Device WHERE lower(DeviceNo) = lower(?) AND DeviceID <> ?",
                         {devNo, deviceID});
}

// Proposes a name from the last part of the IP, padded to three digits: 7 gives "007", and if that
// is taken "007-1", "007-2" and so on up to "007-10". When all eleven are taken the plain base
// comes back, so the result is a proposal and no guarantee of a free name.
QString TDW_BizObject::IPToDeviceName(const QString &ip)
{
    const int last = GetIPLastOctet(ip);
    const QString base = QString::number(last).rightJustified(3, QLatin1Char('0'));
    auto taken = [&](const QString &name) {
        return DB().SQLExist("SELECT 1 FROM DW_Device WHERE DeviceName = ?", {name});
    };
    if (!taken(base))
        return base;
    for (int i = 1; i <= 10; ++i) {
        const QString name = base + QLatin1Char('-') + QString::number(i);
        if (!taken(name))
            return name;
    }
    return base;
}

void TDW_BizObject::UpdateDevice(const QString &deviceID, const TDRDeviceParam &p)
{
    // The unsorted count is not reported but derived: with 1200 cards in total and 1000 of them
    // sorted, 200 is stored. The same statement sets Online to 1. The values are bound by
    // position, sixteen columns and then the ID, so a new column needs its value at the same place
    // in the list.
    DB().ExecSQL(
        "UPDATE DW_Device SET Password = ?, OpenPass1 = ?, OpenPass2 = ?, LockDelay = ?, UpStatu = ?, "
        "HDVersion = ?, SoftVersion = ?, CardCount_Optimized = ?, CardCount_UnSorted = ?, "
        "CardCount_AddFromDS = ?, CardCount_SP = ?, CardCount_Black = ?, CardCount_Total = ?, "
        "CardCount_Valid = ?, PassRuleStr = ?, EventCount_UnUpLoaded = ?, Online = 1 WHERE DeviceID = ?",
        {Txt(QString::fromLatin1(p.Password)), Txt(QString::fromLatin1(p.OpenPass1)),
         Txt(QString::fromLatin1(p.OpenPass2)), p.OpenDelay, Flag(p.UpStatu), Txt(p.HDVer), Txt(p.SoftVer),
         p.CardCount_Sorted, p.CardCount_Total - p.CardCount_Sorted, p.CardCount_AddFromDS, p.CardCount_SP,
         p.CardCount_Black, p.CardCount_Total, p.CardCount_Valid, Txt(p.PassRuleStr), p.EventCount,
         deviceID});
}

void TDW_BizObject::UpdateOnline(const QString &deviceID, int online)
{
    DB().ExecSQL("UPDATE DW_Device SET Online = ? WHERE DeviceID = ?", {online, deviceID});
}

// Removes the controller together with its authorisations, events and pending deletes. The cards
// themselves stay in DW_Card, since they may be authorised elsewhere.
void TDW_BizObject::DeleteDevice(const QString &deviceID)
{
    TMyADOConnection &db = DB();
    db.ExecSQL("DELETE FROM DW_Device WHERE DeviceID = ?", {deviceID});
    db.ExecSQL("DELETE FROM DW_CardPass WHERE DeviceID = ?", {deviceID});
    db.ExecSQL("DELETE FROM DW_PassRecord WHERE DeviceID = ?", {deviceID});
    db.ExecSQL("DELETE FROM DW_DeleteCard WHERE DeviceID = ?", {deviceID});
}

// Counts what the controller still has in its memory: cards downloaded to it plus cards removed
// here that it has not been told to drop yet. With 40 downloaded and 3 pending the result is 43;
// authorisations not yet downloaded are left out.
int TDW_BizObject::GetDeviceHeldCardCount(const QString &deviceID)
{
    TMyADOConnection &db = DB();
    const int downloaded =
        db.SQLValue("SELECT COUNT(*) FROM DW_CardPass WHERE DeviceID = ? AND Downloaded = ?", 0,
                    {deviceID, Flag(true)})
            .toInt();
    const int pending =
        db.SQLValue("SELECT COUNT(*) FROM DW_DeleteCard WHERE DeviceID = ?", 0, {deviceID}).toInt();
    return downloaded + pending;
}

// Returns the network part of an address with its closing dot, "a.b.c." for "a.b.c.d". The
// project's address is preferred, and this computer's address is used when the project table is
// absent or has no row.
QString TDW_BizObject::GetIPSeg()
{
    TMyADOConnection &db = DB();
    // The table is looked for first, because the query would fail in a database that does not have
    // it.
    if (db.TableExists("DM_Project")) {
        auto ds = db.OpenSQL("SELECT IP FROM DM_Project");
        if (!ds->IsEmpty()) {
            const QString ip = ds->FieldText("IP");
            // Without a dot in the text lastIndexOf gives -1, so left(0) returns an empty prefix.
            return ip.left(ip.lastIndexOf(QLatin1Char('.')) + 1);
        }
    }
    // The member SysIP is an optional callback that takes the place of the global function. The
    // leading :: is needed, since the member hides the global name here.
    const QString sys = SysIP ? SysIP() : ::SysIP();
    return QString::fromLatin1(GetIPPrefix(sys)) + QLatin1Char('.');
}

// ---- cards ---------------------------------------------------------------------

void TDW_BizObject::InsertCardRow(const QString &cardNo, const QString &cardType, const QString &roomNo,
                                  const QString &passRuleStr, const QString &cardPerson,
                                  const QString &remark, bool downloaded)
{
    // Just the exact word "User" makes a user card; another type gets the control card text in
    // CardType2.
    const bool user = cardType == QLatin1String("User");
    TMyADOConnection &db = DB();
    // The order of these values follows the column list of the INSERT below: eight here, six rule
    // flags and three closing values make 17, and the number of placeholders is taken from the
    // finished list.
    QVariantList params{QString::fromLatin1(GetNextRecordKey()),
                        cardNo,
                        cardType,
                        user ? DWText_UserCard() : DWText_ControlCard(),
                        Txt(roomNo),
                        Txt(cardPerson),
                        Txt(remark),
                        Txt(passRuleStr)};
    // A user card gets its flags from an empty rule string, since its access depends on its room
    // number and not on pass rules.
    params << RuleFlags(user ? QString() : passRuleStr);
    params << Flag(downloaded) << db.Dialect().ToDbValue(db.GetCurrTime()) << Txt(Operator());
    db.ExecSQL(QStringLiteral("INSERT INTO DW_Card (CardID, CardNo, CardType, CardType2, RoomNo, CardPerson, "
                              "Remark, PassRuleStr, %1, Downloaded, AddTime, AddOperator) "
                              "VALUES (%2)")
                   .arg(kRuleCols, Placeholders(int(params.size()))),
               params);
}

// A trial conversion whose result is thrown away: what cannot be sent to a controller must not get
// into the tables. The conversion error is turned into a database error with a text for the user;
// other exceptions pass through unchanged.
void TDW_BizObject::CheckCardNoForDevice(const QString &cardNo)
{
    try {
        DWCardNoToWire(cardNo);
    } catch (const EConvertError &) {
        DatabaseError(DWText_InvalidCardNo());
    }
}

// Follows the path of a real download, room number to card value to wire form, so a failure in
// either step is caught before the card is stored.
void TDW_BizObject::CheckRoomNoForDevice(const QString &roomNo)
{
    try {
        DWCardValueToWire(QString::fromLatin1(RoomNoToCardValue(roomNo.toLatin1())));
    } catch (const EConvertError &) {
        DatabaseError(DWText_InvalidRoomNo());
    }
}

namespace {
// Accepts just the characters 0 to 9; QChar::isDigit would also let digits of other scripts
// through. An empty text gives true, so callers must check the length themselves.
bool AllDigits(const QString &text)
{
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}
}  // namespace

// Returns the message to show, or an empty text when the number is good. Unlike
// CheckCardNoForDevice it does not throw, which suits checking input as it is typed in.
QString TDW_BizObject::CardNoProblem(const QString &cardNo)
{
    if (cardNo.isEmpty())
        return App_DW_Error_InputCardNo;
    // Length and digits are tested before the conversion, so toULongLong sees nothing but a plain
    // number of fixed length.
    if (cardNo.size() != kCardNoLength || !AllDigits(cardNo) || cardNo.toULongLong() > DW_MaxCardNo)
        return APP_DW_Error_InvalideCardNo;
    return {};
}

// Just the last four characters must be a number, from 0000 to 7999; whatever stands before them
// is not looked at. "1208" and "A1208" pass, "18000" fails because its last four give 8000, and
// "120" fails because it is too short.
QString TDW_BizObject::RoomNoProblem(const QString &roomNo)
{
    constexpr int kMaxRoomValue = 7999;
    const QString last = roomNo.right(4);
    if (roomNo.size() < 4 || !AllDigits(last) || last.toInt() > kMaxRoomValue)
        return APP_DW_Error_InvalideRoomNo;
    return {};
}

QString TDW_BizObject::PassRuleStrProblem(const QString &passRuleStr)
{
    // The size test and the count together leave just 0 and 1 as characters: "012000" has the
    // right length, but only five of its characters are counted, so it is refused.
    if (passRuleStr.size() != 6 ||
        passRuleStr.count(QLatin1Char('0')) + passRuleStr.count(QLatin1Char('1')) != 6)
        return APP_DW_Error_InvalidPassRuleStr;
    // "000000" is well formed but would let the card through at no time, so it gets a message of
    // its own.
    if (!passRuleStr.contains(QLatin1Char('1')))
        return APP_DW_Error_MustSelectRule;
    return {};
}

// Creates the card alone, authorised on no controller; AddCardDevice does that afterwards. False
// means that the number is already in use, while a number or room that a controller cannot take
// throws. The checks run first, so nothing is written when one fails.
bool TDW_BizObject::NewUserCard(const QString &cardNo, const QString &cardPerson, const QString &remark,
                                const QString &roomNo)
{
    CheckCardNoForDevice(cardNo);
    CheckRoomNoForDevice(roomNo);
    if (DB().SQLExist("SELECT 1 FROM DW_Card WHERE CardNo = ?", {cardNo}))
        return false;
    InsertCardRow(cardNo, "User", roomNo, QString(), cardPerson, remark, false);
    return true;
}

// Works like NewUserCard, but the card carries pass rules in place of a room number. The rule
// string is stored as given; PassRuleStrProblem is the check for it.
bool TDW_BizObject::NewControlCard(const QString &cardNo, const QString &cardPerson, const QString &remark,
                                   const QString &passRuleStr)
{
    CheckCardNoForDevice(cardNo);
    if (DB().SQLExist("SELECT 1 FROM DW_Card WHERE CardNo = ?", {cardNo}))
        return false;
    InsertCardRow(cardNo, "Control", QString(), passRuleStr, cardPerson, remark, false);
    return true;
}

// cardID is the card being edited, whose own row does not count as a duplicate.
bool TDW_BizObject::CheckCardNoExists(const QString &cardNo, const QString &cardID)
{
    return DB().SQLExist("SELECT 1 FROM DW_Card WHERE CardNo = ? AND CardID <> ?", {cardNo, cardID});
}

QString TDW_BizObject::GetCardID(const QString &cardNo)
{
    return DB().SQLValue("SELECT CardID FROM DW_Card WHERE CardNo = ?", QString(), {cardNo}).toString();
}

TDataSetPtr TDW_BizObject::GetCardNos()
{
    return DB().OpenSQL("SELECT CardNo FROM DW_Card ORDER BY CardNo");
}

QStringList TDW_BizObject::GetCardNosList()
{
    QStringList out;
    auto ds = GetCardNos();
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldText("CardNo");
    return out;
}

// Builds the value a controller stores for the card, from the room number or the pass rules
// depending on the card type. A card that is not in DW_Card gives an empty result.
QByteArray TDW_BizObject::GetCardRoomNo(const QString &cardNo)
{
    auto ds = DB().OpenSQL("SELECT CardType, RoomNo, PassRuleStr FROM DW_Card WHERE CardNo = ?", {cardNo});
    if (ds->IsEmpty())
        return QByteArray();
    return CardValueOf(ds->FieldText("CardType"), ds->FieldText("RoomNo").toLatin1(),
                       ds->FieldText("PassRuleStr").toLatin1());
}

// Opens no transaction of its own, so that it can be part of a larger one; DeleteCard is the form
// that stands alone. Its statements depend on each other's order.
void TDW_BizObject::DeleteCard2(const QString &cardNo)
{
    TMyADOConnection &db = DB();
    // This has to come first: the controllers concerned are found through the card's DW_CardPass
    // rows, which are gone a few lines further down.
    NoteCardDevicesChanged(cardNo);
    // Just downloaded authorisations leave a pending delete, since a controller that never
    // received the card has nothing to drop. The rows must be copied before the next statement
    // deletes them.
    db.ExecSQL(
        QStringLiteral("INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo, CardType, RoomNo, %1, "
                       "PassRuleStr) SELECT DetailID, DeviceID, CardNo, CardType, RoomNo, %1, PassRuleStr "
                       "FROM DW_CardPass WHERE CardNo = ? AND Downloaded = 1")
            .arg(kRuleCols),
        {cardNo});
    db.ExecSQL("DELETE FROM DW_CardPass WHERE CardNo = ?", {cardNo});
    db.ExecSQL("DELETE FROM DW_Card WHERE CardNo = ?", {cardNo});
}

void TDW_BizObject::DeleteCard(const QString &cardNo)
{
    TDbTransaction trans(DB());
    DeleteCard2(cardNo);
    trans.Commit();
}

TDataSetPtr TDW_BizObject::GetCusCardType()
{
    return DB().OpenSQL("SELECT TypeID, TypeNo, TypeName FROM DW_CardType ORDER BY TypeNo");
}

bool TDW_BizObject::CheckCusCardTypeNoExists(const QString &typeNo, const QString &typeID)
{
    return DB().SQLExist("SELECT 1 FROM DW_CardType WHERE lower(TypeNo) = lower(?) AND TypeID <> ?",
                         {typeNo, typeID});
}

bool TDW_BizObject::CheckCusCardTypeNameExists(const QString &typeName, const QString &typeID)
{
    return DB().SQLExist("SELECT 1 FROM DW_CardType WHERE lower(TypeName) = lower(?) AND TypeID <> ?",
                         {typeName, typeID});
}

// Tells whether a card still refers to the type, which matters before the type is deleted.
bool TDW_BizObject::CheckCusCardTypeUse(const QString &typeID)
{
    return DB().SQLExist("SELECT 1 FROM DW_Card WHERE CusCardtype = ?", {typeID});
}

// ---- authorisations ------------------------------------------------------------

bool TDW_BizObject::AddCardDevice(const QString &cardNo, const QString &deviceID)
{
    TMyADOConnection &db = DB();
    // A card is authorised at most once on a controller; a second call changes nothing and returns
    // false.
    if (CheckCardNoOnDevice(cardNo, deviceID))
        return false;
    // The new row is copied from DW_Card, so the authorisation starts with the card's current
    // type, room and rules. If the card does not exist, the SELECT yields no row, n is 0 and the
    // result is false. The row starts as not downloaded.
    const int n = db.ExecSQL(
        QStringLiteral("INSERT INTO DW_CardPass (DetailID, CardID, CardNo, DeviceID, CardType, RoomNo, %1, "
                       "PassRuleStr, Downloaded) SELECT ?, CardID, CardNo, ?, CardType, RoomNo, %1, "
                       "PassRuleStr, 0 FROM DW_Card WHERE CardNo = ?")
            .arg(kRuleCols),
        {QString::fromLatin1(GetNextRecordKey()), deviceID, cardNo});
    if (n > 0)
        DWDeviceCardsChanged(db, deviceID);
    return n > 0;
}

// Takes over a card found on a controller and brings the tables in line with it: the card is
// created if its number is new, the authorisation is added or corrected, and a pending delete is
// dropped. A card that exists already keeps its type, room and rules.
void TDW_BizObject::RegisterFoundCard(const QString &deviceID, const QString &cardNo, bool isUser,
                                      const QString &roomNo, const QString &passRuleStr, bool downloaded)
{
    CheckCardNoForDevice(cardNo);
    if (isUser)
        CheckRoomNoForDevice(roomNo);
    TMyADOConnection &db = DB();
    const QString cardType = isUser ? QStringLiteral("User") : QStringLiteral("Control");
    if (!db.SQLExist("SELECT 1 FROM DW_Card WHERE CardNo = ?", {cardNo}))
        InsertCardRow(cardNo, cardType, isUser ? roomNo : QString(), isUser ? QString() : passRuleStr,
                      QString(), QString(), downloaded);
    auto pass = db.OpenSQL("SELECT Downloaded FROM DW_CardPass WHERE CardNo = ? AND DeviceID = ?",
                           {cardNo, deviceID});
    if (!pass->IsEmpty()) {
        // An existing authorisation is changed in one direction only, from downloaded to not
        // downloaded. When the card is reported as downloaded, the row stays as it is.
        if (BoolOrFalse(*pass, "Downloaded") && !downloaded) {
            db.ExecSQL("UPDATE DW_CardPass SET Downloaded = 0 WHERE CardNo = ? AND DeviceID = ?",
                       {cardNo, deviceID});
            // A card counts as downloaded only while all its authorisations are, so one that falls
            // back takes the card's own flag with it.
            db.ExecSQL("UPDATE DW_Card SET Downloaded = 0 WHERE CardNo = ?", {cardNo});
        }
    } else {
        // The key is read back from the table, because InsertCardRow creates it internally and the
        // card may also have been there before.
        const QString cardID = GetCardID(cardNo);
        // Eight values and six rule flags make the 14 columns of the INSERT. Room number and rule
        // string exclude each other: the one that does not fit the card type is stored as NULL.
        QVariantList params{QString::fromLatin1(GetNextRecordKey()),
                            Txt(cardID),
                            cardNo,
                            deviceID,
                            Flag(downloaded),
                            cardType,
                            isUser ? Txt(roomNo) : QVariant(),
                            isUser ? QVariant() : Txt(passRuleStr)};
        params << RuleFlags(isUser ? QString() : passRuleStr);
        db.ExecSQL(QStringLiteral("INSERT INTO DW_CardPass (DetailID, CardID, CardNo, DeviceID, Downloaded, "
                                  "CardType, RoomNo, PassRuleStr, %1) VALUES (%2)")
                       .arg(kRuleCols, Placeholders(int(params.size()))),
                   params);
    }
    // The card is authorised here again, so a delete still waiting for it must go, or it would
    // later be removed from the controller.
    db.ExecSQL("DELETE FROM DW_DeleteCard WHERE CardNo = ? AND DeviceID = ?", {cardNo, deviceID});
    DWDeviceCardsChanged(db, deviceID);
}

void TDW_BizObject::AddUserCard(const QString &deviceID, const QString &cardNo, const QString &roomNo,
                                bool downloaded)
{
    RegisterFoundCard(deviceID, cardNo, true, roomNo, QString(), downloaded);
}

// groupNo is the controller's code for the rules; it is translated to the rule string of the
// tables before the card is registered.
void TDW_BizObject::AddControlCard(const QString &deviceID, const QString &cardNo, const QString &groupNo,
                                   bool downloaded)
{
    RegisterFoundCard(deviceID, cardNo, false, QString(),
                      QString::fromLatin1(CodeToPassRuleStr(groupNo.toLatin1())), downloaded);
}

bool TDW_BizObject::CheckCardNoOnDevice(const QString &cardNo, const QString &deviceID)
{
    return DB().SQLExist("SELECT 1 FROM DW_CardPass WHERE CardNo = ? AND DeviceID = ?", {cardNo, deviceID});
}

// Returns those of the given cards that are already authorised on the controller. With useNames
// the entries are display lines, from which CardLineName takes the part to look for. The result is
// sorted within each slice and not across slices.
QStringList TDW_BizObject::CheckCardListOnDevice(const QString &deviceID, const QStringList &cardList,
                                                 bool useNames)
{
    QStringList out;
    if (cardList.isEmpty())
        return out;
    QStringList numbers;
    for (const QString &line : cardList)
        numbers << (useNames ? CardLineName(line) : line);
    // Engines cap the number of bound values per statement; long lists are
    // asked in slices.
    constexpr int kSlice = 900;
    // 2000 numbers are asked as 900, 900 and 200. Each statement binds one value more than its
    // slice has, for the controller.
    for (int at = 0; at < numbers.size(); at += kSlice) {
        const QStringList part = numbers.mid(at, kSlice);
        QVariantList params{deviceID};
        for (const QString &n : part)
            params << n;
        auto ds =
            DB().OpenSQL(QStringLiteral("SELECT CardNo FROM DW_CardPass WHERE DeviceID = ? AND CardNo IN "
                                        "(%1) ORDER BY CardNo")
                             .arg(Placeholders(int(part.size()))),
                         params);
        for (ds->First(); !ds->Eof(); ds->Next())
            out << ds->FieldText("CardNo");
    }
    return out;
}

// The counterpart of DeleteCard2 for a single controller: the card itself and its other
// authorisations stay. Copy, delete and counter update share one transaction, so that a downloaded
// card cannot lose its authorisation without leaving a pending delete.
void TDW_BizObject::DeleteOneCardPass(const QString &cardNo, const QString &deviceID)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    db.ExecSQL(QStringLiteral("INSERT INTO DW_DeleteCard (DetailID, DeviceID, CardNo, CardType, RoomNo, %1, "
                              "PassRuleStr) SELECT DetailID, DeviceID, CardNo, CardType, RoomNo, %1, "
                              "PassRuleStr FROM DW_CardPass WHERE CardNo = ? AND DeviceID = ? AND "
                              "Downloaded = 1")
                   .arg(kRuleCols),
               {cardNo, deviceID});
    db.ExecSQL("DELETE FROM DW_CardPass WHERE CardNo = ? AND DeviceID = ?", {cardNo, deviceID});
    DWDeviceCardsChanged(db, deviceID);
    trans.Commit();
}

// Works from the current DW_CardPass rows, so it must be called while the card's authorisations
// still exist.
void TDW_BizObject::NoteCardDevicesChanged(const QString &cardNo)
{
    TMyADOConnection &db = DB();
    auto ds = db.OpenSQL("SELECT DISTINCT DeviceID FROM DW_CardPass WHERE CardNo = ?", {cardNo});
    for (ds->First(); !ds->Eof(); ds->Next())
        DWDeviceCardsChanged(db, ds->FieldText("DeviceID"));
}

// The inner join leaves out authorisations whose controller is no longer in DW_Device.
TDataSetPtr TDW_BizObject::GetCardDevice(const QString &cardNo)
{
    return DB().OpenSQL("SELECT p.*, d.IP, d.DevAddr FROM DW_CardPass p JOIN DW_Device d ON d.DeviceID = "
                        "p.DeviceID WHERE p.CardNo = ? ORDER BY d.IntIP, d.DevAddr",
                        {cardNo});
}

TDataSetPtr TDW_BizObject::GetDeviceCard(const QString &deviceID)
{
    return DB().OpenSQL("SELECT * FROM DW_CardPass WHERE DeviceID = ? ORDER BY CardNo", {deviceID});
}

// Returns the card rows themselves, where GetDeviceCard returns the authorisations. The match goes
// by CardID, so an authorisation without one brings no card.
TDataSetPtr TDW_BizObject::GetDeviceCard2(const QString &deviceID)
{
    return DB().OpenSQL("SELECT c.* FROM DW_Card c WHERE c.CardID IN (SELECT CardID FROM DW_CardPass WHERE "
                        "DeviceID = ?) ORDER BY c.CardNo",
                        {deviceID});
}

TDataSetPtr TDW_BizObject::GetDeviceCard3(const QString &deviceID)
{
    return DB().OpenSQL("SELECT CardNo FROM DW_CardPass WHERE DeviceID = ? ORDER BY CardNo", {deviceID});
}

QStringList TDW_BizObject::GetDeviceCardNoList(const QString &deviceID)
{
    QStringList out;
    auto ds = GetDeviceCard3(deviceID);
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldText("CardNo");
    return out;
}

// The work list of a download: what is authorised on the controller but not yet in its memory.
TDataSetPtr TDW_BizObject::GetDeviceUnDownloadCard(const QString &deviceID)
{
    return DB().OpenSQL("SELECT * FROM DW_CardPass WHERE DeviceID = ? AND Downloaded = 0 ORDER BY CardNo",
                        {deviceID});
}

// ---- pending deletes and download state ---------------------------------------

TDataSetPtr TDW_BizObject::GetDeletedCard(const QString &cardNo)
{
    return DB().OpenSQL(
        "SELECT x.*, d.IP, d.DevAddr, d.DeviceName FROM DW_DeleteCard x JOIN DW_Device d ON d.DeviceID = "
        "x.DeviceID WHERE x.CardNo = ? ORDER BY d.IntIP, d.DevAddr",
        {cardNo});
}

TDataSetPtr TDW_BizObject::GetDeviceDeleteCard(const QString &deviceID)
{
    return DB().OpenSQL("SELECT * FROM DW_DeleteCard WHERE DeviceID = ? ORDER BY CardNo", {deviceID});
}

// To be called once the controller has dropped the card; afterwards nothing here remembers that
// the card was ever on it.
void TDW_BizObject::DelDeleteCard(const QString &cardNo, const QString &deviceID)
{
    DB().ExecSQL("DELETE FROM DW_DeleteCard WHERE CardNo = ? AND DeviceID = ?", {cardNo, deviceID});
}

void TDW_BizObject::ClearDeleteCard(const QString &deviceID)
{
    DB().ExecSQL("DELETE FROM DW_DeleteCard WHERE DeviceID = ?", {deviceID});
}

void TDW_BizObject::UpdateDeletedCard()
{
    PR_DW_UpdateDeletedCard(DB());
}

void TDW_BizObject::UpdateCardDownLoad(const QString &cardNo, const QString &deviceID)
{
    TMyADOConnection &db = DB();
    // The condition makes a repeated confirmation change no row, and the counters are then left
    // alone. A null flag counts as not downloaded.
    if (db.ExecSQL("UPDATE DW_CardPass SET Downloaded = 1 WHERE CardNo = ? AND DeviceID = ? AND "
                   "COALESCE(Downloaded, 0) <> 1",
                   {cardNo, deviceID}) > 0)
        DWDeviceCardsChanged(db, deviceID);
}

namespace {

// Card numbers per statement: the bound values stay well inside what
// either engine takes.
constexpr qsizetype kCardsPerStatement = 500;

// Runs sql (a statement ending in "CardNo IN (%1)", the device its first
// value) for the cards in groups, in one transaction; with countsChange,
// the controller's counters are counted again when a row changed.
void ForCardGroups(TMyADOConnection &db, const char *sql, const QString &deviceID, const QStringList &cardNos,
                   bool countsChange = false)
{
    // Returns before a transaction is opened; an empty group would also leave an empty IN list.
    if (cardNos.isEmpty())
        return;
    TDbTransaction trans(db);
    int rows = 0;
    // 1200 cards run as groups of 500, 500 and 200. The changed rows are added up over the groups,
    // so the counters are updated once for the whole call and not once per group.
    for (qsizetype at = 0; at < cardNos.size(); at += kCardsPerStatement) {
        const QStringList group = cardNos.mid(at, kCardsPerStatement);
        TSqlParams params{deviceID};
        for (const QString &c : group)
            params << c;
        rows += db.ExecSQL(QString::fromLatin1(sql).arg(Placeholders(int(group.size()))), params);
    }
    // Done before the commit, so that the counters and the rows they describe change together.
    if (countsChange && rows > 0)
        DWDeviceCardsChanged(db, deviceID);
    trans.Commit();
}

}  // namespace

// The bulk form of UpdateCardDownLoad, for many cards confirmed by one controller. Cards already
// marked are skipped by the condition and do not trigger a counter update.
void TDW_BizObject::MarkCardsDownloaded(const QString &deviceID, const QStringList &cardNos)
{
    ForCardGroups(DB(),
                  "UPDATE DW_CardPass SET Downloaded = 1 WHERE DeviceID = ? AND COALESCE(Downloaded, 0) <> 1 "
                  "AND CardNo IN (%1)",
                  deviceID, cardNos, true);
}

// The bulk form of DelDeleteCard. Authorisations are not touched, so the counters are not asked to
// change.
void TDW_BizObject::DropDeleteCards(const QString &deviceID, const QStringList &cardNos)
{
    ForCardGroups(DB(), "DELETE FROM DW_DeleteCard WHERE DeviceID = ? AND CardNo IN (%1)", deviceID, cardNos);
}

QStringList TDW_BizObject::UpdateCardDownLoadState(const QString &deviceIDOrAll)
{
    return PR_DW_UpdateCardDownload(DB(), deviceIDOrAll);
}

QStringList TDW_BizObject::UpdateDeviceCardDownLoadState(const QString &deviceID)
{
    return PR_DW_UpdateDeviceCardDownload(DB(), deviceID);
}

// Brings the tables in line with a controller whose card memory has been emptied: nothing is
// downloaded there any more, so there is also nothing left for it to delete.
void TDW_BizObject::MarkDeviceCardClear(const QString &deviceID)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // Only what changes is written: another program's copy of an unchanged
    // row stays current.
    db.ExecSQL("UPDATE DW_CardPass SET Downloaded = 0 WHERE DeviceID = ? AND COALESCE(Downloaded, 1) <> 0",
               {deviceID});
    // Being not downloaded on this controller is enough to clear the flag of the card, even if its
    // other controllers still hold it. COALESCE turns a null flag into 1, so it too is rewritten
    // as 0.
    db.ExecSQL("UPDATE DW_Card SET Downloaded = 0 WHERE COALESCE(Downloaded, 1) <> 0 AND CardID IN (SELECT "
               "CardID FROM DW_CardPass WHERE DeviceID = ?)",
               {deviceID});
    db.ExecSQL("DELETE FROM DW_DeleteCard WHERE DeviceID = ?", {deviceID});
    // Its cards are still authorised, none of them downloaded.
    DWDeviceCardsChanged(db, deviceID);
    trans.Commit();
}

// ---- stored procedures -----------------------------------------------------------

namespace {

// A card counts as downloaded when it has authorisations and all of them
// are downloaded.
const char *kCardDownloadedExpr =
    "CASE WHEN EXISTS (SELECT 1 FROM DW_CardPass p WHERE p.CardNo = DW_Card.CardNo) AND NOT EXISTS "
    "(SELECT 1 FROM DW_CardPass p WHERE p.CardNo = DW_Card.CardNo AND p.Downloaded = 0) THEN 1 ELSE 0 END";

// Sets the flag of the cards that where admits, writing only those whose
// flag changes (a card row another program holds stays current); the keys
// of the cards written.
QStringList UpdateCardFlags(TMyADOConnection &conn, const QString &where, const TSqlParams &params)
{
    // The computed value stands in the statement twice, once to set the flag and once to compare
    // with it. A card with authorisations flagged 1, 1 and 0 gets 0, one with 1 and 1 gets 1, one
    // with none gets 0. A null flag compares as -1, which differs from both results, so it is
    // always filled in.
    QSqlQuery q = conn.Execute(
        QStringLiteral(
            "UPDATE DW_Card SET Downloaded = %1 WHERE %2COALESCE(Downloaded, -1) <> %1 RETURNING CardID")
            .arg(QLatin1String(kCardDownloadedExpr), where),
        params);
    QStringList changed;
    while (q.next())
        changed << q.value(0).toString();
    q.finish();
    return changed;
}

}  // namespace

// Recomputes the counters and card flags, for all controllers when the text is "ALL" in any case,
// otherwise for the controller with that ID. Returns the CardIDs of the cards whose flag changed,
// so that a caller can refresh just those.
QStringList PR_DW_UpdateCardDownload(TMyADOConnection &conn, const QString &deviceIDOrAll)
{
    if (deviceIDOrAll.compare(QLatin1String("ALL"), Qt::CaseInsensitive) == 0) {
        RefreshDWDeviceCounters(conn);
        return UpdateCardFlags(conn, QString(), {});
    }
    return PR_DW_UpdateDeviceCardDownload(conn, deviceIDOrAll);
}

QStringList PR_DW_UpdateDeviceCardDownload(TMyADOConnection &conn, const QString &deviceID)
{
    RefreshDWDeviceCounters(conn, {deviceID});
    // The condition ends in "AND " because UpdateCardFlags puts its own condition right after it.
    // Although the cards are chosen by one controller, each flag is computed from the card's
    // authorisations on all controllers.
    return UpdateCardFlags(
        conn, QStringLiteral("CardNo IN (SELECT CardNo FROM DW_CardPass WHERE DeviceID = ?) AND "),
        {deviceID});
}

// Drops pending deletes that no longer have a purpose: first those whose controller is gone, then
// those whose card has been authorised and downloaded again on the same controller. A new
// authorisation that is not downloaded yet leaves the pending delete in place.
void PR_DW_UpdateDeletedCard(TMyADOConnection &conn)
{
    conn.ExecSQL("DELETE FROM DW_DeleteCard WHERE NOT EXISTS (SELECT 1 FROM DW_Device d WHERE d.DeviceID = "
                 "DW_DeleteCard.DeviceID)");
    conn.ExecSQL("DELETE FROM DW_DeleteCard WHERE EXISTS (SELECT 1 FROM DW_CardPass p WHERE p.CardNo = "
                 "DW_DeleteCard.CardNo AND p.DeviceID = DW_DeleteCard.DeviceID AND p.Downloaded = 1)");
}

// ---- pass rules -----------------------------------------------------------------

TDataSetPtr TDW_BizObject::GetPassRule()
{
    auto ds = DB().OpenSQL("SELECT * FROM DW_PassRule ORDER BY RuleIndex");
    // The check hangs on the fields of the dataset, so it also covers edits made later through a
    // grid or form. FindField gives null for a missing column, which is then skipped.
    for (const char *name : {"StartDate", "EndDate"})
        if (TField *f = ds->FindField(QLatin1String(name)))
            f->BeforeAssignValue = [](TField *field, QVariant &value) {
                if (value.isNull())
                    return;
                // The value may arrive as a date with time or as a date or text, depending on who
                // assigns it; just the date part is checked. Null passes, so a rule may be left
                // without a start or end.
                const QDate d =
                    value.typeId() == QMetaType::QDateTime ? value.toDateTime().date() : value.toDate();
                if (!IsDWPassRuleDate(d))
                    DatabaseError(FillPlaceholders(DWText_FieldRangeError(), {field->DisplayName()}));
            };
    return ds;
}

TDataSetPtr TDW_BizObject::GetPassRuleDetails()
{
    return DB().OpenSQL("SELECT r.RuleIndex, d.* FROM DW_PassRuleDetail d JOIN DW_PassRule r ON r.RuleID = "
                        "d.RuleID ORDER BY r.RuleIndex, d.Week");
}

QStringList TDW_BizObject::GetPassRuleList()
{
    QStringList out;
    auto ds = GetPassRule();
    for (ds->First(); !ds->Eof(); ds->Next())
        out << ds->FieldText("RuleName");
    return out;
}

// Rules are addressed by their index here, while the holidays refer to RuleID; the join translates
// one to the other.
TDataSetPtr TDW_BizObject::GetHolidays(int ruleIndex)
{
    return DB().OpenSQL(
        "SELECT h.* FROM DW_PassRuleHoliday h JOIN DW_PassRule r ON r.RuleID = h.RuleID WHERE "
        "r.RuleIndex = ? ORDER BY h.Holiday",
        {ruleIndex});
}

// Brings an existing database up to date. The result lists the values that PatchDWUniqueRules
// found repeated, as a text for the user.
QString TDW_BizObject::DoAutoPatch()
{
    PatchPassRecords();
    const QString repeated = RepeatedValuesText(PatchDWUniqueRules(DB()));
    SeedDWPassRules(DB());
    // Counters a version before kept wrong are right from now on.
    RefreshDWDeviceCounters(DB());
    return repeated;
}

void TDW_BizObject::PatchPassRecords()
{
    PatchDWPassRecords(DB());
}

// ---- pass records ----------------------------------------------------------------

bool TDW_BizObject::InsertPassRecord(const QString &passID, const QString &deviceID, const QString &cardNo,
                                     const QString &roomNo, const QDateTime &passTime, bool passed)
{
    // A download of the controller's memory overlaps the events it pushed
    // before: those are stored already and are skipped.
    TMyADOConnection &db = DB();
    return db.ExecSQL(db.Dialect().InsertSkippingDuplicate(
                          "DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)",
                          kDWPassEventColumns),
                      {passID, deviceID, cardNo, Txt(roomNo), db.Dialect().ToDbValue(passTime), Flag(passed),
                       PassEventCardType(roomNo.toLatin1())}) > 0;
}

TDataSetPtr TDW_BizObject::SaveEvent(const QString &deviceID, const TDRPassEventList &eventList,
                                     bool returnAdded)
{
    // Collects the keys of the rows really inserted. If 10 events are read and 7 of them were
    // stored before, it holds 3 keys, and the counters grow by 3.
    QStringList ids;
    {
        TDbTransaction trans(DB());
        for (const TDRPassEventItem *e : eventList) {
            const QString id = QString::fromLatin1(GetNextRecordKey());
            if (InsertPassRecord(id, deviceID, QString::fromLatin1(e->FCardNo),
                                 QString::fromLatin1(e->FRoomNo), e->FPassTime, e->FPass))
                ids << id;
        }
        DWDeviceEventsChanged(DB(), deviceID, int(ids.size()));
        trans.Commit();
    }
    if (!returnAdded)
        return nullptr;
    // Just the new rows are read back, found by the keys given to them above.
    QVariantList params;
    for (const QString &id : ids)
        params << id;
    // With nothing new, the condition "1 = 0" gives a dataset that has all its columns but no
    // rows, so callers can show it like any other and need not handle an empty IN list.
    const QString where = ids.isEmpty()
                              ? QStringLiteral("1 = 0")
                              : QStringLiteral("r.PassID IN (%1)").arg(Placeholders(int(ids.size())));
    // The left join keeps events of cards that are not in the tables; their holder and remark are
    // then null. The newest event comes first.
    return DB().OpenSQL(
        QStringLiteral("SELECT r.*, c.CardPerson, c.Remark, c.CusCardTypeName FROM DW_PassRecord r "
                       "LEFT JOIN View_DW_Card c ON c.CardNo = r.CardNo WHERE %1 "
                       "ORDER BY r.PassTime DESC")
            .arg(where),
        params);
}

// Stores an event as a controller sends it, known by its address and not by an ID. The result
// separates three cases: a new row, a repeat, and a sender that is not registered.
TDW_BizObject::TStoreResult TDW_BizObject::StorePassEvent(const QString &ip, const QString &devAddr,
                                                          const QString &cardNo, const QString &roomNo,
                                                          const QDateTime &passTime, bool passed)
{
    TMyADOConnection &db = DB();
    // One statement in the common case: the controller's key is taken by
    // the insert itself, and the unique event index turns a repeat (from
    // this program or another) into no row.
    static const QString sql = QStringLiteral(
        "DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
        "SELECT ?, DeviceID, ?, ?, ?, ?, ? FROM DW_Device WHERE DeviceID = (SELECT MIN(DeviceID) FROM "
        "DW_Device WHERE IP = ? AND DevAddr = ?)");
    QString deviceID;
    {
        // The values follow the order of the question marks: five for the event after its key,
        // then the address used in the inner SELECT. RETURNING hands back the controller's ID,
        // which the counter update needs, without a second query.
        QSqlQuery q = db.Execute(db.Dialect().InsertSkippingDuplicate(sql, kDWPassEventColumns) +
                                     QStringLiteral(" RETURNING DeviceID"),
                                 {QString::fromLatin1(GetNextRecordKey()), cardNo, Txt(roomNo),
                                  db.Dialect().ToDbValue(passTime), Flag(passed),
                                  PassEventCardType(roomNo.toLatin1()), ip, devAddr});
        if (q.next())
            deviceID = q.value(0).toString();
        q.finish();
    }
    if (!deviceID.isEmpty()) {
        DWDeviceEventsChanged(db, deviceID, 1);
        return TStoreResult::Stored;
    }
    // No row came back, which has two possible reasons. The extra query that tells them apart is
    // paid only in this less common case.
    return GetDeviceID(ip, devAddr).isEmpty() ? TStoreResult::NoController : TStoreResult::AlreadyStored;
}

// The batch form of StorePassEvent. The results stand in the order of the events, one for each,
// and an empty input gives an empty result.
std::vector<TDW_BizObject::TStoreResult> TDW_BizObject::StorePassEvents(const std::vector<TPassEvent> &events)
{
    TMyADOConnection &db = DB();
    const TDbDialect &d = db.Dialect();
    std::vector<TStoreResult> results(events.size(), TStoreResult::AlreadyStored);
    // The same statement as StorePassEvent's for many rows: the VALUES rows
    // are untyped for PostgreSQL, which is told the two columns that are
    // no text (SQLite's casts would turn a time into a number).
    const QString time = d.IsSQLite() ? QStringLiteral("v.column4")
                                      : QStringLiteral("CAST(v.column4 AS %1)").arg(d.TimestampType());
    const QString flag = d.IsSQLite() ? QStringLiteral("v.column5")
                                      : QStringLiteral("CAST(v.column5 AS %1)").arg(d.FlagType());
    // Each row binds 8 values, so a full statement has 800. 250 events run as 100, 100 and 50,
    // which means two different statement texts to prepare.
    constexpr size_t kPerStatement = 100;
    for (size_t first = 0; first < events.size(); first += kPerStatement) {
        const size_t n = std::min(kPerStatement, events.size() - first);
        QStringList rows;
        TSqlParams params;
        // Keys of this batch in the order of its events, so event i has the key at i - first. They
        // are how the rows that come back are matched to events.
        std::vector<QString> keys;
        for (size_t i = first; i < first + n; ++i) {
            const TPassEvent &e = events[i];
            rows << QStringLiteral("(?, ?, ?, ?, ?, ?, ?, ?)");
            keys.push_back(QString::fromLatin1(GetNextRecordKey()));
            params << keys.back() << e.CardNo << Txt(e.RoomNo) << d.ToDbValue(e.PassTime) << Flag(e.Passed)
                   << PassEventCardType(e.RoomNo.toLatin1()) << e.IP << e.DevAddr;
        }
        // SQLite and PostgreSQL both name the columns of a VALUES list column1, column2 and so on.
        // WHERE 1 = 1 filters nothing, but SQLite needs a WHERE between a joined SELECT and an ON
        // CONFLICT clause, or it reads the ON as part of the join.
        const QString sql =
            QStringLiteral(
                "DW_PassRecord (PassID, DeviceID, CardNo, RoomNo, PassTime, Passed, CardType) "
                "SELECT v.column1, d.DeviceID, v.column2, v.column3, %1, %2, v.column6 FROM (VALUES %3) AS v "
                "JOIN DW_Device d ON d.DeviceID = (SELECT MIN(DeviceID) FROM DW_Device WHERE IP = v.column7 "
                "AND DevAddr = v.column8) WHERE 1 = 1")
                .arg(time, flag, rows.join(QStringLiteral(", ")));
        QSet<QString> inserted;
        QHash<QString, int> added;  // rows per controller
        {
            // Prepared once for each count of rows and kept: compiling a
            // statement of hundreds of values cost more than running it.
            // Read to its end and finished, it is free for the next batch.
            QSqlQuery q = db.Prepare(d.InsertSkippingDuplicate(sql, kDWPassEventColumns) +
                                     QStringLiteral(" RETURNING PassID, DeviceID"));
            db.RunPrepared(q, params);
            // Just inserted rows are returned. An event that appears twice in one batch therefore
            // brings back one key, and its second copy is reported as already stored.
            while (q.next()) {
                inserted.insert(q.value(0).toString());
                ++added[q.value(1).toString()];
            }
            q.finish();
        }
        // One update for each controller in the batch, with the number of its new rows, instead of
        // one for each event.
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            DWDeviceEventsChanged(db, it.key(), it.value());
        // A row not stored: a repeat, or no controller there (asked once
        // for each sender).
        QHash<QString, bool> registered;
        // Goes over the batch again to give each event its result. The lookup for a sender is
        // remembered, so fifty repeats from one controller cost one query.
        for (size_t i = first; i < first + n; ++i) {
            if (inserted.contains(keys[i - first])) {
                results[i] = TStoreResult::Stored;
                continue;
            }
            const TPassEvent &e = events[i];
            const QString sender = e.IP + QLatin1Char('/') + e.DevAddr;
            auto it = registered.find(sender);
            if (it == registered.end())
                it = registered.insert(sender, !GetDeviceID(e.IP, e.DevAddr).isEmpty());
            results[i] = *it ? TStoreResult::AlreadyStored : TStoreResult::NoController;
        }
    }
    return results;
}

// Returns true just for a newly stored event; a repeat and an unknown controller both give false.
// Callers that must tell them apart use StorePassEvent.
bool TDW_BizObject::SaveOneEvent(const QString &ip, const QString &devAddr, const QString &cardNo,
                                 const QString &roomNo, const QDateTime &passTime, bool passed)
{
    return StorePassEvent(ip, devAddr, cardNo, roomNo, passTime, passed) == TStoreResult::Stored;
}

void TDW_BizObject::DeleteEvent(const QString &passID)
{
    TMyADOConnection &db = DB();
    // The controller is learned from the delete itself, because once the row is gone nothing tells
    // whose counter has to go down.
    QSqlQuery q = db.Execute("DELETE FROM DW_PassRecord WHERE PassID = ? RETURNING DeviceID", {passID});
    const QString deviceID = q.next() ? q.value(0).toString() : QString();
    q.finish();
    DWDeviceEventsChanged(db, deviceID, -1);
}

// The oldest event comes first, the reverse of SaveEvent. The left joins keep events whose card is
// no longer in the tables.
TDataSetPtr TDW_BizObject::GetDeviceEvents(const QString &deviceID)
{
    return DB().OpenSQL("SELECT r.*, d.DeviceName, c.CardPerson, c.Remark FROM DW_PassRecord r LEFT JOIN "
                        "DW_Device d ON d.DeviceID = r.DeviceID LEFT JOIN DW_Card c ON c.CardNo = r.CardNo "
                        "WHERE r.DeviceID = ? ORDER BY r.PassTime",
                        {deviceID});
}
