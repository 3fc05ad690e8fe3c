#pragma once
// The access-control program's event pump: what its 20 ms timer runs. Each
// tick takes the queued commands in arrival order until the queue is empty
// or about 10 ms are used, passes each through the duplicate filter, and
// stores the card passes of the tick in one transaction; each is answered
// only after that transaction has committed. While the database is away, or
// its lock is not given within the short wait of the pump's transaction,
// the tick's passes go to the event journal and are answered once it is on
// the disk; the journal's passes are moved into the database at the start
// of the ticks once it takes them again. A pass that is neither stored nor
// journaled is not answered (its controller sends it again, and the filter
// takes that sending as new). Errors end in OnError, never in a box.

#include "udptransfer.h"

#include <QString>

#include <functional>

// The tip text of a pump failure: the notice and the first line of the
// driver's message (its further lines quote the statement).
QString EventsNotStoredNotice(const QString &error);

class TDbJournal;
class TDWCmdSender;
class TDWCommandFilter;
class TMyADOConnection;

class TDWEventPump {
public:
    TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                 TMyADOConnection &conn);
    // One failure of the tick (a database error, say), with its message.
    std::function<void(const QString &error)> OnError;
    // The journal of the passes the database cannot take (null: the
    // program's).
    TDbJournal *FJournal = nullptr;
    // One tick; the number of commands taken. Takes none while the
    // connection is inside a transaction of someone else's: its rollback
    // would take the pump's rows along after their answers went out.
    int Tick(int budgetMs = kEventTickBudgetMs) noexcept;

private:
    void Report(const QString &error) noexcept;

    TUDPCmdTransfer &FTransfer;
    TDWCmdSender &FSender;
    TDWCommandFilter &FFilter;
    TMyADOConnection &FConn;
};
