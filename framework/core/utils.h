#pragma once
// Small free routines shared by every program: conversions between numbers,
// texts and raw bytes (device payloads are built from these), IPv4 checks,
// wrap-safe tick differences, property access by name, and friends.
//
// A "byte string" is a QByteArray whose bytes are raw 0x00..0xFF values; a
// 0x00 byte is an ordinary character.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QObject;

using ByteString = QByteArray;

// Raised where a conversion cannot produce a value (the platform's
// integer/float conversion error).
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- Number, text and byte conversions -------------------------------------
QString IntToStrZero(int32_t value, int width);
QByteArray IntToAnsiStrZero(int32_t value, int width);
ByteString IntToBCDStr(int32_t value, int byteCount);
int32_t BCDStrToInt(const ByteString &bytes);  // throws EConvertError
ByteString IntToBytes(uint32_t value, unsigned byteCount);
int32_t BytesToInt(const ByteString &bytes);
QByteArray BytesToHex(const ByteString &bytes);
// One hex digit (either case) to its value 0..15; -1 for anything else.
int HexDigitValue(char c);
// Pairs of hex digits to bytes. Bad input is reported: nullopt for a
// non-hex pair (an odd last character is ignored, as before).
std::optional<ByteString> HexToBytes(const QByteArray &hex);
QString StrToHexText(const QString &text);

// ---- Tests and Boolean texts ------------------------------------------------
bool IsDigits(const QString &text);
bool IsTrueStr(const QString &text);
QString BoolToText(bool value);
bool IsDateStr(const QString &text);
bool IsTimeStr(const QString &text);
bool IsDateTimeStr(const QString &text);
bool IsFloatStr(const QString &text);
bool VarIsNullOrEmpty(const QVariant &value);

// ---- Numbers and time -------------------------------------------------------
long double RoundFloat(long double value, int digits);  // throws EConvertError

// Milliseconds since an arbitrary start, as a 32-bit count that wraps. The
// clock is injectable so that tests can place it anywhere, also across the wrap.
class TickClock {
public:
    virtual ~TickClock() = default;
    virtual uint32_t Now() const = 0;
};
// The process-wide clock (std::chrono::steady_clock unless replaced).
const TickClock &GetTickClock();
// Replaces the process-wide clock; nullptr restores the steady clock. The
// caller keeps ownership and must keep it alive while installed.
void SetTickClock(const TickClock *clock);
uint32_t GetTickCount32();
// Exact modular difference Now - start, also across the 32-bit wrap.
uint32_t GetTickDiff(uint32_t start);

// ---- IPv4 addresses ---------------------------------------------------------
// Strict dotted decimal: four parts of 1-3 digits, 0..255, no leading zeros
// (except "0" itself), nothing else. Returns the address in host order.
std::optional<uint32_t> ParseIPv4(const QString &text);
bool IsValidIP(const QString &text);
int GetIPFirstOctet(const QString &text);
int GetIPSecondOctet(const QString &text);
int GetIPThirdOctet(const QString &text);
int GetIPLastOctet(const QString &text);
QByteArray GetIPPrefix(const QString &text);
QString IPToText(uint32_t hostOrder);
// The address as the number the IntIP columns hold (the first octet the
// most significant), blanks around it ignored; -1 for a text that is no
// dotted address.
qint64 IPToIntIP(const QString &ip);

// ---- Objects, lists and properties by name ----------------------------------
template <typename T>
void ClearListObjects(QList<T *> &list)
{
    while (!list.isEmpty())
        delete list.takeLast();
}
template <typename T>
void FreeListAndObjects(QList<T *> *&list)
{
    if (!list)
        return;
    ClearListObjects(*list);
    delete list;
    list = nullptr;
}

// The kinds a property can have, as the call-parameter code distinguishes them.
enum class TTypeKind {
    tkUnknown = 0,
    tkInteger,
    tkChar,
    tkEnumeration,
    tkFloat,
    tkString,
    tkSet,
    tkClass,
    tkMethod,
    tkWChar,
    tkLString,
    tkWString,
    tkVariant,
    tkInt64,
};

bool HasProp(const QObject *obj, const QString &name);
TTypeKind GetPropKind(const QObject *obj, const QString &name);
bool GetBoolProp(const QObject *obj, const QString &name);
int GetIntProp(const QObject *obj, const QString &name);
QObject *GetObjectProp(const QObject *obj, const QString &name);
bool SetStrPropByName(QObject *obj, const QString &name, const QString &value);
bool SetOrdPropByName(QObject *obj, const QString &name, qint64 value);
bool SetFloatPropByName(QObject *obj, const QString &name, double value);

// ---- SQL and the machine ----------------------------------------------------
QString QuoteSQL(const QString &text);
QString GetComputerNameStr();
void MaskFPUExceptions(bool mask);
