#pragma once
// The access-control program's event pump: what its 20 ms timer runs, and
// the thread that stores what the ticks take. Each tick takes the queued
// commands in arrival order until the queue is empty or its budget is
// spent, passes each through the duplicate filter and hands the card
// passes on to the store thread; it never waits on the database, so a
// database that is slow, busy or away costs the window nothing. The store
// thread has a connection of its own: it stores what the ticks handed on
// with one statement in one transaction, and answers each pass only after
// that transaction has committed. While the database is away, or its lock
// is not given within the short wait of the store's transaction, the
// passes go to the event journal and are answered once it is on the disk;
// the journal's passes are moved into the database before the next ones
// once it takes them again. A pass that is neither stored nor journaled is
// not answered (its controller sends it again, and the filter takes that
// sending as new). The answers are posted to the transport, which sees to
// their acknowledgement. The transport holds the card passes
// (DWHeldEvent): a sending of one queued or being stored goes no further
// than its acknowledgement, and one of an event answered lately is
// answered again from the transport's memory, both on receipt. Errors end
// in OnError, on the tick's thread, never in a box. The store thread also
// tells the transport the controllers' addresses, every few seconds: the
// datagrams of any other sender are traced a few a second, then counted,
// and so are the lines of its passes that no registered controller sent.

#include "dwbiz.h"
#include "udptransfer.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

// The tip text of a pump failure: the notice and the first line of the
// driver's message (its further lines quote the statement).
QString EventsNotStoredNotice(const QString &error);

class TDropTrace;
class TDbJournal;
class TDbStoreBatch;
class TDWCmdSender;
class TDWCommandFilter;
class TMyADOConnection;

// The pushed events a program that stores card passes has its transport
// hold (TTransferSettings::HeldEvent): the card passes.
bool DWHeldEvent(const TUDPCmd &cmd);

// A card pass a pump took, stored with the others of its store batch and
// answered after their commit (the access program's pump and the console's).
struct TPumpPass {
    QString IP;
    QByteArray DevAddr;
    uint16_t CmdID = 0;
    QByteArray Key;  // the event's, for the transport's answer memory
    TDW_BizObject::TPassEvent Event;
    TDW_BizObject::TStoreResult Result = TDW_BizObject::TStoreResult::NoController;
    bool Failed = false;
    bool Stored = false;  // the store ran (else the pass went to the journal)
};
// The pass of a received command; nullopt for another command or one that
// does not parse.
std::optional<TPumpPass> PumpPassOf(const TUDPCmd &cmd);
// passes as one write of batch on conn: one statement for all and, when it
// fails, each on its own, so that one bad pass costs no other its answer;
// each answered through sender after the commit (answerUnregistered: also
// a pass of no registered controller) or marked Failed. passes must stay
// until the batch is flushed. unregistered, when given, takes the lines of
// the passes no registered controller sent (a few a second for each
// sender, then counted).
void AddPumpPasses(TDbStoreBatch &batch, TMyADOConnection &conn, std::vector<TPumpPass> &passes,
                   TDWCmdSender &sender, bool answerUnregistered, std::function<void(const QString &)> error,
                   TDropTrace *unregistered = nullptr);

class TDWEventPump {
public:
    // conn: the program's connection; the store thread opens one of its own
    // to the same database. journal null: the program's.
    TDWEventPump(TUDPCmdTransfer &transfer, TDWCmdSender &sender, TDWCommandFilter &filter,
                 TMyADOConnection &conn, TDbJournal *journal = nullptr);
    // Stores what was handed on and not yet stored, then stops the thread.
    ~TDWEventPump();
    TDWEventPump(const TDWEventPump &) = delete;
    TDWEventPump &operator=(const TDWEventPump &) = delete;

    // One failure of the store (a database error, say), with its message;
    // told by the next tick.
    std::function<void(const QString &error)> OnError;
    // One tick; the number of commands taken.
    int Tick(int budgetMs = kEventTickBudgetMs) noexcept;
    // Repeats answered from memory so far.
    int RepeatsAnswered() const { return FRepeatsAnswered; }

private:
    class TStore;
    void TakeResults() noexcept;
    void Report(const QString &error) noexcept;

    TUDPCmdTransfer &FTransfer;
    TDWCommandFilter &FFilter;
    // The keys of the passes handed on and not yet stored, journaled or
    // given up, as the last tick heard.
    QSet<QByteArray> FInStore;
    int FRepeatsAnswered = 0;
    std::unique_ptr<TStore> FStore;  // last: its thread stops first
};
