/*
 * Builds the commands for door controllers, sends them through the UDP transport and brings the
 * outcome back to the database. A builder fills a payload object and gives it to Build, which
 * packs it and keeps it in the command. Single sends look at the answer left in FReturnCmd; card
 * lists made from database rows carry the controller's DeviceID, so that UpdateCardDownLoad can
 * later mark the confirmed cards. Pushed card passes go the other way: they are stored or
 * journaled first and answered after that.
 */
#include "dwcmdsender.h"

#include "accesslog.h"
#include "dbdataset.h"
#include "dbstorebatch.h"
#include "dbjournal.h"
#include "dbtransaction.h"
#include "dwstrings.h"
#include "formatsettings.h"
#include "logunit.h"
#include "udptransfer.h"

#include "appmessage.h"

#include <QJsonObject>
#include <QSet>

#include <deque>
#include <map>
#include <mutex>

// A value that does not parse gives an invalid QTime, which is not midnight: 00:00 is valid.
// Callers must test isValid before they use the result.
QTime ToTime(const QVariant &v)
{
    const QDateTime dt = TDbDialect::ParseStoredTime(v);
    return dt.isValid() ? dt.time() : QTime();
}

QDate ToDate(const QVariant &v)
{
    const QDateTime dt = TDbDialect::ParseStoredTime(v);
    return dt.isValid() ? dt.date() : QDate();
}

namespace {

// Reads the data set's current row, which must have the columns CardType, RoomNo and PassRuleStr.
// CardValueOf gets both texts and the type, so user cards and control cards take the same way from
// here on.
QString RowCardValue(const TMyADODataSet &ds)
{
    return QString::fromLatin1(CardValueOf(ds.FieldText("CardType"), ds.FieldText("RoomNo").toLatin1(),
                                           ds.FieldText("PassRuleStr").toLatin1()));
}

// Empty when the card can go into an E6 A0 frame, else why not.
QString CardPackProblem(const QString &cardNo, const QString &cardValue)
{
    // The conversions run for their exceptions alone and the results are dropped. Asking
    // beforehand lets a list leave out one bad card and keep the others. Exceptions other than
    // EConvertError pass through to the caller.
    try {
        DWCardNoToWire(cardNo);
        DWCardValueToWire(cardValue);
    } catch (const EConvertError &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The row is left out of the list and named in it.
void SkipCard(TDWCmdList &list, const QString &cardNo, const QString &why)
{
    list.Skipped << cardNo + QStringLiteral(": ") + why;
    qCWarning(lcAccess).noquote() << "card" << cardNo << "left out of the download:" << why;
}

}  // namespace

// Moves the other list's commands behind those already here and puts deviceID on each, replacing
// what they carried. A skipped line already listed is not added again, so a card refused for the
// same reason on three controllers is named once.
void TDWCmdList::Take(TDWCmdList &&other, const QString &deviceID)
{
    for (TUDPCmdPtr &cmd : other) {
        cmd->FDeviceID = deviceID;
        push_back(std::move(cmd));
    }
    other.clear();
    for (const QString &line : other.Skipped)
        if (!Skipped.contains(line))
            Skipped << line;
}

// The pointers are borrowed: the list keeps ownership and must outlive the result. Order is the
// list's order.
std::vector<TUDPCmd *> CmdPointers(const TDWCmdList &list)
{
    std::vector<TUDPCmd *> out;
    out.reserve(list.size());
    for (const auto &c : list)
        out.push_back(c.get());
    return out;
}

// Either pointer may be null; Transfer and Biz then fall back to the program's own objects at each
// call. The parses are registered with every sender made, including the short-lived one that
// answers a stored pass.
TDWCmdSender::TDWCmdSender(TUDPCmdTransfer *transfer, TDW_BizObject *biz) : FTransfer(transfer), FBiz(biz)
{
    RegisterDWParses();
}

TUDPCmdTransfer &TDWCmdSender::Transfer() const
{
    return FTransfer ? *FTransfer : UDPCmdTransfer();
}

TDW_BizObject &TDWCmdSender::Biz() const
{
    return FBiz ? *FBiz : DW_BizObject();
}

TDWCmdSender &DWCmdSender()
{
    static TDWCmdSender sender;
    return sender;
}

// Every request is made here, and the order matters. The address must be in the payload before it
// is packed, and TakePayload must read the packed payload before the pointer moves into FParse,
// after which it is null. The payload stays with the command because UpdateCardDownLoad reads its
// card list and download type again after sending. The command id is cut to sixteen bits, so a
// counter value of 65537 would go out as 1.
template <class P>
TUDPCmdPtr TDWCmdSender::Build(const QString &ip, const QByteArray &drAddr, std::unique_ptr<P> payload,
                               int timeOut, int replyTimeOut)
{
    payload->FDRAddr = drAddr;
    payload->DoPackingData();
    auto cmd = std::make_unique<TUDPCmd>();
    cmd->FIP = ip;
    cmd->FWantReturn = true;
    cmd->TakePayload(*payload);
    cmd->FCmdID = uint16_t(GetNextCmdID());
    cmd->FTimeOut = timeOut;
    cmd->FReplyTimeOut = replyTimeOut;
    cmd->FParse = std::move(payload);
    return cmd;
}

// ---- builders ----------------------------------------------------------------

TUDPCmdPtr TDWCmdSender::GetDownloadCardCmd(const QString &ip, const QByteArray &drAddr, int frameNo,
                                            int downloadType, const QStringList &cardList)
{
    auto p = std::make_unique<TParse_DW_DownloadCard_S>();
    p->FFrameNo = frameNo;
    p->FDownloadType = downloadType;
    // Neither the number of lines nor their values are checked here. The list builders cut their
    // batches to DW_MaxCardsPerFrame and sort out cards that cannot be packed before they call
    // this.
    for (const QString &line : cardList)
        p->AddCard(CardLineName(line), CardLineValue(line));
    return Build(ip, drAddr, std::move(p), 6000);
}

// Despite its name, roomNo is the card value: CardRowsCmdList passes a control card's value here
// too. The frame number is fixed at 1, so with the overlay type this command would make the
// controller clear its other cards first.
TUDPCmdPtr TDWCmdSender::GetDownloadOneCardCmd(const QString &ip, const QByteArray &drAddr, int downloadType,
                                               const QString &cardNo, const QString &roomNo)
{
    auto p = std::make_unique<TParse_DW_DownloadCard_S>();
    p->FFrameNo = 1;
    p->FDownloadType = downloadType;
    p->AddCard(cardNo, roomNo);
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadCardCmd(const QString &ip, const QByteArray &drAddr, int frameNo,
                                        int readType)
{
    auto p = std::make_unique<TParse_DW_ReadCard_S>();
    p->FFrameNo = frameNo;
    p->FReadType = readType;
    return Build(ip, drAddr, std::move(p), 10000);
}

TUDPCmdPtr TDWCmdSender::GetDownloadPassRuleTimeCmd(const QString &ip, const QByteArray &drAddr,
                                                    const std::array<QDate, 6> &startDates,
                                                    const std::array<QDate, 6> &endDates)
{
    auto p = std::make_unique<TParse_DW_DownloadPassRuleTime_S>();
    // The payload numbers its rules from 1 to 6 while the arrays start at 0, hence r - 1.
    for (int r = 1; r <= 6; ++r) {
        p->SetStartTime(r, startDates[r - 1]);
        p->SetEndTime(r, endDates[r - 1]);
    }
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadPassRuleTimeCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_ReadPassRuleTime_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetDownloadPassRuleCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                                                const std::array<QTime, 35> &startTimes,
                                                const std::array<QTime, 35> &endTimes)
{
    auto p = std::make_unique<TParse_DW_DownloadPassRule_S>();
    p->FRuleIndex = ruleIndex;
    for (int w = 1; w <= 7; ++w)
        for (int s = 1; s <= 5; ++s) {
            // The 35 slots are seven weekdays of five slots each. Weekday 3, slot 2 is index 2 * 5
            // + 1 = 11, and weekday 7, slot 5 is the last, 34. ReadPassRule and
            // GetDownloadPassRuleCmdList use the same formula, and the three must agree.
            const int i = (w - 1) * 5 + (s - 1);
            p->SetRuleTimer(w, s, startTimes[i], endTimes[i]);
        }
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadPassRuleCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex)
{
    auto p = std::make_unique<TParse_DW_ReadPassRule_S>();
    p->FRuleIndex = ruleIndex;
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetDownLoadHolidaysCmd(const QString &ip, const QByteArray &drAddr,
                                                const QList<QDate> &dates, int count, int ruleIndex,
                                                int *dropped)
{
    auto p = std::make_unique<TParse_DW_DownloadHoliday_S>();
    p->FRuleIndex = ruleIndex;
    int lost = 0;
    // The loop stops at the smaller of count and the list's size, so a count that is too large
    // reads nothing past the end. A refused date is counted and the rest still go on: the command
    // is built even when dates were lost.
    for (int i = 0; i < count && i < dates.size(); ++i)
        if (!p->AddHoliday(dates[i]))
            ++lost;
    if (lost > 0)
        WriteLog(QStringLiteral("Pass rule %1: %2 holiday(s) beyond the controller's 24 were not sent")
                     .arg(ruleIndex)
                     .arg(lost));
    // The pointer is optional. DownloadHolidays passes none, so for that call the log line is the
    // one trace of lost dates.
    if (dropped)
        *dropped = lost;
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadHolidaysCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex)
{
    auto p = std::make_unique<TParse_DW_ReadHoliday_S>();
    p->FRuleIndex = ruleIndex;
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetDownloadParamterCmd(const QString &ip, const QByteArray &drAddr,
                                                const TDRDeviceParam &param)
{
    auto p = std::make_unique<TParse_DW_DownloadParamter_S>();
    // Only the settings of param are sent. Its versions, card counts and event count, which
    // ReadParamter fills, are the controller's own report and do not travel back.
    p->FPRMT_V = DW_PRMT_V;
    p->FPassword = param.Password;
    p->FUpStatu = param.UpStatu;
    p->FOpenPass1 = param.OpenPass1;
    p->FOpenPass2 = param.OpenPass2;
    p->FOpenDelay = param.OpenDelay;
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadParamterCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_ReadParamter_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetDownloadTimeCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_DownloadTime_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadTimeCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_ReadTime_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetReadEventCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_ReadEvent_S>(), 10000);
}

TUDPCmdPtr TDWCmdSender::GetClearCardCmd(const QString &ip, const QByteArray &drAddr, int cardType)
{
    auto p = std::make_unique<TParse_DW_ClearCard_S>();
    p->FCardType = cardType;
    return Build(ip, drAddr, std::move(p), 5000);
}

TUDPCmdPtr TDWCmdSender::GetOpenLockCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_OpenLock_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetClearEventCmd(const QString &ip, const QByteArray &drAddr)
{
    return Build(ip, drAddr, std::make_unique<TParse_DW_ClearEvent_S>(), 5000);
}

TUDPCmdPtr TDWCmdSender::GetCheckOnlineCmd(const QString &ip, const QByteArray &drAddr)
{
    // Both time-outs are given here, and the first is shorter than for the other commands, so that
    // a presence check of an absent controller ends sooner.
    return Build(ip, drAddr, std::make_unique<TParse_DW_CheckOnline_S>(), 2000, 300);
}

// ---- single sends ----------------------------------------------------------

bool TDWCmdSender::CmdSucceeded(const TUDPCmd &cmd)
{
    if (!cmd.FReturnCmd || !cmd.FReturnCmd->FParse)
        return false;
    // The cast gives null for an answer of another type, so an answer that is not a
    // TParse_BaseReturn counts as a failure, just like no answer at all.
    const auto *ret = dynamic_cast<const TParse_BaseReturn *>(cmd.FReturnCmd->FParse.get());
    return ret && ret->GetSucc();
}

// Takes ownership: the command and its answer are freed on return, and nothing but the verdict
// leaves. True needs both a completed send and an answer that reports success.
bool TDWCmdSender::SendForSuccess(TUDPCmdPtr cmd)
{
    TUDPCmd *c = cmd.get();
    if (!Transfer().SendCmd(c, c->FIP))
        return false;
    return CmdSucceeded(*c);
}

// The result points into cmd.FReturnCmd, so it lives no longer than cmd. That is why the Read
// methods keep the command in a local variable while they copy from the answer; passing a
// temporary command would leave a dangling pointer. An answer of another type than R gives nullptr
// through the cast.
template <class R>
const R *TDWCmdSender::SendForAnswer(TUDPCmd &cmd)
{
    if (!Transfer().SendCmd(&cmd, cmd.FIP) || !cmd.FReturnCmd || !cmd.FReturnCmd->FParse)
        return nullptr;
    if (cmd.FReturnCmd->FParse->ParseFailed())
        return nullptr;  // a short or inconsistent answer is no answer
    return dynamic_cast<const R *>(cmd.FReturnCmd->FParse.get());
}

// Sends one frame and reports the controller's confirmation. The database is not touched here: a
// card's download state is marked by UpdateCardDownLoad, which works on command lists.
bool TDWCmdSender::DownloadCard(const QString &ip, const QByteArray &drAddr, int frameNo, int downloadType,
                                const QStringList &cardList)
{
    return SendForSuccess(GetDownloadCardCmd(ip, drAddr, frameNo, downloadType, cardList));
}

bool TDWCmdSender::DownloadOneCard(const QString &ip, const QByteArray &drAddr, int downloadType,
                                   const QString &cardNo, const QString &roomNo)
{
    return SendForSuccess(GetDownloadOneCardCmd(ip, drAddr, downloadType, cardNo, roomNo));
}

bool TDWCmdSender::DownloadPassRuleTime(const QString &ip, const QByteArray &drAddr,
                                        const std::array<QDate, 6> &startDates,
                                        const std::array<QDate, 6> &endDates)
{
    return SendForSuccess(GetDownloadPassRuleTimeCmd(ip, drAddr, startDates, endDates));
}

bool TDWCmdSender::DownloadPassRule(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                                    const std::array<QTime, 35> &startTimes,
                                    const std::array<QTime, 35> &endTimes)
{
    return SendForSuccess(GetDownloadPassRuleCmd(ip, drAddr, ruleIndex, startTimes, endTimes));
}

bool TDWCmdSender::DownloadHolidays(const QString &ip, const QByteArray &drAddr, const QList<QDate> &dates,
                                    int count, int ruleIndex)
{
    return SendForSuccess(GetDownLoadHolidaysCmd(ip, drAddr, dates, count, ruleIndex));
}

bool TDWCmdSender::DownloadParamter(const QString &ip, const QByteArray &drAddr, const TDRDeviceParam &param)
{
    return SendForSuccess(GetDownloadParamterCmd(ip, drAddr, param));
}

bool TDWCmdSender::DownloadTime(const QString &ip, const QByteArray &drAddr)
{
    return SendForSuccess(GetDownloadTimeCmd(ip, drAddr));
}

bool TDWCmdSender::ClearCard(const QString &ip, const QByteArray &drAddr, int cardType)
{
    return SendForSuccess(GetClearCardCmd(ip, drAddr, cardType));
}

bool TDWCmdSender::ClearEvent(const QString &ip, const QByteArray &drAddr)
{
    return SendForSuccess(GetClearEventCmd(ip, drAddr));
}

bool TDWCmdSender::OpenLock(const QString &ip, const QByteArray &drAddr)
{
    return SendForSuccess(GetOpenLockCmd(ip, drAddr));
}

// Reads the one frame asked for. The list is replaced on success and left as it was on failure, so
// false must be checked before cardList is used.
bool TDWCmdSender::ReadCard(const QString &ip, const QByteArray &drAddr, int frameNo, int readType,
                            QStringList &cardList)
{
    auto cmd = GetReadCardCmd(ip, drAddr, frameNo, readType);
    const auto *r = SendForAnswer<TParse_DW_ReadCard_R>(*cmd);
    if (!r)
        return false;
    cardList = r->FCardList;
    return true;
}

bool TDWCmdSender::ReadPassRuleTime(const QString &ip, const QByteArray &drAddr,
                                    std::array<QDate, 6> &startDates, std::array<QDate, 6> &endDates)
{
    auto cmd = GetReadPassRuleTimeCmd(ip, drAddr);
    const auto *r = SendForAnswer<TParse_DW_ReadPassRuleTime_R>(*cmd);
    if (!r)
        return false;
    for (int i = 1; i <= 6; ++i) {
        startDates[i - 1] = r->GetStartTime(i);
        endDates[i - 1] = r->GetEndTime(i);
    }
    return true;
}

bool TDWCmdSender::ReadPassRule(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                                std::array<QTime, 35> &startTimes, std::array<QTime, 35> &endTimes)
{
    auto cmd = GetReadPassRuleCmd(ip, drAddr, ruleIndex);
    const auto *r = SendForAnswer<TParse_DW_ReadPassRule_R>(*cmd);
    if (!r)
        return false;
    // The same index as in GetDownloadPassRuleCmd, so times read here can be handed to
    // DownloadPassRule without rearranging them.
    for (int w = 1; w <= 7; ++w)
        for (int s = 1; s <= 5; ++s) {
            const int i = (w - 1) * 5 + (s - 1);
            r->GetRuleTimer(w, s, startTimes[i], endTimes[i]);
        }
    return true;
}

bool TDWCmdSender::ReadHolidays(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                                std::array<QDate, 24> &dates)
{
    auto cmd = GetReadHolidaysCmd(ip, drAddr, ruleIndex);
    const auto *r = SendForAnswer<TParse_DW_ReadHoliday_R>(*cmd);
    if (!r)
        return false;
    // The answer numbers its holidays from 1 and the array from 0. All 24 places are overwritten,
    // so dates from an earlier read do not survive.
    for (int n = 1; n <= 24; ++n)
        dates[n - 1] = r->GetHoliday(n);
    return true;
}

bool TDWCmdSender::ReadParamter(const QString &ip, const QByteArray &drAddr, TDRDeviceParam &param)
{
    auto cmd = GetReadParamterCmd(ip, drAddr);
    const auto *r = SendForAnswer<TParse_DW_ReadParamter_R>(*cmd);
    if (!r)
        return false;
    // Fields are copied one by one, so members of param that are not listed here keep the caller's
    // values.
    param.Password = r->FPassword;
    param.OpenPass1 = r->FOpenPass1;
    param.OpenPass2 = r->FOpenPass2;
    param.UpStatu = r->FUpStatu;
    param.OpenDelay = r->FOpenDelay;
    param.HDVer = r->FHDVer;
    param.SoftVer = r->FSoftVer;
    param.CardCount_Sorted = r->FCardCount_Sorted;
    param.CardCount_AddFromDS = r->FCardCount_AddFromDS;
    param.CardCount_SP = r->FCardCount_SP;
    param.CardCount_Black = r->FCardCount_Black;
    param.CardCount_Total = r->FCardCount_Total;
    param.CardCount_Valid = r->FCardCount_Valid;
    param.PassRuleStr = r->FPassRuleStr;
    param.EventCount = r->FEventCount;
    return true;
}

bool TDWCmdSender::ReadTime(const QString &ip, const QByteArray &drAddr, QDateTime &devTime,
                            QDateTime &referTime)
{
    auto cmd = GetReadTimeCmd(ip, drAddr);
    const auto *r = SendForAnswer<TParse_DW_ReadTime_R>(*cmd);
    if (!r)
        return false;
    devTime = r->FDRTime;
    referTime = r->FReferTime;
    return true;
}

bool TDWCmdSender::ReadEvent(const QString &ip, const QByteArray &drAddr, TDRPassEventList &eventList)
{
    auto cmd = GetReadEventCmd(ip, drAddr);
    const auto *r = SendForAnswer<TParse_DW_ReadEvent_R>(*cmd);
    if (!r)
        return false;
    // Events are added behind those already in the list. A caller that wants this answer alone
    // must pass an empty list. FEventCount can bound the loop because SendForAnswer has already
    // turned away an answer whose parse failed.
    for (int i = 0; i < r->FEventCount; ++i) {
        const TDRPassEvent e = r->GetEvent(i);
        auto *item = new TDRPassEventItem;
        item->FCardNo = e.CardNo;
        item->FRoomNo = e.RoomNo;
        item->FPass = e.Pass;
        item->FPassTime = e.PassTime;
        eventList.append(item);
    }
    return true;
}

// ---- presence --------------------------------------------------------------

int TDWCmdSender::GetOnline2(const QString &ip, const QByteArray &drAddr)
{
    // The result is 1 for a controller that answered, 2 for an address that is not online, and 3
    // for an address that is online but gave no answer. In case 2 no command is sent, which saves
    // its time-out.
    if (!Transfer().CheckIPOnline(ip))
        return 2;
    auto cmd = GetCheckOnlineCmd(ip, drAddr);
    // Any answer proves presence, so its content is not looked at; CmdSucceeded would be stricter
    // and turn a reported failure into an absent controller.
    return Transfer().SendCmd(cmd.get(), ip) && cmd->FReturnCmd ? 1 : 3;
}

bool TDWCmdSender::GetOnline(const QString &ip, const QByteArray &drAddr)
{
    return GetOnline2(ip, drAddr) == 1;
}

void TDWCmdSender::CheckOnline(const QString &ip, const QByteArray &drAddr)
{
    if (GetOnline(ip, drAddr))
        return;
    // The box goes through the UI service; the abort ends the action that
    // asked, silently, in the window's event dispatch.
    ShowErrorAndAbort(DWText_DeviceNotOnline());
}

namespace {

// Unlike Build, this takes the event's own command id instead of drawing a new one, since the
// reply belongs to that event. It wants no return, and it packs before TakePayload for the same
// reason as Build.
void BuildCardPassReply(TUDPCmd &cmd, const QString &ip, const QByteArray &devAddr, uint16_t cmdID)
{
    auto p = std::make_unique<TParse_Event_CardPass_Reply>();
    p->FDevAddr = devAddr;
    p->FReplyCode = 0x01;
    p->DoPackingData();
    cmd.FIP = ip;
    cmd.TakePayload(*p);
    cmd.FCmdID = cmdID;
    cmd.FWantReturn = false;
    cmd.FParse = std::move(p);
}

}  // namespace

bool TDWCmdSender::ReplyCardPassEvent(const QString &ip, const QByteArray &devAddr, uint16_t cmdID)
{
    TUDPCmd cmd;
    BuildCardPassReply(cmd, ip, devAddr, cmdID);
    return Transfer().SendCmd(&cmd, ip);
}

namespace {

// A card pass in the event journal, and its replay: the unique event index
// skips a pass that is stored already.
const QString kPassJournalKind = QStringLiteral("DW_PassEvent");

}  // namespace

// The time keeps its milliseconds so that the replay rebuilds exactly the pass time of the first
// attempt. The time is part of what makes an event unique; a rounded one could store the same pass
// a second time.
TDbJournalEntry DWPassJournalEntry(const QString &ip, const QString &cardNo, const QString &roomNo,
                                   const QDateTime &passTime, bool passed)
{
    return {kPassJournalKind, QJsonObject{{QStringLiteral("ip"), ip},
                                          {QStringLiteral("card"), cardNo},
                                          {QStringLiteral("room"), roomNo},
                                          {QStringLiteral("time"), passTime.toString(Qt::ISODateWithMs)},
                                          {QStringLiteral("passed"), passed}}};
}

namespace {

// Works on the connection it is given, not on the program's business object. The controller
// address is the fixed "0" that ProcessCardPassEvent also uses, so a replayed pass finds the same
// controller as a direct store. A pass without a registered controller is logged and the function
// returns normally.
void ReplayPass(TMyADOConnection &conn, const QJsonObject &d)
{
    const QString ip = d.value(QStringLiteral("ip")).toString();
    const TDW_BizObject::TStoreResult r = TDW_BizObject(&conn).StorePassEvent(
        ip, QStringLiteral("0"), d.value(QStringLiteral("card")).toString(),
        d.value(QStringLiteral("room")).toString(),
        QDateTime::fromString(d.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs),
        d.value(QStringLiteral("passed")).toBool());
    if (r == TDW_BizObject::TStoreResult::NoController)
        qCInfo(lcAccess).noquote() << "journaled card pass from" << ip
                                   << "not stored: no registered controller there";
}

// Registered while the program's static objects are set up, so that the kind has its replay
// function before normal code runs. The line must stay below kPassJournalKind: objects of one
// source file are initialised in the order they stand in.
[[maybe_unused]] const bool kPassJournalRegistered = [] {
    TDbJournal::RegisterKind(kPassJournalKind, ReplayPass);
    return true;
}();

}  // namespace

void NoteUndatedCardPass(const QString &ip, const TParse_Event_CardPass_R &pass)
{
    if (!pass.FTimeFromClock)
        return;
    // The events logged lately, the oldest forgotten first.
    constexpr qsizetype kRemembered = 256;
    // The set answers quickly whether a key is known, and the queue remembers their order. Both
    // hold the same keys, so they are changed together under the one lock.
    static std::mutex lock;
    static QSet<QByteArray> logged;
    static std::deque<QByteArray> order;
    // The key ends with the minute, so repeats of the same bytes from one address at 10:15:10 and
    // 10:15:50 give one warning, while the same bytes at 10:16 give another.
    QByteArray key = ip.toLatin1() + '\0' + pass.FData + '\0' +
                     pass.FPassTime.toString(QStringLiteral("yyyyMMddHHmm")).toLatin1();
    {
        std::lock_guard guard(lock);
        if (logged.contains(key))
            return;
        // The set takes its copy before the key is moved into the queue; the other way round it
        // would store an emptied key.
        logged.insert(key);
        order.push_back(std::move(key));
        // With 256 remembered, the 257th key pushes out the oldest, so memory stays bounded
        // however long the program runs. If that oldest event comes again it is logged again.
        if (qsizetype(order.size()) > kRemembered) {
            logged.remove(order.front());
            order.pop_front();
        }
    }
    qCWarning(lcAccess).noquote() << "card pass from" << ip << "has no date; stored at"
                                  << pass.FPassTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                  << "- its bytes:" << QString::fromLatin1(pass.FData.toHex(' ').toUpper());
}

bool TDWCmdSender::PostCardPassReply(const QString &ip, const QByteArray &devAddr, uint16_t cmdID,
                                     const QByteArray &answered)
{
    TUDPCmd cmd;
    BuildCardPassReply(cmd, ip, devAddr, cmdID);
    return Transfer().PostCmd(cmd, ip, answered);
}

// Decides whether a pass that is stored or journaled gets its reply. A pass that was already
// stored is answered as well, because the controller sends it again until it sees an
// acknowledgement. False means that no reply was posted: either the controller is unregistered and
// answerUnregistered is off, or posting failed.
bool TDWCmdSender::AnswerSafeCardPass(const QString &ip, const QByteArray &devAddr, uint16_t cmdID,
                                      const QByteArray &answered, bool stored,
                                      TDW_BizObject::TStoreResult result, bool answerUnregistered,
                                      TDropTrace *unregistered)
{
    // A journaled pass is answered: whether a registered controller sent
    // it is known only when it is moved into the database.
    if (stored && result == TDW_BizObject::TStoreResult::NoController) {
        auto text = [cmdID](const QString &sender) {
            return QStringLiteral("card pass from %1 (id %2) not stored: no registered controller there")
                .arg(sender)
                .arg(cmdID);
        };
        auto write = [](const QString &line) { qCInfo(lcAccess).noquote() << line; };
        // With a trace the line goes through it, and the trace gets the text as a function of the
        // sender; without one the line is written at once.
        if (unregistered)
            unregistered->Tell(ip, text, write);
        else
            write(text(ip));
        if (!answerUnregistered)
            return false;
    }
    // Posted, not waited for: the transport resends it until the
    // controller acknowledges it, and a repeat of the event is answered
    // again from its memory.
    return PostCardPassReply(ip, devAddr, cmdID, answered);
}

// Queues one pushed pass in the batch as a store step, a step for success and one for failure,
// with a journal entry as the fallback. The reply is sent in the success step, never here, so a
// controller is not told that its pass arrived while it could still be lost. An event that failed
// to parse is dropped without a reply. A caller that gives newRow must keep it alive until the
// batch is done.
void TDWCmdSender::ProcessCardPassEvent(const TUDPCmd &cmd, TDbStoreBatch &batch,
                                        std::function<void()> notStored, bool *newRow,
                                        bool answerUnregistered)
{
    const auto *e = dynamic_cast<const TParse_Event_CardPass_R *>(cmd.FParse.get());
    if (!e || e->ParseFailed())
        return;
    NoteUndatedCardPass(cmd.FFromIP, *e);
    struct TPass {
        QString IP;
        QByteArray DevAddr;
        uint16_t CmdID;
        QByteArray Key;  // the event's, for the transport's answer memory
        TDW_BizObject::TStoreResult Result = TDW_BizObject::TStoreResult::NoController;
        bool Stored = false;  // the store ran (else the pass went to the journal)
    };
    // Shared by the three steps: the store step writes Result and Stored, and the success step
    // reads them. If the store never ran, Stored is still false, which AnswerSafeCardPass takes as
    // a journaled pass.
    auto pass = std::make_shared<TPass>(TPass{cmd.FFromIP, e->FDevAddr, cmd.FCmdID, PushedKey(cmd)});
    const QString cardNo = QString::fromLatin1(e->FCardNo), roomNo = QString::fromLatin1(e->FRoomNo);
    const QDateTime passTime = e->FPassTime;
    const bool passed = e->FPassed;
    // A failed batch runs the stores again later: nothing here may be gone by then.
    TMyADOConnection *conn = &Biz().DB();
    TUDPCmdTransfer *transfer = &Transfer();
    // Captures by value, because cmd and its parse object may be gone when the step runs. Result
    // is written before Stored, so an exception from the store leaves Stored false.
    batch.Add(
        [=] {
            pass->Result = TDW_BizObject(conn).StorePassEvent(pass->IP, QStringLiteral("0"), cardNo, roomNo,
                                                              passTime, passed);
            pass->Stored = true;
        },
        [transfer, pass, newRow, answerUnregistered] {
            // A temporary sender avoids capturing this, which might not live as long as the batch.
            // The null business object does no harm, as answering uses the transport alone.
            if (!TDWCmdSender(transfer, nullptr)
                     .AnswerSafeCardPass(pass->IP, pass->DevAddr, pass->CmdID, pass->Key, pass->Stored,
                                         pass->Result, answerUnregistered))
                return;
            // Reached only after the reply was posted. It becomes true for a row added now, and
            // false for a repeat or a journaled pass; without a reply the caller's value stays as
            // it was.
            if (newRow)
                *newRow = pass->Stored && pass->Result == TDW_BizObject::TStoreResult::Stored;
        },
        [pass, notStored](const QString &why) {
            qCWarning(lcAccess).noquote() << "card pass from" << pass->IP << "(id" << pass->CmdID
                                          << ") not stored, not answered:" << why;
            if (notStored)
                notStored();
        },
        DWPassJournalEntry(pass->IP, cardNo, roomNo, passTime, passed));
}

bool TDWCmdSender::ProcessCardPassEvent(const TUDPCmd &cmd)
{
    // The inner scope makes the batch finish before newRow is read. Returning from inside it would
    // copy the flag before the success step had set it.
    bool newRow = false;
    {
        TDbStoreBatch batch(Biz().DB(), {});
        ProcessCardPassEvent(cmd, batch, {}, &newRow);
    }
    return newRow;
}

// ---- command lists -----------------------------------------------------------

void TDWCmdSender::AddDataSetCardCmdList(const QString &deviceID, const QString &ip, const QByteArray &drAddr,
                                         int downloadType, TMyADODataSet &cardData, TDWCmdList &cmdList)
{
    const bool overlay = downloadType == DW_DownloadType_Overlay;
    // An overlay fills its frames; adding and deleting send one card a command, so the controller
    // confirms or refuses each of those cards by itself. With N cards allowed in a frame, 2N + 1
    // cards make overlay frames 1, 2 and 3, the last with one card.
    const int perCmd = overlay ? DW_MaxCardsPerFrame : 1;
    QStringList batch;
    int frameNo = 1;
    // Used for full batches and for the remainder. The frame number advances for overlays alone;
    // the single-card commands all stay at frame 1.
    auto flush = [&] {
        auto cmd = GetDownloadCardCmd(ip, drAddr, frameNo, downloadType, batch);
        cmd->FDeviceID = deviceID;
        cmdList.push_back(std::move(cmd));
        batch.clear();
        if (overlay)
            ++frameNo;
    };
    TDisabledControls quiet(cardData);
    for (cardData.First(); !cardData.Eof(); cardData.Next()) {
        const QString cardNo = cardData.FieldText("CardNo"), value = RowCardValue(cardData);
        // Tested before the card joins the batch, so a card left out takes no room in a frame and
        // leaves no gap in the frame numbers.
        if (const QString why = CardPackProblem(cardNo, value); !why.isEmpty()) {
            SkipCard(cmdList, cardNo, why);
            continue;
        }
        SetCardLine(batch, cardNo, value);
        if (batch.size() >= perCmd)
            flush();
    }
    // Sends the last, partly filled frame. An empty data set adds no command at all, so an overlay
    // without cards does not clear the controller.
    if (!batch.isEmpty())
        flush();
    quiet.Enable();
}

// Takes the controller's authorised cards and sends them as an overlay, which replaces what the
// controller holds. Commands carry the DeviceID, as the marking afterwards requires.
TDWCmdList TDWCmdSender::GetDownloadAllCardCmdList(const QString &deviceID, const QString &ip,
                                                   const QByteArray &drAddr)
{
    TDWCmdList list;
    auto ds = Biz().GetDeviceCard(deviceID);
    AddDataSetCardCmdList(deviceID, ip, drAddr, DW_DownloadType_Overlay, *ds, list);
    return list;
}

TDWCmdList TDWCmdSender::GetDeviceDelCardCmdList(const QString &deviceID, const QString &ip,
                                                 const QByteArray &drAddr)
{
    TDWCmdList list;
    auto ds = Biz().GetDeviceDeleteCard(deviceID);
    AddDataSetCardCmdList(deviceID, ip, drAddr, DW_DownloadType_Delete, *ds, list);
    return list;
}

// Deletes come before additions. A card with both a pending delete and a new authorisation is
// removed and then added again; in the reverse order it would end up missing. The list must
// therefore be sent in its order.
TDWCmdList TDWCmdSender::GetSynchronizeCardCmdList(const QString &deviceID, const QString &ip,
                                                   const QByteArray &drAddr)
{
    TDWCmdList list = GetDeviceDelCardCmdList(deviceID, ip, drAddr);
    auto ds = Biz().GetDeviceUnDownloadCard(deviceID);
    AddDataSetCardCmdList(deviceID, ip, drAddr, DW_DownloadType_Add, *ds, list);
    return list;
}

TDWCmdList TDWCmdSender::GetDownloadCardCmdList(const QString &ip, const QByteArray &drAddr, int downloadType,
                                                const QStringList &cardList)
{
    // An overlay's frame 1 tells the controller to clear its memory first, so
    // the frames of one overlay must count up or only the last one would stay.
    TDWCmdList list;
    QStringList lines;
    for (const QString &line : cardList) {
        // Bad lines are sorted out before the list is cut into frames, so the frames are full and
        // their numbers have no gaps. The commands made here carry no DeviceID: unless the caller
        // sets one, for instance through Take, UpdateCardDownLoad passes over them.
        if (const QString why = CardPackProblem(CardLineName(line), CardLineValue(line)); !why.isEmpty())
            SkipCard(list, CardLineName(line), why);
        else
            lines << line;
    }
    const bool overlay = downloadType == DW_DownloadType_Overlay;
    const int perCmd = overlay ? DW_MaxCardsPerFrame : 1;
    int frame = 1;
    for (int at = 0; at < lines.size(); at += perCmd) {
        list.push_back(GetDownloadCardCmd(ip, drAddr, frame, downloadType, lines.mid(at, perCmd)));
        if (overlay)
            ++frame;
    }
    return list;
}

namespace {
// One command a row of one card on the controllers that hold it (the rows'
// IP, DevAddr and DeviceID); a card that cannot be packed is skipped.
TDWCmdList CardRowsCmdList(TDWCmdSender &sender, TMyADODataSet &rows, int downloadType)
{
    TDWCmdList list;
    for (rows.First(); !rows.Eof(); rows.Next()) {
        const QString card = rows.FieldText("CardNo"), value = RowCardValue(rows);
        // SkipCard does not look for repeats, so a card that cannot be packed is named once for
        // each controller row it has here.
        if (const QString why = CardPackProblem(card, value); !why.isEmpty()) {
            SkipCard(list, card, why);
            continue;
        }
        auto cmd = sender.GetDownloadOneCardCmd(rows.FieldText("IP"), rows.FieldText("DevAddr").toLatin1(),
                                                downloadType, card, value);
        // Each row is another controller, so the ID comes from the row and differs from command to
        // command within the list.
        cmd->FDeviceID = rows.FieldText("DeviceID");
        list.push_back(std::move(cmd));
    }
    return list;
}
}  // namespace

TDWCmdList TDWCmdSender::GetDownloadCardList(const QString &cardNo)
{
    // The data set is a temporary that lives until the whole expression is evaluated, so the rows
    // stay valid during the call. The finished commands do not refer to them.
    return CardRowsCmdList(*this, *Biz().GetCardDevice(cardNo), DW_DownloadType_Add);
}

TDWCmdList TDWCmdSender::GetDeleteCardCmdList(const QString &cardNo)
{
    return CardRowsCmdList(*this, *Biz().GetDeletedCard(cardNo), DW_DownloadType_Delete);
}

// Gives 13 commands: one with the date ranges of all six rules, six with the weekly times and six
// with the holidays. All six rules are sent even when the database has fewer, so that a removed
// rule does not stay active on the controller. Rules left closed because of their dates are named
// in the list's Skipped.
TDWCmdList TDWCmdSender::GetDownloadPassRuleCmdList(const QString &ip, const QByteArray &drAddr)
{
    TDWCmdList list;
    // A rule without a row gets a range that can never apply.
    std::array<QDate, 6> starts, ends;
    starts.fill(QDate(2099, 12, 31));
    ends.fill(QDate(2000, 1, 1));
    {
        auto rules = Biz().GetPassRule();
        for (rules->First(); !rules->Eof(); rules->Next()) {
            const int r = rules->FieldValue("RuleIndex").toInt();
            // A missing or unreadable index becomes 0 and is passed over here too; without this
            // test r - 1 could reach outside the arrays.
            if (r < 1 || r > 6)
                continue;
            const QDate s = ToDate(rules->FieldValue("StartDate"));
            const QDate e = ToDate(rules->FieldValue("EndDate"));
            QStringList bad;
            for (const QDate &d : {s, e})
                if (d.isValid() && !IsDWPassRuleDate(d))
                    bad << DateToStr(d);
            if (!bad.isEmpty()) {
                // The controller's year byte cannot hold it: the rule keeps
                // the range that never applies, so it opens no door there.
                QString name = rules->FieldText("RuleName");
                if (name.trimmed().isEmpty())
                    name = QString::number(r);
                const QString why = QStringLiteral("%1 outside %2 to %3")
                                        .arg(bad.join(QStringLiteral(", ")))
                                        .arg(DW_FirstRuleYear)
                                        .arg(DW_LastRuleYear);
                list.Skipped << name + QStringLiteral(": ") + why;
                qCWarning(lcAccess).noquote() << "pass rule" << r << "left closed in the download:" << why;
                continue;
            }
            // A row without a start date begins at 2000-01-01, and one without an end date runs to
            // 2099-12-31. A row with neither date thus applies throughout, the opposite of a rule
            // that has no row.
            starts[r - 1] = s.isValid() ? s : QDate(2000, 1, 1);
            ends[r - 1] = e.isValid() ? e : QDate(2099, 12, 31);
        }
    }
    list.push_back(GetDownloadPassRuleTimeCmd(ip, drAddr, starts, ends));

    auto details = Biz().GetPassRuleDetails();
    for (int r = 1; r <= 6; ++r) {
        // Every rule starts from empty slots: a weekday without a row is
        // closed, never a copy of the previous rule's day.
        std::array<QTime, 35> st, et;
        // A slot from 01:00 to 00:00 ends before it starts, which is how an unused slot is written
        // in this list.
        st.fill(QTime(1, 0));
        et.fill(QTime(0, 0));
        // The rows are read from the database once and walked again for each of the six rules,
        // picking out those of rule r.
        for (details->First(); !details->Eof(); details->Next()) {
            if (details->FieldValue("RuleIndex").toInt() != r)
                continue;
            const int w = details->FieldValue("Week").toInt();
            if (w < 1 || w > 7)
                continue;
            for (int s = 1; s <= 5; ++s) {
                const QVariant sv = details->FieldValue(QStringLiteral("StartTime%1").arg(s));
                const QVariant ev = details->FieldValue(QStringLiteral("EndTime%1").arg(s));
                const int i = (w - 1) * 5 + (s - 1);
                QTime a = ToTime(sv), b = ToTime(ev);
                if (!a.isValid())
                    a = QTime(0, 0);
                if (!b.isValid())
                    b = QTime(0, 0);
                // An empty slot may be stored as two NULLs or as 00:00 to 00:00, and both become
                // the unused slot. A span such as 00:00 to 23:59 is kept, because just one of its
                // times is midnight.
                if ((sv.isNull() && ev.isNull()) || (a == QTime(0, 0) && b == QTime(0, 0))) {
                    st[i] = QTime(1, 0);
                    et[i] = QTime(0, 0);
                } else {
                    st[i] = a;
                    et[i] = b;
                }
            }
        }
        list.push_back(GetDownloadPassRuleCmd(ip, drAddr, r, st, et));
    }
    // No counter is passed for dropped holidays, so in this list they show up in the log but not
    // in Skipped.
    TDWCmdList holidays = GetDownLoadHolidaysCmdList(ip, drAddr);
    for (auto &c : holidays)
        list.push_back(std::move(c));
    return list;
}

TDWCmdList TDWCmdSender::GetDownLoadHolidaysCmdList(const QString &ip, const QByteArray &drAddr, int *dropped)
{
    TDWCmdList list;
    int lostAll = 0;
    // A rule without holidays still gets its command, with no dates in it. The losses of the six
    // rules are added up, so the caller learns the total but not which rule lost dates; the log
    // names the rule.
    for (int r = 1; r <= 6; ++r) {
        QList<QDate> dates;
        auto ds = Biz().GetHolidays(r);
        for (ds->First(); !ds->Eof(); ds->Next())
            dates << ToDate(ds->FieldValue("Holiday"));
        int lost = 0;
        list.push_back(GetDownLoadHolidaysCmd(ip, drAddr, dates, int(dates.size()), r, &lost));
        lostAll += lost;
    }
    if (dropped)
        *dropped = lostAll;
    return list;
}

// ---- after a batch -----------------------------------------------------------

void TDWCmdSender::UpdateCardDownLoad(const std::vector<TUDPCmd *> &cmdList)
{
    // The cards of each controller are gathered first and marked in
    // set-based statements: the end of a 20,000-card overlay is a few
    // statements, not one a card.
    std::map<QString, QStringList> stored, dropped;
    for (TUDPCmd *cmd : cmdList) {
        if (!cmd || !cmd->FReturnCmd || !cmd->FReturnCmd->FParse)
            continue;
        // FParse still holds the payload that was sent, which tells what was downloaded and which
        // cards were in it. Other kinds of commands, and card commands without a DeviceID, are
        // passed over.
        const auto *p = dynamic_cast<const TParse_DW_DownloadCard_S *>(cmd->FParse.get());
        if (!p || cmd->FDeviceID.isEmpty())
            continue;
        // The verdict is for the whole command: the cards of a confirmed overlay frame are all
        // marked, and those of a failed frame all keep their state.
        const bool succ = CmdSucceeded(*cmd);
        const bool store =
            p->FDownloadType == DW_DownloadType_Overlay || p->FDownloadType == DW_DownloadType_Add;
        // A pending delete goes only when the controller confirmed the delete.
        const bool drop = p->FDownloadType == DW_DownloadType_Delete;
        if (!succ || (!store && !drop))
            continue;
        QStringList &cards = (store ? stored : dropped)[cmd->FDeviceID];
        for (const QString &line : p->FCardList)
            cards << CardLineName(line);
    }
    // Nothing was confirmed, so no transaction is opened.
    if (stored.empty() && dropped.empty())
        return;
    // Marks and dropped deletes belong to one transaction. Commit is reached only after all
    // statements have run, so an exception on the way does not commit half of the batch.
    TDbTransaction trans(Biz().DB());
    for (const auto &[deviceID, cards] : stored)
        Biz().MarkCardsDownloaded(deviceID, cards);
    for (const auto &[deviceID, cards] : dropped)
        Biz().DropDeleteCards(deviceID, cards);
    trans.Commit();
}

// A command counts as failed also when it was never answered. Each controller is named once, in
// the order of its first failure, however many of its commands failed; an empty result means that
// there was no failure to name.
QString TDWCmdSender::GetErrorDevNames(const std::vector<TUDPCmd *> &cmdList)
{
    QStringList ids;
    for (TUDPCmd *cmd : cmdList)
        if (cmd && !CmdSucceeded(*cmd) && !ids.contains(cmd->FDeviceID))
            ids << cmd->FDeviceID;
    QStringList names;
    for (const QString &id : ids)
        names << Biz().GetDeviceName(id);
    return names.join(QLatin1Char(','));
}
