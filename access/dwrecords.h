#pragma once
// Access-control records: controllers, card changes, parameter blocks and
// pass events, plus the two text encodings that every access-control
// command relies on (the six-character pass-rule string and the two-byte
// card value a controller keeps for each card).

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>

// One access controller (a DW_Device row).
class TDRDeviceItem {
public:
    QString FDeviceID;
    QString FDeviceName;
    QByteArray FDevAddress;  // decimal text of one byte, e.g. "0"
    QString FDevType;
    QString FIP;
    uint32_t FIntIP = 0;
    QString FMakeDate;
    QString FSoftVersion;
    QString FHDVersion;
    QString FModel;
    QString FRemark;
    bool FPublicEntrance = false;
    int FEventCount_UpLoaded = 0;
    int FEventCount_UnUpLoaded = 0;
    int FCardCount_Optimized = 0;
    int FCardCount_UnSorted = 0;
    int FCardCount_AddFromDS = 0;
    int FCardCount_Total = 0;
    int FCardCount_SP = 0;
    int FCardCount_Black = 0;
    int FCardCount_CPTotal = 0;
    int FCardCount_CPDownloaded = 0;
    int FCardCount_CPUnDownloaded = 0;
    int FCardCount_Valid = 0;
    QByteArray FPassRuleStr;
    QByteArray FPassword;   // secret: never traced, listed or exported
    QByteArray FOpenPass1;  // secret
    QByteArray FOpenPass2;  // secret
    int FLockDelay = 0;
    QDateTime FDeviceTime;  // invalid ("zero") until a window sets it
    int FDeviceTimeDelay = 0;
    bool FUpStatu = false;
    int FOnlineStatu = 0;
};
using TDRDeviceList = QList<TDRDeviceItem *>;

enum TCardChangeType {
    cctNew = 0,
    cctChange,
    cctDelete_NoDown,
    cctDelete_Down,
    cctOrg_NoDown,
    cctOrg_Down,
};

enum TCardType { ctUser = 0, ctControl = 1 };

// "User" exactly is a user card; every other value is a control card.
TCardType CardTypeFromText(const QString &cardType);

// One change of one card on one controller.
class TCardItem {
public:
    QString FCardID;
    QByteArray FCardNo;
    QString FRoomNo;
    QString FDeviceID;
    QString FDeviceName;
    QByteArray FDevAddress;
    TCardType FCardType = ctUser;
    TCardChangeType FChangeType = cctNew;
    QString FIP;
    QByteArray FPassRuleStr;
};

// One pass event read from a controller.
class TDRPassEventItem {
public:
    QByteArray FCardNo;  // 8 decimal digits
    QByteArray FRoomNo;  // mapped card value
    bool FPass = false;
    QDateTime FPassTime;
};
using TDRPassEventList = QList<TDRPassEventItem *>;

// The parameter block of a controller (read by E6 A9, partly written by E6 A8).
struct TDRDeviceParam {
    QByteArray Password;   // 8 characters on the wire; secret
    QByteArray OpenPass1;  // 4; secret
    QByteArray OpenPass2;  // 4; secret
    bool UpStatu = false;
    int OpenDelay = 0;
    QString HDVer;    // 15 characters as read
    QString SoftVer;  // 8 characters as read
    int CardCount_Sorted = 0;
    int CardCount_AddFromDS = 0;
    int CardCount_SP = 0;
    int CardCount_Black = 0;
    int CardCount_Total = 0;
    int CardCount_Valid = 0;
    QString PassRuleStr;
    int EventCount = 0;
};

// Widths of the parameter-block texts on the wire.
constexpr int DR_PasswordLen = 8;
constexpr int DR_OpenPassLen = 4;
constexpr int DR_HDVerLen = 15;
constexpr int DR_SoftVerLen = 8;

// ---- Pass-rule string and card value ----------------------------------------

// "99" + two upper-case hex digits of the rule mask (bit i-1 for character i
// being '1', over the whole string, truncated to 8 bits).
QByteArray PassRuleStrToCode(const QByteArray &passRuleStr);
// Characters 3 and 4 of a card value read as a hex byte; bits 0..5 give the
// six characters (bits 6 and 7 ignored). A value that is too short or not
// hex gives "000000".
QByteArray CodeToPassRuleStr(const QByteArray &code);
// The six '0'/'1' characters of a rule mask.
QByteArray RuleMaskToPassRuleStr(int mask);
// Whether character i (1..6) of a pass-rule string is '1'.
bool PassRuleChar(const QByteArray &passRuleStr, int i);
// The last four characters of a room number (the whole number when shorter).
QByteArray RoomNoToCardValue(const QByteArray &roomNo);
// Card value of a stored card: the room for a "User" card, else the rule code.
QByteArray CardValueOf(const QString &cardType, const QByteArray &roomNo, const QByteArray &passRuleStr);
// Card type word stored with a pass event: "Control" when the room value
// begins with "99", else "User".
QString PassEventCardType(const QByteArray &roomNo);

// Mapping of a card value read from a controller (four hex digits).
QByteArray RoomCodeToRoomNo(const QByteArray &code);

// A text of a parameter block cut or padded (with blanks) to its fixed width,
// so that the fields after it keep their offsets.
QByteArray FitFixedWidth(const QByteArray &text, int width);
// A secret shown in traces: its length in '*'.
QByteArray MaskSecret(const QByteArray &secret);
