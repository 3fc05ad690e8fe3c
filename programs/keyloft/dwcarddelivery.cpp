// The card console's device traffic: a save's change list, the download of
// the current card, "Auth +" and "Re Auth" over the selected cards, and the
// deletes with their pending deletes. Every card command is the
// single-card download command (add or delete) tagged with its
// controller, so that what the controller confirmed can be marked.
#include "access_strings.h"
#include "appmessage.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "dwauthroizationform.h"
#include "dwbiz.h"
#include "dwservices.h"
#include "dwformhelpers.h"
#include "dwcardconsoleform.h"
#include "dwcardeventsform.h"
#include "dwdownloadcardform.h"
#include "keyloftlog.h"
#include "keyloftwindows.h"
#include "tipforms.h"
#include "udpcmdsendform.h"

#include <QApplication>
#include <QSet>

namespace {

// The progress window goes in every case.
struct TProgressScope {
    // Has to be declared because the deleted copy constructor below suppresses the implicit one.
    TProgressScope() = default;
    // Runs on normal exit and when an exception leaves the scope. The methods below close this
    // scope before they open another dialog or message box, so the progress window does not stand
    // over it.
    ~TProgressScope() { HideProgressTip(); }
    // A copy would hide the window as soon as it went out of scope, while the original's work is
    // still running.
    TProgressScope(const TProgressScope &) = delete;
    TProgressScope &operator=(const TProgressScope &) = delete;
};

// The progress window, on the screen before the blocking work that follows.
void ShowProgress(const QString &text, int pos, int max)
{
    ShowProgressTip(text, pos, max);
    ShowProgressTipNow();
}

// The card value a stored row gives for a card of this type.
QString RowValue(const QString &cardType, const TMyADODataSet &row)
{
    // Reads the row's current record, so the caller must have positioned it, and the query must
    // supply both RoomNo and PassRuleStr whatever the card type is.
    return QString::fromLatin1(
        CardValueOf(cardType, row.FieldText("RoomNo").toLatin1(), row.FieldText("PassRuleStr").toLatin1()));
}

// Single blocking send of one add or delete; true only on the success answer.
bool SendOne(const QString &ip, const QByteArray &addr, int type, const QString &cardNo, const QString &value)
{
    // Writes nothing to the database: the caller records the success, so a false answer leaves the
    // stored state as it was. Exceptions end here, so that one bad value does not break off a loop
    // over several controllers.
    try {
        return DWCmdSender().DownloadOneCard(ip, addr, type, cardNo, value);
    } catch (const std::exception &e) {
        // A value that cannot be packed never reaches the controller; it
        // counts as that controller's failure.
        qCWarning(lcKeyloft).noquote() << "card" << cardNo << "not sent:" << e.what();
        return false;
    }
}

// The distinct names of the controllers with a command that did not succeed.
QStringList FailedDeviceNames(const TDWCmdList &list)
{
    // Duplicates are dropped by controller ID before the names are looked up, so three failed
    // commands for one controller give one name.
    QStringList ids, names;
    for (const auto &c : list)
        if (!TDWCmdSender::CmdSucceeded(*c) && !ids.contains(c->FDeviceID))
            ids << c->FDeviceID;
    for (const QString &id : ids)
        names << DWBiz().GetDeviceName(id);
    return names;
}

// Marks what the controllers confirmed and refreshes every controller of
// the list (its counters and its cards' download flags); the keys of the
// card rows that changed.
QStringList MarkSent(const TDWCmdList &list)
{
    // The confirmed commands have to be marked first, because the refresh below works from the
    // stored marks.
    DWCmdSender().UpdateCardDownLoad(list);
    QSet<QString> done;
    QStringList changed;
    // Each controller is refreshed once, however many commands it had: five commands for two
    // controllers give two rounds. Commands without a controller ID are passed over, which is why
    // the code that builds a command must tag it. The returned keys may hold the same card more
    // than once.
    for (const auto &c : list)
        if (!c->FDeviceID.isEmpty() && !done.contains(c->FDeviceID)) {
            done.insert(c->FDeviceID);
            changed += DWBiz().UpdateCardDownLoadState(c->FDeviceID);
            changed += DWBiz().UpdateDeviceCardDownLoadState(c->FDeviceID);
        }
    return changed;
}
// A deleted card still opens the doors of every controller that kept its
// pending delete (offline, or refusing): the operator learns which ones
// until their next synchronisation takes it away.
void TellCardsStillHeld(const QStringList &cardNos)
{
    // One line for each card that is still held, such as "12345678: Gate, Garage". Cards without a
    // pending delete add no line, and when there are no lines at all no box appears.
    QStringList lines;
    for (const QString &cardNo : cardNos) {
        QStringList names;
        auto rows = DWBiz().GetDeletedCard(cardNo);
        for (rows->First(); !rows->Eof(); rows->Next())
            names << rows->FieldText("DeviceName");
        if (!names.isEmpty())
            lines << cardNo + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    if (!lines.isEmpty())
        ShowError(APP_DW_Tip_DeletedCardsOnDevice + QLatin1Char('\n') + lines.join(QLatin1Char('\n')));
}
}  // namespace

// Sends the changes one after another, each blocking, and records each success at once, so a later
// failure does not undo what earlier controllers confirmed. With three changes of which the second
// fails, the first and third are recorded, the second stays as stored for a later download, and
// the result is false.
bool TDW_CardConsoleForm::SendCardChanges()
{
    QStringList failed;
    QSet<QString> touched;
    {
        TProgressScope progress;
        const int n = int(FChangeList.size());
        for (int i = 0; i < n; ++i) {
            const TCardItem &it = FChangeList[size_t(i)];
            ShowProgress(APP_DW_Tip_DownloadToDevice + it.FDeviceName, i + 1, n);
            int type = 0;
            // The change type picks the command. The three kinds that end with the card in the
            // controller all use add, including an entrance listed as not yet downloaded.
            switch (it.FChangeType) {
            case cctNew:
            case cctChange:
            case cctOrg_NoDown:
                type = DW_DownloadType_Add;
                break;
            case cctDelete_Down:
                type = DW_DownloadType_Delete;
                break;
            // Other kinds need no command. The continue belongs to the for loop, so such an item
            // is neither sent nor counted as a failure.
            default:
                continue;
            }
            // A ctControl card carries its pass rules as a code, any other type its room number.
            // The values come from the change list and not from the data sets, so the list must
            // still be the one built for this save.
            const QString value =
                QString::fromLatin1(it.FCardType == ctControl ? PassRuleStrToCode(it.FPassRuleStr)
                                                              : RoomNoToCardValue(it.FRoomNo.toLatin1()));
            const QString cardNo = QString::fromLatin1(it.FCardNo);
            if (SendOne(it.FIP, it.FDevAddress, type, cardNo, value)) {
                // A confirmed add marks the pass row as downloaded, a confirmed delete removes the
                // pending delete. Swapping the two would leave the command due again at the next
                // download.
                if (type == DW_DownloadType_Add)
                    DWBiz().UpdateCardDownLoad(cardNo, it.FDeviceID);
                else
                    DWBiz().DelDeleteCard(cardNo, it.FDeviceID);
                touched.insert(it.FDeviceID);
            } else if (!failed.contains(it.FDeviceName)) {
                failed << it.FDeviceName;
            }
        }
        // Done after the loop, so a controller with several changes is refreshed once and from its
        // final marks.
        for (const QString &id : touched) {
            DWBiz().UpdateCardDownLoadState(id);
            DWBiz().UpdateDeviceCardDownLoadState(id);
        }
    }
    // The failure box goes over the card being saved, with its entrances.
    RefreshCards();
    if (!failed.isEmpty()) {
        ShowError(DownloadFailText(failed));
        return false;
    }
    return true;
}

// Sends the current card as an add to the controllers GetCardDevice lists for it. Pending deletes
// are not handled here. The answers are collected first and stored together afterwards.
void TDW_CardConsoleForm::DownloadCurrCard()
{
    if (Query_Card->IsEmpty())
        return;
    // Number and type are taken before the traffic starts, and the refresh at the end may move or
    // reload the card list.
    const QString cardNo = CurrCardNo();
    const QString cardType = Query_Card->FieldText("CardType");
    QStringList failed, done;
    {
        TWaitCursor wait;
        auto rows = DWBiz().GetCardDevice(cardNo);
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString ip = rows->FieldText("IP"), deviceID = rows->FieldText("DeviceID");
            const QByteArray addr = rows->FieldText("DevAddr").toLatin1();
            // The online check comes first, and the card is not sent when it fails. An offline
            // controller lands in the same failure list as one that refuses.
            if (DWCmdSender().GetOnline(ip, addr) &&
                SendOne(ip, addr, DW_DownloadType_Add, cardNo, RowValue(cardType, *rows)))
                done << deviceID;
            else
                failed << DWBiz().GetDeviceName(deviceID);
        }
        // All marks go in one transaction, so an error while storing leaves none of them, and
        // those entrances still count as not downloaded although the controllers have the card.
        try {
            TDbTransaction trans(*Query_Card->Connection());
            for (const QString &id : done)
                DWBiz().UpdateCardDownLoad(cardNo, id);
            DWBiz().UpdateCardDownLoadState(QStringLiteral("ALL"));
            trans.Commit();
        } catch (const std::exception &e) {
            ShowError(QString::fromUtf8(e.what()));
        }
    }
    RefreshCards();
    if (!failed.isEmpty())
        ShowError(DownloadFailText(failed));
    else
        ShowInfo(APP_DW_Tip_DownloadCardSucc);
}

void TDW_CardConsoleForm::AddAuthorize()
{
    Authorize(false);
}

void TDW_CardConsoleForm::OverlayAuthorize()
{
    Authorize(true);
}

// Both buttons end here. For a card stored on A and B with B and C chosen, overlay deletes it from
// A and adds it to B and C; without overlay it is only added to B and C and A stays untouched. The
// database is changed for all selected cards before the first command is sent, so a failed send
// leaves the new authorisation stored but not confirmed.
void TDW_CardConsoleForm::Authorize(bool overlay)
{
    const QStringList cards = GetSelCardNos();
    // Leaves the method by EAbort, so nothing below runs with an empty selection.
    if (cards.isEmpty())
        ShowErrorAndAbort(APP_DW_Error_SelectCard);
    TDW_AuthroizationForm dialog(this);
    if (ExecModal(dialog) != QDialog::Accepted)
        return;
    const QList<TDRDeviceItem *> chosen = dialog.Authorised();
    // A set of IDs for the overlay test below, which asks for each stored entrance whether it was
    // chosen.
    QSet<QString> chosenIDs;
    for (const TDRDeviceItem *d : chosen)
        chosenIDs.insert(d->FDeviceID);
    // The queue owns the commands; the send form gets only pointers to them, so the queue must
    // outlive the sending and the marking.
    TDWCmdList queue;
    TDWCmdSender &sender = DWCmdSender();
    {
        TProgressScope progress;
        for (int i = 0; i < cards.size(); ++i) {
            const QString &cardNo = cards[i];
            const QString value = QString::fromLatin1(DWBiz().GetCardRoomNo(cardNo));
            ShowProgress(APP_DW_Label_CardNo + QLatin1Char(':') + cardNo, i + 1, int(cards.size()));
            if (overlay) {
                // The withdrawals of a card go before its additions.
                struct TWithdraw {
                    // Filled by position further down. The first three members are all strings, so
                    // a changed order would still compile and would mix up ID, address and value.
                    QString DeviceID, IP, Value;
                    QByteArray Addr;
                };
                QList<TWithdraw> withdraw;
                {
                    // The entrances are read to the end and the rows released before the first one
                    // is deleted, so the loop does not walk over rows that change under it.
                    // Address and card value are saved here because the stored row is gone by the
                    // time the command is built.
                    auto rows = DWBiz().GetCardDevice(cardNo);
                    for (rows->First(); !rows->Eof(); rows->Next())
                        if (!chosenIDs.contains(rows->FieldText("DeviceID")))
                            withdraw << TWithdraw{rows->FieldText("DeviceID"), rows->FieldText("IP"),
                                                  RowValue(rows->FieldText("CardType"), *rows),
                                                  rows->FieldText("DevAddr").toLatin1()};
                }
                for (const TWithdraw &w : withdraw) {
                    DWBiz().DeleteOneCardPass(cardNo, w.DeviceID);
                    auto cmd =
                        sender.GetDownloadOneCardCmd(w.IP, w.Addr, DW_DownloadType_Delete, cardNo, w.Value);
                    // Without this tag MarkSent could not refresh the controller.
                    cmd->FDeviceID = w.DeviceID;
                    queue.push_back(std::move(cmd));
                }
            }
            for (const TDRDeviceItem *d : chosen) {
                // Runs for each chosen controller, including those that already have the card;
                // they get the add command again.
                DWBiz().AddCardDevice(cardNo, d->FDeviceID);
                auto cmd =
                    sender.GetDownloadOneCardCmd(d->FIP, d->FDevAddress, DW_DownloadType_Add, cardNo, value);
                cmd->FDeviceID = d->FDeviceID;
                queue.push_back(std::move(cmd));
            }
        }
    }
    int result = 0;
    {
        // Opened only after the progress scope has ended. The send runs over all cards and
        // controllers in one batch.
        TUDPCmdSendForm send(this);
        result = send.SendCmd(CmdPointers(queue), true, false);
    }
    // Needed whatever the overall result is: after a partial failure the commands that succeeded
    // must still be marked. A result other than the two tested below shows no message, but the
    // list is refreshed all the same.
    MarkSent(queue);
    if (result == TUDPCmdBatchSender::brAllFinished)
        ShowInfo(APP_DW_Tip_DownloadCardSucc);
    else if (result == TUDPCmdBatchSender::brSomeFailed)
        ShowInfo(APP_DW_Error_DownloadCardFail);
    RefreshCards();
}

// Deletes in the database first and leaves the controllers to the synchronisation, which the
// operator may decline. The closing message then names the controllers that still hold one of
// these cards.
void TDW_CardConsoleForm::DeleteSelCards()
{
    const QStringList cards = GetSelCardNos();
    if (!ShowConfirm(APP_DW_Tip_QueryDeleteCards))
        return;
    {
        TProgressScope progress;
        for (int i = 0; i < cards.size(); ++i) {
            // A fresh copy for each card, since replace changes the string in place and the
            // placeholder would be gone for the second card.
            QString text = APP_DW_Tip_DeleteCard;
            ShowProgress(text.replace(QStringLiteral("%s"), cards[i]), i + 1, int(cards.size()));
            DWBiz().DeleteCard(cards[i]);
            // The list of newly entered cards is a data set of its own and would otherwise go on
            // showing the deleted number.
            if (Query_NewCard->Locate(QStringLiteral("CardNo"), {cards[i]}))
                Query_NewCard->Delete();
        }
    }
    Query_Card->Requery();
    Query_Card->First();
    LoadCardDetail();
    if (ShowConfirm(APP_DW_Tip_SynDeletedCard))
        SyncDeletedCards();
    TellCardsStillHeld(cards);
}

// Works through the controllers in the device list that are online, not just those of the cards
// deleted last, so deletes left over from earlier are carried out too. Offline controllers get no
// command here, and their pending deletes wait.
void TDW_CardConsoleForm::SyncDeletedCards()
{
    TDWCmdList list;
    {
        TWaitCursor wait;
        TDRDeviceList devices = DWBiz().GetDeviceList();
        for (const TDRDeviceItem *d : devices)
            if (DWCmdSender().GetOnline(d->FIP, d->FDevAddress))
                for (auto &c : DWCmdSender().GetDeviceDelCardCmdList(d->FDeviceID, d->FIP, d->FDevAddress))
                    list.push_back(std::move(c));
        // The device items are needed only while the commands are being built; this list owns them
        // and they are freed here.
        qDeleteAll(devices);
    }
    if (list.empty())
        return;
    int result = 0;
    {
        TDW_DownloadCardForm form(this);
        // One controller that refuses must not keep the others' deletes back.
        form.GoOnPastFailure = true;
        // The commands stay owned by the list, which is read again below for the marks and for the
        // names of the failed controllers.
        result = form.SendCmd(CmdPointers(list));
    }
    {
        TWaitCursor wait;
        // The cards this synchronisation changed are shown as stored, so
        // that their next edit is checked against what is stored now.
        Query_Card->RefreshRecords(MarkSent(list));
    }
    LoadCardDetail();
    if (result == TDW_DownloadCardForm::drFailed)
        ShowError(DownloadFailText(FailedDeviceNames(list)));
}

// Turns each downloaded pass row into a pending delete, removes the pass rows and the card, stores
// all of it in one transaction and only then sends the commands. An unreachable controller
// therefore cannot stop the deletion; its pending delete remains for the next synchronisation.
void TDW_CardConsoleForm::DeleteCurrCard()
{
    if (Query_Card->IsEmpty() || !ShowConfirm(APP_DW_Tip_QueryDeleteCard))
        return;
    // The pass rows must be those of the current card. The list may have moved since the detail
    // was last loaded, and the loop below would then delete another card's entrances.
    EnsureDetail();
    FCmdList.clear();
    // FindDevice below looks the controllers up in the device list, which has to be there first.
    EnsureDevices();
    // Copied now because the card row is deleted before these values are last used.
    const QString cardNo = CurrCardNo(), cardType = Query_Card->FieldText("CardType");
    TMyADODataSet &pass = *Query_CardPass, &del = *Query_CardDelete;
    try {
        // Each round deletes one row and starts again at the first, until none is left. Of three
        // rows with two downloaded, all three go, two pending deletes are written and at most two
        // commands are queued.
        while (!pass.IsEmpty()) {
            pass.First();
            // An entrance that was never confirmed as downloaded leaves no pending delete and gets
            // no command.
            if (pass.FieldByName(QStringLiteral("Downloaded"))->AsInteger() != 0) {
                const QString deviceID = pass.FieldText("DeviceID");
                del.Append();
                for (const char *f :
                     {"CardNo", "PassRule1", "PassRule2", "PassRule3", "PassRule4", "PassRule5", "PassRule6",
                      "PassRuleStr", "RoomNo", "DeviceID", "CardType"})
                    del.FieldByName(QLatin1String(f))->SetValue(pass.FieldByName(QLatin1String(f))->Value());
                del.Post();
                // A controller that is not in the device list gets no command now, but its pending
                // delete has already been posted above.
                if (const TDRDeviceItem *d = FindDevice(deviceID)) {
                    auto cmd = DWCmdSender().GetDownloadOneCardCmd(
                        d->FIP, d->FDevAddress, DW_DownloadType_Delete, cardNo, RowValue(cardType, pass));
                    cmd->FDeviceID = deviceID;
                    FCmdList.push_back(std::move(cmd));
                }
            }
            // Has to come last in the round: the pending delete and the card value are both read
            // from this row.
            pass.Delete();
        }
        Query_Card->Delete();
        // Up to here the edits exist only in the data sets' caches. The transaction covers just
        // the writing, so the pending deletes, the pass rows and the card are stored together or
        // not at all.
        TDbTransaction trans(*Query_Card->Connection());
        DWBiz().NoteCardDevicesChanged(cardNo);
        del.ApplyUpdates();
        pass.ApplyUpdates();
        Query_Card->ApplyUpdates();
        trans.Commit();
    } catch (const EAbort &) {
        // Caught ahead of the general handler so that an abort travels on without a second message
        // box.
        throw;
    } catch (const std::exception &e) {
        // Nothing was stored: nothing is sent, and the window shows the
        // database again.
        FCmdList.clear();
        RefreshCards();
        ShowErrorAndAbort(QString::fromUtf8(e.what()));
    }
    // Reached only after the commit, so a failed deletion keeps the number in the list of new
    // cards.
    if (Query_NewCard->Locate(QStringLiteral("CardNo"), {cardNo}))
        Query_NewCard->Delete();
    // Empty when no entrance was downloaded; then no send window opens.
    if (!FCmdList.empty()) {
        {
            TUDPCmdSendForm send(this);
            send.SendCmd(CmdPointers(FCmdList), true, false);
        }
        // Collects the keys of the card rows changed by the marks, so that only those are read
        // again and not the whole list.
        QStringList changed = MarkSent(FCmdList);
        changed += DWBiz().UpdateCardDownLoadState(QStringLiteral("ALL"));
        Query_Card->RefreshRecords(changed);
    }
    FCmdList.clear();
    LoadCardDetail();
    UpdateButtons();
    // Asked after the sending, so controllers that have just confirmed their delete are no longer
    // named.
    TellCardsStillHeld({cardNo});
}

void TDW_CardConsoleForm::ShowCardEvents()
{
    if (Query_Card->IsEmpty())
        return;
    TDW_CardEventsForm form(this);
    form.ViewEvent(CurrCardNo());
}
