/*
 * Converts between numbers, text and bytes, rounds decimals, reads ticks and IPv4 addresses,
 * reaches QObject properties by name, and masks floating-point exceptions. Most functions depend
 * on their arguments alone; two atomics carry state between calls, the current tick clock and the
 * saved exception set. The address functions build on ParseIPv4, and the property functions first
 * look the name up with FindProp, then let KindOf decide whether the access is allowed. Failure is
 * reported in several ways: EConvertError, an empty optional, false, or a fallback value such as 0
 * or 255.
 */
#include "utils.h"

#include "decimaldigits.h"
#include "formatsettings.h"

#include <QMetaObject>
#include <QMetaProperty>
#include <QMetaType>
#include <QObject>
#include <QSysInfo>

#include <atomic>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fenv.h>

// ---- Number, text and byte conversions -------------------------------------

namespace {

// The zeros go after a minus sign: -5 in four places is "-005". Widths
// count the sign, as the plain decimal text does.
QByteArray ZeroPadded(int32_t value, int width)
{
    const int64_t v = value;  // INT32_MIN has no positive int32 counterpart
    const bool negative = v < 0;
    QByteArray digits = QByteArray::number(negative ? -v : v);
    const int sign = negative ? 1 : 0;
    // For -5 in four places there is one digit and one sign, so 4 - 1 - 1 = 2 zeros are added. The
    // comparison also keeps the count from going negative.
    if (digits.size() + sign < width)
        digits.prepend(QByteArray(width - sign - digits.size(), '0'));
    if (negative)
        digits.prepend('-');
    return digits;
}

}  // namespace

QString IntToStrZero(int32_t value, int width)
{
    return QString::fromLatin1(ZeroPadded(value, width));
}

QByteArray IntToAnsiStrZero(int32_t value, int width)
{
    return ZeroPadded(value, width);
}

ByteString IntToBCDStr(int32_t value, int byteCount)
{
    if (byteCount <= 0)
        return {};
    // Callers pass 0 .. 10^(2N)-1. Anything else keeps the N-byte length:
    // the magnitude's lowest 2N digits are encoded.
    const int width = 2 * byteCount;
    // Widened before negating, since -INT32_MIN does not fit in 32 bits.
    QByteArray digits = QByteArray::number(value < 0 ? -int64_t(value) : int64_t(value));
    if (digits.size() > width)
        digits = digits.right(width);
    else
        digits.prepend(QByteArray(width - digits.size(), '0'));

    ByteString out(byteCount, '\x20');
    for (int k = 0; k < byteCount; ++k) {
        const int hi = digits[2 * k] - '0';
        const int lo = digits[2 * k + 1] - '0';
        // Two digits make at most 0x99, so the sum peaks at 0xC9 and never carries out of the
        // byte.
        out[k] = char(uint8_t((hi * 16 + lo + 0x30) & 0xFF));
    }
    return out;
}

int32_t BCDStrToInt(const ByteString &bytes)
{
    if (bytes.isEmpty())
        throw EConvertError("'' is not a valid integer value");
    // Before each step the total is at most INT32_MAX, so multiplying by 100 and adding 99 cannot
    // overflow 64 bits. Testing the range after every byte keeps that true for input of any
    // length.
    int64_t acc = 0;
    for (char ch : bytes) {
        // The subtraction wraps modulo 256: a byte below 0x30 lands at 0xD0 or higher, so its high
        // nibble fails the digit test and needs no check of its own.
        const uint8_t b = uint8_t(uint8_t(ch) - 0x30);
        const int hi = b >> 4;
        const int lo = b & 0x0F;
        if (hi > 9 || lo > 9)
            throw EConvertError("'" + bytes.toHex().toUpper().toStdString() + "' is not a valid BCD value");
        acc = acc * 100 + hi * 10 + lo;
        if (acc > INT32_MAX)
            throw EConvertError("'" + bytes.toHex().toUpper().toStdString() +
                                "' is out of the integer range");
    }
    return int32_t(acc);
}

ByteString IntToBytes(uint32_t value, unsigned byteCount)
{
    ByteString out(int(byteCount), '\0');
    // Stops after four bytes because shifting a 32-bit value by 32 or more is undefined. Bytes
    // further left keep the zero they were created with.
    for (unsigned i = 0; i < byteCount && i < 4; ++i)
        out[int(byteCount - 1 - i)] = char(uint8_t(value >> (8 * i)));
    return out;
}

int32_t BytesToInt(const ByteString &bytes)
{
    uint32_t v = 0;
    // Longer input is read from its last four bytes, shorter input as if padded with zeros on the
    // left; no bytes give 0.
    const int start = bytes.size() > 4 ? int(bytes.size()) - 4 : 0;
    for (int i = start; i < bytes.size(); ++i)
        v = (v << 8) | uint8_t(bytes[i]);
    return int32_t(v);
}

// Returns -1 for anything that is not a hexadecimal digit, which HexToBytes relies on to detect a
// bad pair.
int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray BytesToHex(const ByteString &bytes)
{
    return bytes.toHex().toUpper();
}

std::optional<ByteString> HexToBytes(const QByteArray &hex)
{
    // Integer division leaves an odd last character out, so it is not even checked: "41z" gives
    // the single byte 0x41.
    const int n = int(hex.size()) / 2;
    ByteString out(n, '\0');
    for (int k = 0; k < n; ++k) {
        const int hi = HexDigitValue(hex[2 * k]);
        const int lo = HexDigitValue(hex[2 * k + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out[k] = char(hi * 16 + lo);
    }
    return out;
}

// Writes each UTF-16 unit with at least two digits. Units above 0xFF take three or four, so the
// result cannot in general be split back into pairs.
QString StrToHexText(const QString &text)
{
    QString out;
    out.reserve(text.size() * 2);
    for (QChar c : text)
        out += QStringLiteral("%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
    return out;
}

// ---- Tests and Boolean texts ------------------------------------------------

bool IsDigits(const QString &text)
{
    // Compares with the ASCII range, so digits of other scripts fail. Empty text passes.
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

bool IsTrueStr(const QString &text)
{
    return text == QLatin1String("True");
}

QString BoolToText(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// This and the three tests below run the regional parser and discard the value, so they accept
// exactly what the matching TryStrTo function accepts.
bool IsDateStr(const QString &text)
{
    QDate d;
    return TryStrToDate(text, d);
}

bool IsTimeStr(const QString &text)
{
    QTime t;
    return TryStrToTime(text, t);
}

bool IsDateTimeStr(const QString &text)
{
    QDateTime dt;
    return TryStrToDateTime(text, dt);
}

bool IsFloatStr(const QString &text)
{
    double v = 0;
    return TryStrToFloat(text, v);
}

bool VarIsNullOrEmpty(const QVariant &value)
{
    // Invalid is "unassigned"; a typed variant without a value (how the SQL
    // drivers hand back NULL) or a null pointer is "null".
    return !value.isValid() || value.isNull();
}

// ---- Numbers and time -------------------------------------------------------

long double RoundFloat(long double value, int digits)
{
    // Infinity and NaN have no decimal digits to round.
    if (!std::isfinite(value))
        throw EConvertError("invalid floating point value");
    if (digits < 0)
        digits = 0;
    if (digits > 18)
        digits = 18;

    // Eighteen significant decimal digits of the value, then rounding half
    // away from zero at the wanted decimal place on that decimal text, so that
    // 2.5 rounds to 3 and 0.125 to 0.13 as the fixed-point text shows them.
    TDecimalDigits dd = DecimalDigits(value, 18);
    const bool negative = dd.negative;
    QByteArray &mant = dd.digits;
    const int exp10 = dd.exp10;
    // Digits kept: those left of the point (exp10 + 1) plus the decimals; a
    // value the fixed text cannot hold keeps its 18 significant digits.
    const int keep = exp10 >= 18 ? int(mant.size()) : exp10 + 1 + digits;
    // The first significant digit lies at least two places beyond the last one wanted, so it
    // cannot round up. 0.0009 to two places has exp10 -4 and keep -1. The sign survives as a
    // negative zero.
    if (keep < 0)
        return negative ? -0.0L : 0.0L;
    int pointPos = exp10 + 1;  // position of the decimal point in mant
    // With keep equal to 0 the first digit itself decides: 0.005 to two places rounds up to 0.01,
    // 0.0049 falls to zero.
    if (keep < mant.size()) {
        const bool up = mant[keep] >= '5';
        mant.truncate(keep);
        if (up) {
            // Carries leftwards through the nines and stops at the first digit that can take one
            // more.
            int i = keep - 1;
            for (; i >= 0; --i) {
                if (mant[i] == '9') {
                    mant[i] = '0';
                } else {
                    mant[i] = char(mant[i] + 1);
                    break;
                }
            }
            // The carry ran off the left end, so the number gains a digit and the point moves
            // along. 9.999 to two places keeps 999, turns into 000, then 1000 with the point after
            // two digits: 10. When keep is 0 the loop does not run and the new 1 is the whole
            // result.
            if (i < 0) {
                mant.prepend('1');
                ++pointPos;
            }
        }
    }
    // All digits were dropped without a carry.
    if (mant.isEmpty())
        return negative ? -0.0L : 0.0L;
    // Rebuilds the number as 0.digits times ten to pointPos. 1234.56789 to two places becomes
    // 0.123457e4, that is 1234.57.
    QByteArray text = negative ? "-0." : "0.";
    text += mant;
    text += 'e';
    text += QByteArray::number(pointPos);
    return std::strtold(text.constData(), nullptr);
}

namespace {

// Milliseconds of the monotonic clock, which changes to the system time do not affect.
class SteadyTickClock final : public TickClock {
public:
    uint32_t Now() const override
    {
        using namespace std::chrono;
        const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
        // Keeps the low 32 bits, so the count wraps about every 49.7 days.
        return uint32_t(uint64_t(ms));
    }
};

const SteadyTickClock g_steadyClock;
// Null stands for the built-in steady clock, so no start-up call is needed.
std::atomic<const TickClock *> g_tickClock{nullptr};

}  // namespace

const TickClock &GetTickClock()
{
    const TickClock *c = g_tickClock.load(std::memory_order_acquire);
    return c ? *c : g_steadyClock;
}

// Stores only the pointer. The clock must stay alive until another one or null is set. Release
// here pairs with acquire in GetTickClock, so a thread that sees the pointer also sees the clock's
// earlier initialisation.
void SetTickClock(const TickClock *clock)
{
    g_tickClock.store(clock, std::memory_order_release);
}

uint32_t GetTickCount32()
{
    return GetTickClock().Now();
}

// Correct across one wrap, for example 16 - 0xFFFFFFF0 = 32, as long as the time elapsed is below
// 2^32 milliseconds.
uint32_t GetTickDiff(uint32_t start)
{
    return GetTickCount32() - start;  // unsigned arithmetic is modulo 2^32
}

// ---- IPv4 addresses ---------------------------------------------------------

std::optional<uint32_t> ParseIPv4(const QString &text)
{
    // Read in place: every datagram sent or received goes through here.
    uint32_t addr = 0;
    // The dots passed, the digits in the current part, and the value of that part.
    int parts = 0, digits = 0, value = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.')) {
            // Refuses an empty part, as in "1..2.3", and a fourth dot, as in "1.2.3.4.".
            if (digits == 0 || ++parts == 4)
                return std::nullopt;
            addr = (addr << 8) | uint32_t(value);
            digits = value = 0;
            continue;
        }
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // A part that already has a digit but is still zero can only be a lone 0; any further
        // digit makes a leading zero.
        if (digits > 0 && value == 0)
            return std::nullopt;  // "010" would be octal to some parsers
        if (++digits > 3)
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
        if (value > 255)
            return std::nullopt;
    }
    // No dot follows the last part, so it is checked here and added to the address on return.
    // Three dots are required, which rules out "10.1".
    if (digits == 0 || parts != 3)
        return std::nullopt;
    return (addr << 8) | uint32_t(value);
}

// Drops every blank, even inside the address, but no other white space. The result tells nothing
// about the cleaned text, so a caller that goes on to parse the original must remove the blanks
// itself.
bool IsValidIP(const QString &text)
{
    QString s = text;
    s.remove(QLatin1Char(' '));
    const auto addr = ParseIPv4(s);
    if (!addr)
        return false;
    const uint32_t a = *addr >> 24, b = (*addr >> 16) & 0xFF, c = (*addr >> 8) & 0xFF, d = *addr & 0xFF;
    return a >= 1 && a <= 254 && b != 255 && c != 255 && d >= 2 && d <= 254;
}

namespace {
// Index 0 is the leftmost octet, shifted down by 24 bits. Unparsable text counts as all ones, so a
// result of 255 does not show whether the text was an address.
int Octet(const QString &text, int index)
{
    const uint32_t addr = ParseIPv4(text).value_or(0xFFFFFFFFu);
    return int((addr >> (8 * (3 - index))) & 0xFF);
}
}  // namespace

int GetIPFirstOctet(const QString &text)
{
    return Octet(text, 0);
}
int GetIPSecondOctet(const QString &text)
{
    return Octet(text, 1);
}
int GetIPThirdOctet(const QString &text)
{
    return Octet(text, 2);
}
int GetIPLastOctet(const QString &text)
{
    return Octet(text, 3);
}

QByteArray GetIPPrefix(const QString &text)
{
    const uint32_t addr = ParseIPv4(text).value_or(0xFFFFFFFFu);
    return QByteArray::number(addr >> 24) + '.' + QByteArray::number((addr >> 16) & 0xFF) + '.' +
           QByteArray::number((addr >> 8) & 0xFF);
}

QString IPToText(uint32_t hostOrder)
{
    char text[16];
    char *p = text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned octet = (hostOrder >> shift) & 0xFF;
        // Leading zeros are left out: 192 writes 1, 9, 2, while 7 writes a single digit. For 100
        // and above the tens digit is written even when it is 0.
        if (octet >= 100)
            *p++ = char('0' + octet / 100);
        if (octet >= 10)
            *p++ = char('0' + octet / 10 % 10);
        *p++ = char('0' + octet % 10);
        if (shift)
            *p++ = '.';
    }
    return QString::fromLatin1(text, p - text);
}

// Trims white space at both ends only. The result is 0 to 4294967295, or -1 for text that does not
// parse.
qint64 IPToIntIP(const QString &ip)
{
    const std::optional<uint32_t> addr = ParseIPv4(ip.trimmed());
    return addr ? qint64(*addr) : -1;
}

// ---- Properties by name -----------------------------------------------------

namespace {

// Ignores letter case, so it walks the list instead of using Qt's case-sensitive lookup. Inherited
// properties have lower indexes and are met first. A null object or an empty name finds nothing.
std::optional<QMetaProperty> FindProp(const QObject *obj, const QString &name)
{
    if (!obj || name.isEmpty())
        return std::nullopt;
    const QMetaObject *mo = obj->metaObject();
    for (int i = 0; i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0)
            return p;
    }
    return std::nullopt;
}

TTypeKind KindOf(const QMetaProperty &p)
{
    // Must come before the enumeration test: Qt reports a flag type as an enumeration type too,
    // and sets would otherwise never be told apart.
    if (p.isFlagType())
        return TTypeKind::tkSet;
    if (p.isEnumType())
        return TTypeKind::tkEnumeration;
    const QMetaType t = p.metaType();
    if (t.flags() & QMetaType::PointerToQObject)
        return TTypeKind::tkClass;
    switch (t.id()) {
    case QMetaType::Bool:
        return TTypeKind::tkEnumeration;  // a Boolean is an enumeration of two
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return TTypeKind::tkInteger;
    // Long counts as 64-bit on every platform, even where it has 32 bits.
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return TTypeKind::tkInt64;
    case QMetaType::Char:
        return TTypeKind::tkChar;
    case QMetaType::QChar:
        return TTypeKind::tkWChar;
    case QMetaType::Float:
    case QMetaType::Double:
        return TTypeKind::tkFloat;
    case QMetaType::QString:
        return TTypeKind::tkLString;
    case QMetaType::QByteArray:
        return TTypeKind::tkString;
    case QMetaType::QVariant:
        return TTypeKind::tkVariant;
    default:
        return TTypeKind::tkUnknown;
    }
}

bool IsOrdinal(TTypeKind k)
{
    switch (k) {
    case TTypeKind::tkInteger:
    case TTypeKind::tkChar:
    case TTypeKind::tkWChar:
    case TTypeKind::tkEnumeration:
    case TTypeKind::tkSet:
    case TTypeKind::tkInt64:
        return true;
    default:
        return false;
    }
}

bool IsText(TTypeKind k)
{
    return k == TTypeKind::tkString || k == TTypeKind::tkLString || k == TTypeKind::tkWString;
}

// The ordinal value of an ordinal-kind property; nullopt for other kinds.
std::optional<qint64> OrdValue(const QObject *obj, const QMetaProperty &p)
{
    const TTypeKind k = KindOf(p);
    if (!IsOrdinal(k))
        return std::nullopt;
    const QVariant v = p.read(obj);
    // A QChar yields its UTF-16 code unit, so 'A' gives 65.
    if (p.metaType().id() == QMetaType::QChar)
        return qint64(v.value<QChar>().unicode());
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

}  // namespace

bool HasProp(const QObject *obj, const QString &name)
{
    return FindProp(obj, name).has_value();
}

TTypeKind GetPropKind(const QObject *obj, const QString &name)
{
    const auto p = FindProp(obj, name);
    return p ? KindOf(*p) : TTypeKind::tkUnknown;
}

// A missing property and one of a non-ordinal kind both read as false. Any non-zero ordinal reads
// as true.
bool GetBoolProp(const QObject *obj, const QString &name)
{
    const auto p = FindProp(obj, name);
    if (!p)
        return false;
    return OrdValue(obj, *p).value_or(0) != 0;
}

int GetIntProp(const QObject *obj, const QString &name)
{
    const auto p = FindProp(obj, name);
    // Zero also stands for a missing or non-ordinal property; HasProp and GetPropKind tell these
    // cases apart.
    if (!p)
        return 0;
    return int(OrdValue(obj, *p).value_or(0));
}

// Null can mean no such property, a property of another kind, or a reference that is not set.
QObject *GetObjectProp(const QObject *obj, const QString &name)
{
    const auto p = FindProp(obj, name);
    if (!p || KindOf(*p) != TTypeKind::tkClass)
        return nullptr;
    return p->read(obj).value<QObject *>();
}

bool SetStrPropByName(QObject *obj, const QString &name, const QString &value)
{
    const auto p = FindProp(obj, name);
    if (!p || !p->isWritable() || !IsText(KindOf(*p)))
        return false;
    // A byte-array property receives the text as UTF-8.
    if (p->metaType().id() == QMetaType::QByteArray)
        return p->write(obj, value.toUtf8());
    return p->write(obj, value);
}

bool SetOrdPropByName(QObject *obj, const QString &name, qint64 value)
{
    const auto p = FindProp(obj, name);
    if (!p || !p->isWritable())
        return false;
    const TTypeKind k = KindOf(*p);
    // Handled before the ordinal test, which would turn object references away. A non-zero value
    // has to be the address of a live QObject.
    if (k == TTypeKind::tkClass) {
        // An object reference given as its integer value (0 clears it).
        QObject *target = reinterpret_cast<QObject *>(quintptr(value));
        return p->write(obj, QVariant::fromValue(target));
    }
    if (!IsOrdinal(k))
        return false;
    const int id = p->metaType().id();
    // Any non-zero number is stored as true. KindOf calls a Boolean an enumeration, but Qt's
    // isEnumType does not, so the branch further down would miss it.
    if (id == QMetaType::Bool)
        return p->write(obj, QVariant(value != 0));
    if (id == QMetaType::QChar)
        return p->write(obj, QVariant::fromValue(QChar(char16_t(value))));
    if (p->isEnumType()) {
        // Enumerations and sets take their (int-sized) value through the
        // property's own type so that the meta-object accepts it.
        QVariant v = QVariant::fromValue(static_cast<int>(value));
        if (!v.convert(p->metaType()))
            return false;
        return p->write(obj, v);
    }
    // Plain numbers go in as 64-bit, and the write converts them to the property's own type.
    return p->write(obj, QVariant(value));
}

// Accepts float and double properties only; an integer property is refused, not rounded into.
bool SetFloatPropByName(QObject *obj, const QString &name, double value)
{
    const auto p = FindProp(obj, name);
    if (!p || !p->isWritable() || KindOf(*p) != TTypeKind::tkFloat)
        return false;
    return p->write(obj, QVariant(value));
}

// ---- SQL and the machine ----------------------------------------------------

QString QuoteSQL(const QString &text)
{
    // An empty string gives NULL just as a null one does, so '' never comes out of here.
    if (text.isEmpty())
        return QStringLiteral("NULL");
    QString s = text;
    // Doubling is how SQL writes a quote inside a literal: O'Brien becomes 'O''Brien'.
    s.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + s + QLatin1Char('\'');
}

QString GetComputerNameStr()
{
    return QSysInfo::machineHostName().left(30);
}

namespace {
// The exceptions that were enabled before masking; none is the platform's
// default, so restoring without a save leaves everything masked.
std::atomic<int> g_savedFpuExcepts{0};
}  // namespace

// Calls come in pairs, true and then false, and do not nest: there is one saved set, and a second
// true overwrites it with the already masked one. On platforms without these glibc calls nothing
// happens.
void MaskFPUExceptions(bool mask)
{
#if defined(__GLIBC__) && defined(FE_ALL_EXCEPT)
    if (mask) {
        // Has to be read before the next line disables everything, or there would be nothing left
        // to restore.
        g_savedFpuExcepts.store(fegetexcept() & FE_ALL_EXCEPT);
        fedisableexcept(FE_ALL_EXCEPT);
    } else {
        const int saved = g_savedFpuExcepts.load();
        // Clears the whole set first, so that exactly the saved exceptions end up enabled, without
        // any that were switched on in between.
        fedisableexcept(FE_ALL_EXCEPT);
        // A flag still raised from the masked period would trap at once.
        feclearexcept(saved);
        if (saved)
            feenableexcept(saved);
    }
#else
    (void)mask;
#endif
}
