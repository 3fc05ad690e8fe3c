#pragma once
// The console's records: calls, alarms and service requests, call events,
// recordings and snapshots, and short messages, each carried between the
// console's windows and its Wardrun_ table. Device addresses are the two
// unified address bytes; a row holds them as upper-case hexadecimal text
// ("0101", "D096").

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTime>

#include <cstdint>
#include <memory>

class TMyADODataSet;

using ByteString = QByteArray;

enum TCallListType { cltAll, cltCallOut, cltInComing, cltMissed };
enum TCallDir { cdCall, cdInComing };
enum TAlarmType { atAll, atAlarm, atEvent, atUnViewed };
enum TEventType { etAll, etCall, etMessage, etAlarm, etDoorStatu };

// "Call" and "InComing"; every stored text other than "Call" reads as an
// incoming call.
QString CallDirText(TCallDir dir);
TCallDir CallDirFromText(const QString &text);
// The stored EventType of a list kind ("Call", "Message", "Alarm",
// "DoorStatu"); empty for etAll.
QString EventTypeText(TEventType type);

// Two address bytes as upper-case hexadecimal text and back; a text that is
// not whole hexadecimal pairs gives no bytes.
QByteArray DevAddrToHex(const ByteString &addr);
ByteString DevAddrFromHex(const QString &text);

// A span as "mm:ss", or "hh:mm:ss" (hours counted on past 23) when
// alwaysHours is set or the span is an hour or more. A span that is
// negative or has an invalid end is zero.
QString DurationText(const QDateTime &from, const QDateTime &to, bool alwaysHours);

// The record and snapshot lists' filter. A null date leaves that end of the
// range open; the time is added to its date; "ALL" accepts any IP or address.
struct TRecordFilter {
    QDate StartDate;
    QTime StartTime{0, 0};
    QDate EndDate;
    QTime EndTime{0, 0};
    QString IP = QStringLiteral("ALL");
    QString DevAddr = QStringLiteral("ALL");

    void Clear() { *this = TRecordFilter(); }
    // A date set, or IP or address other than "ALL".
    bool IsActive() const;
};

// One call (Wardrun_Call).
class TCallListItem {
public:
    QString FDispName;  // [Building]
    TCallDir FCallDir = cdInComing;
    QString FCallID;
    QDateTime FCallTime;
    QDateTime FEndTime;
    QString FDevAddr;  // hexadecimal text
    bool FMissed = false;
    bool FProcessed = false;
    QString FIP;
    QString FComputerName;
    QDateTime FStartTime;

    ByteString UnifyAddr() const { return DevAddrFromHex(FDevAddr); }
    // "Length:", two blanks and the talk time: "00:00" for a missed call,
    // else EndTime - StartTime as mm:ss, as hh:mm:ss from an hour on.
    QString TimeLenStr() const;

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
    // The stored columns as an entry of the event journal, and back.
    QJsonObject ToJournal() const;
    void FromJournal(const QJsonObject &data);
};

// One alarm, service request or notice (Wardrun_Alarm). Building and
// DevType of the row are not the record's.
class TAlarmItem {
public:
    bool FViewed = false;
    QString FAlarmID;
    QDateTime FAlarmTime;
    int FRegionIndex = 0;
    QString FComputerName;
    QString FAlarmType;
    bool FIsAlarm = false;  // false: a service request or another notice
    QString FAlarmDesc;
    QString FDevAddr;   // hexadecimal text
    bool FTip = false;  // the alarm tip is to show it
    QString FIP;
    uint32_t FTimeTick = 0;  // arrival tick (not stored): repeats are merged by it
    uint8_t FAlarmCode = 0;  // not stored
    int FCmdID = 0;          // the device's command id: a resend carries the same

    ByteString UnifyAddr() const { return DevAddrFromHex(FDevAddr); }
    ByteString GetUnifyAddr() const { return UnifyAddr(); }

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
    QJsonObject ToJournal() const;
    void FromJournal(const QJsonObject &data);
};

// One call event (Wardrun_Event).
class TEventItem {
public:
    QString FEventID;
    QDateTime FEventTime;
    QString FComputerName;
    QString FEventType;
    ByteString FDevAddr;  // raw address bytes; empty when the event has none
    QString FEventDesc;
    QString FIP;
    bool FIsError = false;

    QString DispAddr() const { return QString::fromLatin1(DevAddrToHex(FDevAddr)); }

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
    QJsonObject ToJournal() const;
    void FromJournal(const QJsonObject &data);
};

// One recording or snapshot (Wardrun_Cap). MediaType: "AV", "Audio",
// "Video" for recordings, "JPG", "BMP" for snapshots.
class TRecordItem {
public:
    QString FMediaType;     // [FileType]
    QString FRecordID;      // [CapID]
    QDateTime FRecordTime;  // [CapTime]
    QString FComputerName;
    ByteString FDevAddr;  // raw address bytes
    QString FIP;
    QString FDispAddr;  // [Building]
    QString FFileName;  // full path
    QDateTime FEndTime;

    // EndTime - RecordTime as hh:mm:ss.
    QString TimeLen() const { return DurationText(FRecordTime, FEndTime, true); }
    std::unique_ptr<TRecordItem> Clone() const { return std::make_unique<TRecordItem>(*this); }

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
};

// One sent short message (Wardrun_Message) and its delivery report.
class TMessageItem {
public:
    QString FMsgID;
    QString FSubject;
    QString FContent;
    QString FRecipients;  // the recipient's name as the message window showed it
    QDateTime FSendTime;
    QString FComputerName;
    int FCmdID = 0;  // the command id the message was sent with
    bool FSucceed = false;
    bool FReplyed = false;
    QString FIP;  // the recipient device's IP: its delivery report comes from there

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
};

// Lists of new records; the caller owns list and records.
using TCallList = QList<TCallListItem *>;
using TAlarmList = QList<TAlarmItem *>;
using TEventList = QList<TEventItem *>;
using TRecordList = QList<TRecordItem *>;
using TMessageList = QList<TMessageItem *>;
