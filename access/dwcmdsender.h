#pragma once
// Builds and sends every command to the access controllers: request
// payloads wrapped in commands, single blocking sends with their answers
// read back, command lists for the batch sending dialog, and what a batch
// achieved written back into the database. Also answers the card-pass
// events that controllers push.

#include "dbjournal.h"
#include "dwbiz.h"
#include "dwcmdfilter.h"
#include "dwdataparse.h"
#include "udpcmd.h"

#include <QStringList>

#include <array>
#include <memory>
#include <vector>

class TDropTrace;
class TUDPCmdTransfer;

using TUDPCmdPtr = std::unique_ptr<TUDPCmd>;
// A command list, and the stored rows a list builder left out because they
// cannot be packed: cards (a card number beyond three bytes, a card value
// that is no hexadecimal number) as "<card number>: <reason>", pass rules
// (a date outside the controller's years) as "<rule name>: <reason>". One
// bad row never costs the others of the controller their download.
struct TDWCmdList : std::vector<TUDPCmdPtr> {
    QStringList Skipped;
    // Moves other's commands to the end, tagged with deviceID, and adds
    // the skipped rows this list does not name yet.
    void Take(TDWCmdList &&other, const QString &deviceID);
};

// Times of day and dates of a field as either engine hands them back
// (TDbDialect::ParseStoredTime; null when empty or unreadable).
QTime ToTime(const QVariant &v);
QDate ToDate(const QVariant &v);

// The plain pointers of a list, in order (what the batch sender takes).
std::vector<TUDPCmd *> CmdPointers(const TDWCmdList &list);

class TDbStoreBatch;

// A card pass as an entry of the event journal: once the database is
// back, its replay stores it through the controller at ip (the unique event
// index skips a pass stored already).
TDbJournalEntry DWPassJournalEntry(const QString &ip, const QString &cardNo, const QString &roomNo,
                                   const QDateTime &passTime, bool passed);

// A pushed pass whose date and time were no date is stored at the PC's
// minute: its raw bytes are logged once for that event (sender, bytes and
// minute), however often its controller sends it again under new ids.
void NoteUndatedCardPass(const QString &ip, const TParse_Event_CardPass_R &pass);

class TDWCmdSender {
public:
    // Null arguments mean the program's transport and business object.
    explicit TDWCmdSender(TUDPCmdTransfer *transfer = nullptr, TDW_BizObject *biz = nullptr);

    TUDPCmdTransfer &Transfer() const;
    TDW_BizObject &Biz() const;

    // ---- builders (the caller owns the command)
    TUDPCmdPtr GetDownloadCardCmd(const QString &ip, const QByteArray &drAddr, int frameNo, int downloadType,
                                  const QStringList &cardList);
    TUDPCmdPtr GetDownloadOneCardCmd(const QString &ip, const QByteArray &drAddr, int downloadType,
                                     const QString &cardNo, const QString &roomNo);
    TUDPCmdPtr GetReadCardCmd(const QString &ip, const QByteArray &drAddr, int frameNo, int readType);
    TUDPCmdPtr GetDownloadPassRuleTimeCmd(const QString &ip, const QByteArray &drAddr,
                                          const std::array<QDate, 6> &startDates,
                                          const std::array<QDate, 6> &endDates);
    TUDPCmdPtr GetReadPassRuleTimeCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetDownloadPassRuleCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                                      const std::array<QTime, 35> &startTimes,
                                      const std::array<QTime, 35> &endTimes);
    TUDPCmdPtr GetReadPassRuleCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex);
    // At most 24 dates fit one command; `dropped` (when given) receives how
    // many of the first `count` did not.
    TUDPCmdPtr GetDownLoadHolidaysCmd(const QString &ip, const QByteArray &drAddr, const QList<QDate> &dates,
                                      int count, int ruleIndex, int *dropped = nullptr);
    TUDPCmdPtr GetReadHolidaysCmd(const QString &ip, const QByteArray &drAddr, int ruleIndex);
    TUDPCmdPtr GetDownloadParamterCmd(const QString &ip, const QByteArray &drAddr,
                                      const TDRDeviceParam &param);
    TUDPCmdPtr GetReadParamterCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetDownloadTimeCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetReadTimeCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetReadEventCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetClearCardCmd(const QString &ip, const QByteArray &drAddr, int cardType);
    TUDPCmdPtr GetOpenLockCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetClearEventCmd(const QString &ip, const QByteArray &drAddr);
    TUDPCmdPtr GetCheckOnlineCmd(const QString &ip, const QByteArray &drAddr);

    // ---- single sends: true when answered with the success return code
    bool DownloadCard(const QString &ip, const QByteArray &drAddr, int frameNo, int downloadType,
                      const QStringList &cardList);
    bool DownloadOneCard(const QString &ip, const QByteArray &drAddr, int downloadType, const QString &cardNo,
                         const QString &roomNo);
    bool DownloadPassRuleTime(const QString &ip, const QByteArray &drAddr,
                              const std::array<QDate, 6> &startDates, const std::array<QDate, 6> &endDates);
    bool DownloadPassRule(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                          const std::array<QTime, 35> &startTimes, const std::array<QTime, 35> &endTimes);
    bool DownloadHolidays(const QString &ip, const QByteArray &drAddr, const QList<QDate> &dates, int count,
                          int ruleIndex);
    bool DownloadParamter(const QString &ip, const QByteArray &drAddr, const TDRDeviceParam &param);
    bool DownloadTime(const QString &ip, const QByteArray &drAddr);
    bool ClearCard(const QString &ip, const QByteArray &drAddr, int cardType);
    bool ClearEvent(const QString &ip, const QByteArray &drAddr);
    bool OpenLock(const QString &ip, const QByteArray &drAddr);

    // ---- single reads: true when a complete answer arrived
    bool ReadCard(const QString &ip, const QByteArray &drAddr, int frameNo, int readType,
                  QStringList &cardList);
    bool ReadPassRuleTime(const QString &ip, const QByteArray &drAddr, std::array<QDate, 6> &startDates,
                          std::array<QDate, 6> &endDates);
    bool ReadPassRule(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                      std::array<QTime, 35> &startTimes, std::array<QTime, 35> &endTimes);
    bool ReadHolidays(const QString &ip, const QByteArray &drAddr, int ruleIndex,
                      std::array<QDate, 24> &dates);
    bool ReadParamter(const QString &ip, const QByteArray &drAddr, TDRDeviceParam &param);
    bool ReadTime(const QString &ip, const QByteArray &drAddr, QDateTime &devTime, QDateTime &referTime);
    bool ReadEvent(const QString &ip, const QByteArray &drAddr, TDRPassEventList &eventList);

    // ---- presence
    bool GetOnline(const QString &ip, const QByteArray &drAddr);
    int GetOnline2(const QString &ip,
                   const QByteArray &drAddr);  // 1 online, 2 IP silent, 3 controller silent
    void CheckOnline(const QString &ip, const QByteArray &drAddr);  // error box and abort when offline

    // The answer to a pushed card-pass event, with the event's own id.
    bool ReplyCardPassEvent(const QString &ip, const QByteArray &devAddr, uint16_t cmdID);
    // The same answer posted (TUDPCmdTransfer::PostCmd): it does not wait for
    // the acknowledgement; answered is the event's PushedKey (or empty).
    bool PostCardPassReply(const QString &ip, const QByteArray &devAddr, uint16_t cmdID,
                           const QByteArray &answered = {});
    // The answer to a card pass once it is safe: stored (the store ran, with
    // its result) or journaled (stored false). A pass stored by no
    // registered controller is logged (through unregistered when given: a
    // few lines a second for each sender, then counted) and left
    // unanswered unless answerUnregistered. True when the answer was posted.
    bool AnswerSafeCardPass(const QString &ip, const QByteArray &devAddr, uint16_t cmdID,
                            const QByteArray &answered, bool stored, TDW_BizObject::TStoreResult result,
                            bool answerUnregistered = false, TDropTrace *unregistered = nullptr);
    // A pushed card-pass event taken from the queue, acted on only from a
    // registered controller (address "0" on its IP): answered every time it
    // arrives (a controller that missed our answer sends it again) and
    // stored once. From any other address it keeps the transport's
    // acknowledgement alone and is traced and dropped. The answer goes out
    // only once the event is stored, posted (PostCardPassReply, remembered
    // by the transport for a repeat): with a batch, after the batch's
    // commit; notStored runs instead when it could not be stored (the
    // controller then sends it again). Alone (a batch of its own): true
    // when a row was stored.
    // newRow, when given, is set once the answer went out for a new row;
    // answerUnregistered answers an event that no registered controller
    // sent as well (stored nowhere). The sender need not outlive the batch.
    void ProcessCardPassEvent(const TUDPCmd &cmd, TDbStoreBatch &batch, std::function<void()> notStored = {},
                              bool *newRow = nullptr, bool answerUnregistered = false);
    bool ProcessCardPassEvent(const TUDPCmd &cmd);

    // ---- command lists (new lists of new commands)
    void AddDataSetCardCmdList(const QString &deviceID, const QString &ip, const QByteArray &drAddr,
                               int downloadType, TMyADODataSet &cardData, TDWCmdList &cmdList);
    TDWCmdList GetDownloadAllCardCmdList(const QString &deviceID, const QString &ip,
                                         const QByteArray &drAddr);
    TDWCmdList GetDeviceDelCardCmdList(const QString &deviceID, const QString &ip, const QByteArray &drAddr);
    TDWCmdList GetSynchronizeCardCmdList(const QString &deviceID, const QString &ip,
                                         const QByteArray &drAddr);
    TDWCmdList GetDownloadCardCmdList(const QString &ip, const QByteArray &drAddr, int downloadType,
                                      const QStringList &cardList);
    TDWCmdList GetDownloadCardList(const QString &cardNo);
    TDWCmdList GetDeleteCardCmdList(const QString &cardNo);
    TDWCmdList GetDownloadPassRuleCmdList(const QString &ip, const QByteArray &drAddr);
    // `dropped` receives how many holiday rows beyond 24 per rule were left out.
    TDWCmdList GetDownLoadHolidaysCmdList(const QString &ip, const QByteArray &drAddr,
                                          int *dropped = nullptr);

    // ---- after a batch
    void UpdateCardDownLoad(const std::vector<TUDPCmd *> &cmdList);
    void UpdateCardDownLoad(const TDWCmdList &cmdList) { UpdateCardDownLoad(CmdPointers(cmdList)); }
    QString GetErrorDevNames(const std::vector<TUDPCmd *> &cmdList);
    QString GetErrorDevNames(const TDWCmdList &cmdList) { return GetErrorDevNames(CmdPointers(cmdList)); }

    // A command's answer carries the success return code.
    static bool CmdSucceeded(const TUDPCmd &cmd);

private:
    TUDPCmdTransfer *FTransfer;
    TDW_BizObject *FBiz;

    template <class P>
    TUDPCmdPtr Build(const QString &ip, const QByteArray &drAddr, std::unique_ptr<P> payload, int timeOut,
                     int replyTimeOut = 500);
    bool SendForSuccess(TUDPCmdPtr cmd);
    // Sends; the answer's payload when it is complete and of class R.
    template <class R>
    const R *SendForAnswer(TUDPCmd &cmd);
};

// The program's one sender.
TDWCmdSender &DWCmdSender();
