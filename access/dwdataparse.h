#pragma once
// Payloads of the access-controller command set (code 0xE6, sub codes 0xA0
// to 0xB0) and of the card-pass event a controller pushes (0xE2 0x02, which
// the PC answers with 0xE2 0x82).
//
// Wire encodings used throughout:
//  - controller address: one byte, the decimal address text as a number;
//  - D2 byte: a value 0..99 as packed decimal plus 0x30 (12 -> 0x42);
//  - offset byte: n + 0x30; rule index byte: index + 0x2F;
//  - card number: 3 bytes big-endian (at most 16777215), read back as
//    8 decimal digits; card value: 2 bytes big-endian, four hex digits.
// Every answer checks its counts and lengths against the bytes present and
// against the room of its arrays before it fills a record.

#include "baseparse.h"
#include "dwrecords.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <QTime>

#include <array>
#include <functional>

// Two-byte code constants (command code, sub code).
constexpr uint8_t DW_CmdCode = 0xE6;
constexpr uint8_t DW_Sub_DownloadCard = 0xA0;
constexpr uint8_t DW_Sub_ReadCard = 0xA1;
constexpr uint8_t DW_Sub_DownloadPassRuleTime = 0xA2;
constexpr uint8_t DW_Sub_ReadPassRuleTime = 0xA3;
constexpr uint8_t DW_Sub_DownloadPassRule = 0xA4;
constexpr uint8_t DW_Sub_ReadPassRule = 0xA5;
constexpr uint8_t DW_Sub_DownloadHoliday = 0xA6;
constexpr uint8_t DW_Sub_ReadHoliday = 0xA7;
constexpr uint8_t DW_Sub_DownloadParamter = 0xA8;
constexpr uint8_t DW_Sub_ReadParamter = 0xA9;
constexpr uint8_t DW_Sub_DownloadTime = 0xAA;
constexpr uint8_t DW_Sub_ReadTime = 0xAB;
constexpr uint8_t DW_Sub_ReadEvent = 0xAC;
constexpr uint8_t DW_Sub_ClearCard = 0xAD;
constexpr uint8_t DW_Sub_OpenLock = 0xAE;
constexpr uint8_t DW_Sub_ClearEvent = 0xAF;
constexpr uint8_t DW_Sub_CheckOnline = 0xB0;
constexpr uint8_t DW_EventCode = 0xE2;
constexpr uint8_t DW_Sub_CardPassEvent = 0x02;
constexpr uint8_t DW_Sub_CardPassReply = 0x82;

constexpr uint8_t DW_DownloadType_Overlay = 0x30;
constexpr uint8_t DW_DownloadType_Add = 0x40;
constexpr uint8_t DW_DownloadType_Delete = 0x50;
constexpr uint8_t DW_ReadType_All = 0x30;
constexpr uint8_t DW_ReadType_UnRegister = 0x34;
constexpr uint8_t DW_ReturnSucc = 0x30;
constexpr uint8_t DW_PRMT_V = 0x30;

constexpr int DW_MaxCardsPerFrame = 36;    // what the sender packs
constexpr int DW_MaxCardsInDatagram = 47;  // what the datagram could carry
constexpr int DW_MaxHolidays = 24;
constexpr int DW_MaxEventsPerAnswer = 20;
constexpr uint32_t DW_MaxCardNo = 16777215;  // three bytes
// A pass-rule date goes out as a year byte of 0..99 after 2000.
constexpr int DW_FirstRuleYear = 2000;
constexpr int DW_LastRuleYear = 2099;

// The wire forms of a card, as E6 A0 packs them; EConvertError (naming the
// value) when the text is no decimal card number up to DW_MaxCardNo, or no
// card value of up to four hexadecimal digits.
uint32_t DWCardNoToWire(const QString &cardNo);
uint32_t DWCardValueToWire(const QString &cardValue);
// Whether a date can be a pass-rule date (DW_FirstRuleYear..DW_LastRuleYear).
bool IsDWPassRuleDate(const QDate &date);

// The PC clock as the payloads read it (packing the clock, the event-date
// rule, ReferTime). Tests replace it; an empty function restores the clock.
QDateTime DWCurrentDateTime();
void SetDWClock(std::function<QDateTime()> clock);

// Enters every payload class below into the registry and installs the
// trace filter below; safe to call again.
void RegisterDWParses();
// A datagram as it may be traced: the controller password and the
// door-opening codes of parameter-block frames (E6 A8, E6 A9) become '*'.
QByteArray MaskDWSecretsInFrame(const QByteArray &frame);

// ---- Line lists "CardNo=value" ----------------------------------------------
QString CardLineName(const QString &line);
QString CardLineValue(const QString &line);
// Replaces the value of an existing name, else appends the line.
void SetCardLine(QStringList &list, const QString &cardNo, const QString &value);

// ---- Payload classes -------------------------------------------------------

// Every 0xE6 payload carries the controller address first.
template <class Derived, class Base = TBaseParse>
class TParse_DRImpl : public TParseImpl<Derived, Base> {
public:
    QByteArray FDRAddr;  // decimal text
};

class TParse_DR : public TParse_DRImpl<TParse_DR> {};

class TParse_DW_DownloadCard_S : public TParse_DRImpl<TParse_DW_DownloadCard_S> {
public:
    void DoPackingData() override;
    void AddCard(const QString &cardNo, const QString &roomNo);
    int CardCount() const { return int(FCardList.size()); }

    int FDownloadType = DW_DownloadType_Overlay;
    int FFrameNo = 1;
    QStringList FCardList;  // CardNo=value (four hex digits)
};

class TParse_DW_DownloadCard_R : public TParseImpl<TParse_DW_DownloadCard_R, TParse_BaseReturn> {};

class TParse_DW_ReadCard_S : public TParse_DRImpl<TParse_DW_ReadCard_S> {
public:
    void DoPackingData() override;
    int FReadType = DW_ReadType_All;
    int FFrameNo = 1;
};

class TParse_DW_ReadCard_R : public TParse_DRImpl<TParse_DW_ReadCard_R> {
public:
    void DoParseData() override;
    int GetCardCount() const { return int(FCardList.size()); }

    int FReadType = 0;
    int FFrameNo = 0;
    QStringList FCardList;  // 8-digit CardNo = mapped value; empty slots left out
    int FPackCount = 0;     // entries in the frame
};

// Six date ranges, index 1..6 for rules 1..6.
struct TDWRuleDates {
    TDWRuleDates();
    std::array<QDate, 6> FStartTimes;
    std::array<QDate, 6> FEndTimes;
};

class TParse_DW_DownloadPassRuleTime_S : public TParse_DRImpl<TParse_DW_DownloadPassRuleTime_S> {
public:
    void DoPackingData() override;
    void SetStartTime(int rule, const QDate &date);
    void SetEndTime(int rule, const QDate &date);
    TDWRuleDates FDates;
};
class TParse_DW_DownloadPassRuleTime_R
    : public TParseImpl<TParse_DW_DownloadPassRuleTime_R, TParse_BaseReturn> {};

class TParse_DW_ReadPassRuleTime_S : public TParse_DRImpl<TParse_DW_ReadPassRuleTime_S> {
public:
    void DoPackingData() override;
};
class TParse_DW_ReadPassRuleTime_R : public TParse_DRImpl<TParse_DW_ReadPassRuleTime_R> {
public:
    void DoParseData() override;
    QDate GetStartTime(int rule) const;
    QDate GetEndTime(int rule) const;
    TDWRuleDates FDates;
};

// 7 weekdays x 5 slots of (start, end).
struct TDWRuleTimers {
    TDWRuleTimers();
    bool Set(int week, int timerIndex, const QTime &start, const QTime &end);
    bool Get(int week, int timerIndex, QTime &start, QTime &end) const;
    std::array<std::array<std::pair<QTime, QTime>, 5>, 7> FTimers;
};

class TParse_DW_DownloadPassRule_S : public TParse_DRImpl<TParse_DW_DownloadPassRule_S> {
public:
    void DoPackingData() override;
    void SetRuleTimer(int week, int timerIndex, const QTime &startTime, const QTime &endTime);
    int FRuleIndex = 1;
    TDWRuleTimers FRuleTimers;
};
class TParse_DW_DownloadPassRule_R : public TParseImpl<TParse_DW_DownloadPassRule_R, TParse_BaseReturn> {};

class TParse_DW_ReadPassRule_S : public TParse_DRImpl<TParse_DW_ReadPassRule_S> {
public:
    void DoPackingData() override;
    int FRuleIndex = 1;
};
class TParse_DW_ReadPassRule_R : public TParse_DRImpl<TParse_DW_ReadPassRule_R> {
public:
    void DoParseData() override;
    bool GetRuleTimer(int week, int timerIndex, QTime &startTime, QTime &endTime) const;
    int FRuleIndex = 0;
    TDWRuleTimers FRuleTimers;
};

class TParse_DW_DownloadHoliday_S : public TParse_DRImpl<TParse_DW_DownloadHoliday_S> {
public:
    void DoPackingData() override;
    // False (and nothing stored) once 24 holidays are held.
    bool AddHoliday(const QDate &holiday);
    int FRuleIndex = 1;
    int FHolidayCount = 0;
    std::array<QDate, DW_MaxHolidays> FHolidays;
};
class TParse_DW_DownloadHoliday_R : public TParseImpl<TParse_DW_DownloadHoliday_R, TParse_BaseReturn> {};

class TParse_DW_ReadHoliday_S : public TParse_DRImpl<TParse_DW_ReadHoliday_S> {
public:
    void DoPackingData() override;
    int FRuleIndex = 1;
};
class TParse_DW_ReadHoliday_R : public TParse_DRImpl<TParse_DW_ReadHoliday_R> {
public:
    void DoParseData() override;
    // Slot n = 1..24; a null date for an empty slot or an index outside.
    QDate GetHoliday(int n) const;
    int FRuleIndex = 0;
    int FHolidayCount = 0;
    std::array<QDate, DW_MaxHolidays> FHolidays;
};

class TParse_DW_DownloadParamter_S : public TParse_DRImpl<TParse_DW_DownloadParamter_S> {
public:
    void DoPackingData() override;
    int FPRMT_V = DW_PRMT_V;
    QByteArray FPassword;
    bool FUpStatu = false;
    QByteArray FOpenPass1;
    QByteArray FOpenPass2;
    int FOpenDelay = 0;
};
class TParse_DW_DownloadParamter_R : public TParseImpl<TParse_DW_DownloadParamter_R, TParse_BaseReturn> {};

class TParse_DW_ReadParamter_S : public TParse_DRImpl<TParse_DW_ReadParamter_S> {
public:
    void DoPackingData() override;
    int FPRMT_V = DW_PRMT_V;
};
class TParse_DW_ReadParamter_R : public TParse_DRImpl<TParse_DW_ReadParamter_R> {
public:
    static constexpr int Length = 56;
    void DoParseData() override;
    int FPRMT_V = 0;
    QByteArray FPassword;
    bool FUpStatu = false;
    QByteArray FOpenPass1;
    QByteArray FOpenPass2;
    int FOpenDelay = 0;
    QString FHDVer;
    QString FSoftVer;
    int FCardCount_Sorted = 0;
    int FCardCount_AddFromDS = 0;
    int FCardCount_SP = 0;
    int FCardCount_Black = 0;
    int FCardCount_Total = 0;
    int FCardCount_Valid = 0;
    QString FPassRuleStr;
    int FEventCount = 0;
};

class TParse_DW_DownloadTime_S : public TParse_DRImpl<TParse_DW_DownloadTime_S> {
public:
    void DoPackingData() override;
    int FPRMT_V = DW_PRMT_V;
};
class TParse_DW_DownloadTime_R : public TParseImpl<TParse_DW_DownloadTime_R, TParse_BaseReturn> {};

class TParse_DW_ReadTime_S : public TParse_DRImpl<TParse_DW_ReadTime_S> {
public:
    void DoPackingData() override;
    int FPRMT_V = DW_PRMT_V;
};
class TParse_DW_ReadTime_R : public TParse_DRImpl<TParse_DW_ReadTime_R> {
public:
    void DoParseData() override;
    int FPRMT_V = 0;
    QDateTime FDRTime;
    QDateTime FReferTime;
};

class TParse_DW_ReadEvent_S : public TParse_DRImpl<TParse_DW_ReadEvent_S> {
public:
    void DoPackingData() override;
    int FPRMT_V = DW_PRMT_V;
};

// One event inside an E6 AC answer.
struct TDRPassEvent {
    QByteArray CardNo;
    QByteArray RoomNo;
    bool Pass = false;
    QDateTime PassTime;
};

class TParse_DW_ReadEvent_R : public TParse_DRImpl<TParse_DW_ReadEvent_R> {
public:
    void DoParseData() override;
    // A copy of event i (0..19); an empty record outside.
    TDRPassEvent GetEvent(int i) const;
    int FPRMT_V = 0;
    int FEventCount = 0;
    std::array<TDRPassEvent, DW_MaxEventsPerAnswer> FEvents;
};

class TParse_DW_ClearCard_S : public TParse_DRImpl<TParse_DW_ClearCard_S> {
public:
    void DoPackingData() override;
    int FCardType = 0x30;
};
class TParse_DW_ClearCard_R : public TParseImpl<TParse_DW_ClearCard_R, TParse_BaseReturn> {};

class TParse_DW_OpenLock_S : public TParse_DRImpl<TParse_DW_OpenLock_S> {
public:
    void DoPackingData() override;
};
class TParse_DW_OpenLock_R : public TParseImpl<TParse_DW_OpenLock_R, TParse_BaseReturn> {};

class TParse_DW_ClearEvent_S : public TParse_DRImpl<TParse_DW_ClearEvent_S> {
public:
    void DoPackingData() override;
};
class TParse_DW_ClearEvent_R : public TParseImpl<TParse_DW_ClearEvent_R, TParse_BaseReturn> {};

class TParse_DW_CheckOnline_S : public TParse_DRImpl<TParse_DW_CheckOnline_S> {
public:
    void DoPackingData() override;
};
// Any answer counts; nothing is read.
class TParse_DW_CheckOnline_R : public TParse_DRImpl<TParse_DW_CheckOnline_R> {};

class TParse_Event_CardPass_R : public TParseImpl<TParse_Event_CardPass_R> {
public:
    static constexpr int Length = 11;
    void DoParseData() override;
    QByteArray FDevAddr;  // two bytes, PC form
    QByteArray FCardNo;
    QByteArray FRoomNo;
    QDateTime FPassTime;
    bool FPassed = false;
    // The pass's date and time were no date: FPassTime is the PC's clock.
    bool FTimeFromClock = false;
};

class TParse_Event_CardPass_Reply : public TParseImpl<TParse_Event_CardPass_Reply> {
public:
    // The answer carries no data; the fields are kept for the sender.
    void DoPackingData() override { FData.clear(); }
    char FReplyCode = 0x01;
    QByteArray FDevAddr;
};

// The event-date rule: month/day/hour/minute of an event get the year of
// `now`, less one when the month lies after now's month; an invalid date or
// time gives `now` cut to the minute, and sets *fromClock.
QDateTime DWEventDateTime(int month, int day, int hour, int minute, const QDateTime &now,
                          bool *fromClock = nullptr);
