#pragma once
// Every database operation of the console: the lists of calls, alarms,
// events, recordings and snapshots, the stores of one record, the alarm and
// message updates, the dial-pad lookup and the start-up patch. Each write
// runs in a transaction of its own (a savepoint inside a caller's); every
// value from the guard, a device or a record reaches its statement as a
// parameter. Database errors raise EDatabaseError to the caller.

#include "dbjournal.h"
#include "wardrunrecords.h"

#include <QString>

class TMyADOConnection;

// The lists hold at most this many rows, newest first.
constexpr int WardrunListLimit = 500;

class TWardrun_BizObject {
public:
    explicit TWardrun_BizObject(TMyADOConnection *conn = nullptr) : FConn(conn) {}
    void SetConnection(TMyADOConnection *conn) { FConn = conn; }
    TMyADOConnection &DB() const;  // throws when no connection is set

    // ---- lists (new lists of new records; the caller frees them)
    TCallList GetCallList(TCallListType listType);
    TAlarmList GetAlarmList(TAlarmType listType);
    TEventList GetEventList(TEventType listType);
    // "CAP": JPG and BMP; "JPG" or "BMP": that type. Anything else: empty,
    // without a query.
    TRecordList GetCapList(const QString &loadType, const TRecordFilter &filter);
    // "ALL": every type but JPG and BMP; "AV", "Audio", "Video": that type.
    // Anything else: empty, without a query.
    TRecordList GetRecordList(const QString &loadType, const TRecordFilter &filter);
    // The message window's history, newest first.
    TMessageList GetMessageList(int maxRows = 2000);

    // ---- stores (one new row each; a record without a key gets a new one,
    // written back into the record)
    void SaveCallList(TCallListItem &item);
    void SaveAlarm(TAlarmItem &item);
    // True when an alarm or service request of this device (IP and address
    // text) with this command id was stored at since or later: the device
    // sent it again.
    bool AlarmStored(const QString &ip, const QString &devAddr, int cmdID, const QDateTime &since);
    void SaveEvent(TEventItem &item);
    void SaveRecord(TRecordItem &item);
    void SaveMessage(TMessageItem &item);  // a sent message

    // ---- updates and lookups
    void SetAlarmViewed(const QString &alarmID);
    // A delivery report from the device at ip for the message sent with
    // cmdID: the newest message to that IP with that id and no report yet
    // gets Succeed = succ and Replyed. Command ids repeat across devices and
    // after the counter wraps, so the id alone never decides. True when a
    // message was marked.
    bool SetMessageReturn(const QString &ip, int cmdID, bool succ);
    // A delivery report as the event pump stores it: SetMessageReturn,
    // unless the newest message to ip with cmdID has this very report
    // already (the device sent it again after the console's answer was
    // forgotten, or the journal's move of it ran again after its commit):
    // a second mark would go to an older message of the same id. True when
    // a message carries the report.
    bool StoreMessageReport(const QString &ip, int cmdID, bool succ);
    // The IP of the enabled device whose IP input code is the text typed on
    // the dial pad (letters without case); empty when there is none.
    QString GetCallIP(const QString &input);
    // The auto-start option is "True"; false also without an option table.
    bool IsAutoStartup();

    // The console's start-up patch: the option table with every missing
    // default row, the room table and the rest of the console's schema,
    // whatever of it is missing, in one transaction. Running it again
    // changes nothing.
    void DoAutoPatch();

private:
    TMyADOConnection *FConn;
    TRecordList LoadRecords(const QString &typeCondition, const QStringList &types,
                            const TRecordFilter &filter);
};

// A call, alarm or event as an entry of the event journal (its key set):
// once the database is back, its replay stores it unless a row with its key
// is stored already.
TDbJournalEntry WardrunJournalEntry(const TCallListItem &item);
TDbJournalEntry WardrunJournalEntry(const TAlarmItem &item);
TDbJournalEntry WardrunJournalEntry(const TEventItem &item);
// A delivery report as an entry of the event journal: its replay stores it
// as StoreMessageReport does.
TDbJournalEntry WardrunMessageReportEntry(const QString &ip, int cmdID, bool succ);

// The program's one business object (its connection is set at login).
TWardrun_BizObject &Wardrun_BizObject();

// The auto-start test on a given connection, for the automatic login
// (TMyApplication::EnableAutoLogin).
bool WardrunIsAutoStartup(TMyADOConnection &conn);
