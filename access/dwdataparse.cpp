/*
 * Packs the payloads of the commands for the access controllers and parses their answers and the
 * card passes they push. Each packer builds the bytes in a local string and hands them to FData at
 * the end; each parser walks FData with a byte reader that has to follow the same field order.
 * Small helpers hold the byte encodings, so a packer and its parser stay inverse to each other.
 * Times come from one replaceable clock, which also supplies the year that holidays and events
 * lack. RegisterDWParses ties the classes to their command codes and installs the filter that
 * masks passwords in traces.
 */
#include "dwdataparse.h"

#include "bytereader.h"
#include "logunit.h"

#include <mutex>

namespace {

// Guards g_clock and stays locked while the clock function runs, so that function must not call
// DWCurrentDateTime or SetDWClock itself: the mutex is not recursive.
std::mutex g_clockMutex;
std::function<QDateTime()> g_clock;

// ---- encodings -------------------------------------------------------------

char AddrByte(const QByteArray &addrText)
{
    // The address is decimal text. Text that is no number becomes address 0, and a larger number
    // keeps its low byte only: "300" goes out as 44.
    bool ok = false;
    const int v = addrText.trimmed().toInt(&ok);
    return char(ok ? (v & 0xFF) : 0);
}

// Gives the shortest decimal text, so an address sent as "007" comes back as "7". Compare
// addresses as numbers or in this form.
QByteArray AddrText(uint8_t b)
{
    return QByteArray::number(b);
}

// Date and time parts of rules and holidays go through this one-byte form, which ReadD2 undoes. An
// empty conversion still yields a byte, because a missing one would shift all the fields after it.
char D2(int value)
{
    const ByteString b = IntToBCDStr(value, 1);
    return b.isEmpty() ? char(0x30) : b.at(0);
}

// Does not check the range of the number; the callers test it as part of a date or time.
int ReadD2(TByteReader &r)
{
    return BCDStrToInt(ByteString(1, char(r.ReadByte())));
}

// Adds 0x30, so 5 goes out as 0x35 and 24 as 0x48. The parsers subtract 0x30 again without a
// helper.
char Offset(int value)
{
    return char((value + 0x30) & 0xFF);
}

// Rule indexes start at 1 while the wire starts at 0x30: rule 1 is 0x30, rule 2 is 0x31. Parsers
// subtract 0x2F to get the index back.
char RuleByte(int index)
{
    return char((index + 0x2F) & 0xFF);
}

// Two ASCII decimal digits.
int ReadA2(TByteReader &r)
{
    // The digits are checked before the arithmetic, since another character would still give a
    // plausible number: "1:" would count as 20.
    const ByteString b = r.ReadBytes(2);
    if (b[0] < '0' || b[0] > '9' || b[1] < '0' || b[1] > '9')
        throw EConvertError("clock field is not two decimal digits");
    return (b[0] - '0') * 10 + (b[1] - '0');
}

// The remainder keeps the field at two characters: 7 becomes "07", and 100 becomes "00" instead of
// three digits that would shift the rest.
QByteArray A2(int value)
{
    return QByteArray::number(value % 100).rightJustified(2, '0');
}

// Three bytes hold at most 16777215, so the cast to int32_t cannot overflow and eight digits are
// always enough.
QByteArray ReadCardNo(TByteReader &r)
{
    return IntToAnsiStrZero(int32_t(r.ReadUInt(3)), 8);
}

QByteArray ReadCardValue(TByteReader &r)
{
    // The number is padded to four hexadecimal digits before the conversion, so 0x0A1B is handed
    // on as "0A1B" and not as "A1B".
    const uint32_t v = r.ReadUInt(2);
    return RoomCodeToRoomNo(QByteArray::number(v, 16).rightJustified(4, '0').toUpper());
}

QDate HolidayDate(int month, int day, int year)
{
    QDate d(year, month, day);
    if (d.isValid())
        return d;
    // 29 February in a common year: keep the day by taking the next leap year.
    if (month == 2 && day == 29) {
        // Two leap years can lie eight years apart around a century: from 2097 the next one is
        // 2104, seven years on, which is the last year this loop tries. From 2025 it finds 2028.
        for (int y = year + 1; y < year + 8; ++y)
            if (QDate::isLeapYear(y))
                return QDate(y, 2, 29);
    }
    throw EConvertError("holiday is no valid month and day");
}

}  // namespace

// Refuses text that is empty, no decimal number, or signed; the sign is tested separately because
// the conversion accepts a leading plus. Leading zeros do not matter: "00000500" is 500.
uint32_t DWCardNoToWire(const QString &cardNo)
{
    bool ok = false;
    const QString t = cardNo.trimmed();
    const qulonglong v = t.toULongLong(&ok, 10);
    if (!ok || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        throw EConvertError(QStringLiteral("'%1' is not a card number").arg(cardNo).toStdString());
    if (v > DW_MaxCardNo)
        throw EConvertError(QStringLiteral("card number %1 does not fit the controller's three bytes")
                                .arg(cardNo)
                                .toStdString());
    return uint32_t(v);
}

// The value is hexadecimal. At most four characters are taken so that it fits the two bytes it
// gets in the frame; empty text is refused.
uint32_t DWCardValueToWire(const QString &cardValue)
{
    bool ok = false;
    const QString t = cardValue.trimmed();
    const uint v = t.toUInt(&ok, 16);
    if (!ok || t.size() > 4 || t.startsWith(QLatin1Char('+')) || t.startsWith(QLatin1Char('-')))
        throw EConvertError(QStringLiteral("'%1' is not a card value").arg(cardValue).toStdString());
    return v;
}

// Validity is tested first, as an invalid date has no usable year. The packer of rule dates
// refuses whatever fails here.
bool IsDWPassRuleDate(const QDate &date)
{
    return date.isValid() && date.year() >= DW_FirstRuleYear && date.year() <= DW_LastRuleYear;
}

QDateTime DWCurrentDateTime()
{
    std::lock_guard lock(g_clockMutex);
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

// An empty function brings the system time back, because DWCurrentDateTime falls back to it when
// no clock is set.
void SetDWClock(std::function<QDateTime()> clock)
{
    std::lock_guard lock(g_clockMutex);
    g_clock = std::move(clock);
}

QDateTime DWEventDateTime(int month, int day, int hour, int minute, const QDateTime &now, bool *fromClock)
{
    // Events carry no year, so a month later than the current one is taken as last year's: a pass
    // of 31 December read on 1 January 2025 becomes 2024. Only the months are compared.
    int year = now.date().year();
    if (month > now.date().month())
        --year;
    const QDate date(year, month, day);
    const QTime time(hour, minute, 0);
    const bool valid = date.isValid() && time.isValid() && hour <= 23 && minute <= 59;
    // Written for both outcomes, so the caller need not preset it. True means that the returned
    // time is the PC's and not the controller's.
    if (fromClock)
        *fromClock = !valid;
    if (valid)
        return QDateTime(date, time);
    // Whole minutes, as a controller's own times: every sending of the
    // pass within the minute is then the same event.
    QDateTime cut = now;
    // Seconds and milliseconds are dropped: 14:05:37.250 becomes 14:05:00.
    cut.setTime(QTime(now.time().hour(), now.time().minute()));
    return cut;
}

// Card lists hold lines of the form "number=value", split at the first equals sign. A line without
// one is all name, and CardLineValue then returns a null string, which DWCardValueToWire refuses.
QString CardLineName(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? line : line.left(eq);
}

QString CardLineValue(const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    return eq < 0 ? QString() : line.mid(eq + 1);
}

void SetCardLine(QStringList &list, const QString &cardNo, const QString &value)
{
    // An existing line is replaced in place, which keeps the order of the list and one line for
    // each name. Names are compared as text, so "500" and "00000500" are two entries.
    const QString line = cardNo + QLatin1Char('=') + value;
    for (QString &l : list)
        if (CardLineName(l) == cardNo) {
            l = line;
            return;
        }
    list.append(line);
}

// ---- E6 A0 / A1 -----------------------------------------------------------

void TParse_DW_DownloadCard_S::AddCard(const QString &cardNo, const QString &roomNo)
{
    // Adding a card again replaces its room. Number and room are not checked here; a bad one makes
    // DoPackingData throw.
    SetCardLine(FCardList, cardNo, roomNo);
}

void TParse_DW_DownloadCard_S::DoPackingData()
{
    // Checked before anything is built, since the number of cards has to fit the single count byte
    // below.
    if (FCardList.size() > DW_MaxCardsInDatagram)
        throw EConvertError("too many cards for one download frame");
    // Five bytes of head (address, type, two for the frame number, count) are followed by five for
    // each card, so ten cards make 55 bytes.
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FDownloadType & 0xFF));
    d.append(IntToBytes(uint32_t(FFrameNo), 2));
    d.append(char(FCardList.size()));
    for (const QString &line : FCardList) {
        d.append(IntToBytes(DWCardNoToWire(CardLineName(line)), 3));
        d.append(IntToBytes(DWCardValueToWire(CardLineValue(line)), 2));
    }
    // Assigned last: when a card cannot be converted, the exception leaves FData as it was.
    FData = d;
}

void TParse_DW_ReadCard_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FReadType & 0xFF));
    d.append(IntToBytes(uint32_t(FFrameNo), 2));
    FData = d;
}

void TParse_DW_ReadCard_R::DoParseData()
{
    // Cleared first, so an answer refused further down leaves no cards of an earlier parse behind.
    FCardList.clear();
    TByteReader r(FData);
    FDRAddr = AddrText(r.ReadByte());
    FReadType = r.ReadByte();
    FFrameNo = r.ReadWord();
    const int n = r.ReadByte();
    r.Need(5 * n);  // the whole list is there, or none of it is taken
    // Holds the number of entries in the answer. FCardList can be shorter, because entries whose
    // value starts with "FF" are left out below.
    FPackCount = n;
    for (int k = 0; k < n; ++k) {
        const QByteArray cardNo = ReadCardNo(r);
        const QByteArray value = ReadCardValue(r);
        if (value.startsWith("FF"))
            continue;
        FCardList.append(QString::fromLatin1(cardNo + '=' + value));
    }
}

// ---- E6 A2 / A3 -----------------------------------------------------------

TDWRuleDates::TDWRuleDates()
{
    // The end lies a day before the start, so a rule that was never set covers no day. Both must
    // still be real dates, as packing refuses invalid ones.
    FStartTimes.fill(QDate(2010, 1, 2));
    FEndTimes.fill(QDate(2010, 1, 1));
}

void TParse_DW_DownloadPassRuleTime_S::SetStartTime(int rule, const QDate &date)
{
    // Rules count from 1 to 6. Any other number is ignored without a sign to the caller, and the
    // dates keep their earlier values.
    if (rule >= 1 && rule <= 6)
        FDates.FStartTimes[rule - 1] = date;
}

void TParse_DW_DownloadPassRuleTime_S::SetEndTime(int rule, const QDate &date)
{
    if (rule >= 1 && rule <= 6)
        FDates.FEndTimes[rule - 1] = date;
}

void TParse_DW_DownloadPassRuleTime_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    // Each rule takes six bytes, start date before end date, each as year, month and day. With the
    // address that makes 37 bytes, and the parser of the answer reads the same order.
    for (int i = 0; i < 6; ++i) {
        for (const QDate &date : {FDates.FStartTimes[i], FDates.FEndTimes[i]}) {
            // The year byte holds 0..99: any other year would go out as a
            // different one.
            if (!IsDWPassRuleDate(date))
                throw EConvertError(QStringLiteral("pass rule %1: %2 is outside %3 to %4")
                                        .arg(i + 1)
                                        .arg(date.toString(Qt::ISODate))
                                        .arg(DW_FirstRuleYear)
                                        .arg(DW_LastRuleYear)
                                        .toStdString());
            // Only the years since 2000 are sent, so 2025 goes out as 25; the parser adds 2000
            // again.
            d.append(D2(date.year() - 2000));
            d.append(D2(date.month()));
            d.append(D2(date.day()));
        }
    }
    FData = d;
}

void TParse_DW_ReadPassRuleTime_S::DoPackingData()
{
    FData = ByteString(1, AddrByte(FDRAddr));
}

void TParse_DW_ReadPassRuleTime_R::DoParseData()
{
    TByteReader r(FData);
    FDRAddr = AddrText(r.ReadByte());
    for (int i = 0; i < 6; ++i) {
        for (QDate *slot : {&FDates.FStartTimes[i], &FDates.FEndTimes[i]}) {
            // Three separate statements fix the order in which the bytes are read. Each date is
            // stored as soon as it proves valid, so a bad one leaves those before it already
            // replaced.
            const int y = ReadD2(r);
            const int m = ReadD2(r);
            const int dd = ReadD2(r);
            const QDate date(2000 + y, m, dd);
            if (!date.isValid())
                throw EConvertError("rule date is no valid date");
            *slot = date;
        }
    }
}

QDate TParse_DW_ReadPassRuleTime_R::GetStartTime(int rule) const
{
    // A rule outside 1 to 6 gives a null date, which callers can tell by isValid().
    return rule >= 1 && rule <= 6 ? FDates.FStartTimes[rule - 1] : QDate();
}

QDate TParse_DW_ReadPassRuleTime_R::GetEndTime(int rule) const
{
    return rule >= 1 && rule <= 6 ? FDates.FEndTimes[rule - 1] : QDate();
}

// ---- E6 A4 / A5 -----------------------------------------------------------

TDWRuleTimers::TDWRuleTimers()
{
    for (auto &day : FTimers)
        day.fill({QTime(0, 0), QTime(0, 0)});
}

bool TDWRuleTimers::Set(int week, int timerIndex, const QTime &start, const QTime &end)
{
    // Both indexes start at 1: seven days with five slots each, 35 in all. Callers learn of a bad
    // index only through the return value.
    if (week < 1 || week > 7 || timerIndex < 1 || timerIndex > 5)
        return false;
    FTimers[week - 1][timerIndex - 1] = {start, end};
    return true;
}

bool TDWRuleTimers::Get(int week, int timerIndex, QTime &start, QTime &end) const
{
    // With a bad index, start and end keep what the caller had in them.
    if (week < 1 || week > 7 || timerIndex < 1 || timerIndex > 5)
        return false;
    start = FTimers[week - 1][timerIndex - 1].first;
    end = FTimers[week - 1][timerIndex - 1].second;
    return true;
}

void TParse_DW_DownloadPassRule_S::SetRuleTimer(int week, int timerIndex, const QTime &startTime,
                                                const QTime &endTime)
{
    // The result is dropped, so a slot out of range is ignored silently.
    FRuleTimers.Set(week, timerIndex, startTime, endTime);
}

void TParse_DW_DownloadPassRule_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(RuleByte(FRuleIndex));
    // Slots go out day by day, four bytes each after the two bytes of head: the first slot of day
    // 2 is slot 5 counted from 0 and starts at byte 22. The whole payload has 142 bytes.
    for (const auto &day : FRuleTimers.FTimers)
        for (const auto &[start, end] : day) {
            d.append(D2(start.hour()));
            d.append(D2(start.minute()));
            d.append(D2(end.hour()));
            d.append(D2(end.minute()));
        }
    FData = d;
}

void TParse_DW_ReadPassRule_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(RuleByte(FRuleIndex));
    FData = d;
}

void TParse_DW_ReadPassRule_R::DoParseData()
{
    TByteReader r(FData);
    FDRAddr = AddrText(r.ReadByte());
    FRuleIndex = int(r.ReadByte()) - 0x2F;
    for (auto &day : FRuleTimers.FTimers)
        for (auto &slot : day) {
            // Declarators are evaluated from left to right, so the four reads follow the wire
            // order. As arguments of a single call their order would not be guaranteed.
            const int sh = ReadD2(r), sm = ReadD2(r), eh = ReadD2(r), em = ReadD2(r);
            // A byte can decode to a number no clock shows; without this test the slot would
            // silently become a null time.
            if (sh > 23 || sm > 59 || eh > 23 || em > 59)
                throw EConvertError("rule slot is no valid time");
            slot = {QTime(sh, sm), QTime(eh, em)};
        }
}

bool TParse_DW_ReadPassRule_R::GetRuleTimer(int week, int timerIndex, QTime &startTime, QTime &endTime) const
{
    return FRuleTimers.Get(week, timerIndex, startTime, endTime);
}

// ---- E6 A6 / A7 -----------------------------------------------------------

bool TParse_DW_DownloadHoliday_S::AddHoliday(const QDate &holiday)
{
    // Only the room is checked. An invalid date also takes a slot and is counted, and is then
    // packed as an empty slot.
    if (FHolidayCount >= DW_MaxHolidays)
        return false;
    FHolidays[FHolidayCount++] = holiday;
    return true;
}

void TParse_DW_DownloadHoliday_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(RuleByte(FRuleIndex));
    d.append(Offset(qBound(0, FHolidayCount, DW_MaxHolidays)));
    // Every slot is written, used or not, so the length of the payload does not depend on the
    // count. The year is not sent.
    for (const QDate &h : FHolidays) {
        if (h.isValid()) {
            d.append(D2(h.month()));
            d.append(D2(h.day()));
        } else {
            // Two bytes of 0xA1 mark an empty slot; the parser of the answer recognises the first
            // and skips both.
            d.append(char(0xA1));
            d.append(char(0xA1));
        }
    }
    FData = d;
}

void TParse_DW_ReadHoliday_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(RuleByte(FRuleIndex));
    FData = d;
}

void TParse_DW_ReadHoliday_R::DoParseData()
{
    TByteReader r(FData);
    FDRAddr = AddrText(r.ReadByte());
    FRuleIndex = int(r.ReadByte()) - 0x2F;
    const int count = int(r.ReadByte()) - 0x30;
    if (count < 0 || count > DW_MaxHolidays)
        throw EParseError("holiday count outside 0..24");
    r.Need(2 * count);
    // Read once, so all holidays of one answer get the same year even when the year changes during
    // the parse.
    const int year = DWCurrentDateTime().date().year();
    // Slot by slot: a holiday that does not convert leaves the ones before it.
    FHolidayCount = count;
    for (int j = 0; j < count; ++j) {
        // The slot is skipped but its index is used up, so the others keep their positions and
        // FHolidayCount counts empty slots too.
        if (r.PeekByte() == 0xA1) {
            r.Skip(2);
            continue;
        }
        const int month = ReadD2(r);
        const int day = ReadD2(r);
        FHolidays[j] = HolidayDate(month, day, year);
    }
}

QDate TParse_DW_ReadHoliday_R::GetHoliday(int n) const
{
    return n >= 1 && n <= DW_MaxHolidays ? FHolidays[n - 1] : QDate();
}

// ---- E6 A8 / A9 -----------------------------------------------------------

void TParse_DW_DownloadParamter_S::DoPackingData()
{
    // MaskDWSecretsInFrame finds the secrets by position: the password from byte 2, the two
    // opening passwords from byte 11. The fixed widths keep them there; whoever moves a field here
    // has to change the mask as well.
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FPRMT_V & 0xFF));
    d.append(FitFixedWidth(FPassword, DR_PasswordLen));
    d.append(char(FUpStatu ? 0x01 : 0x00));
    d.append(FitFixedWidth(FOpenPass1, DR_OpenPassLen));
    d.append(FitFixedWidth(FOpenPass2, DR_OpenPassLen));
    d.append(Offset(FOpenDelay));
    FData = d;
}

void TParse_DW_ReadParamter_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FPRMT_V & 0xFF));
    FData = d;
}

void TParse_DW_ReadParamter_R::DoParseData()
{
    TByteReader r(FData);
    r.Need(Length);  // a short block is refused whole
    FDRAddr = AddrText(r.ReadByte());
    FPRMT_V = r.ReadByte();
    FPassword = r.ReadBytes(DR_PasswordLen);
    // Only 0x01 counts as on; any other byte reads as off.
    FUpStatu = r.ReadByte() == 0x01;
    FOpenPass1 = r.ReadBytes(DR_OpenPassLen);
    FOpenPass2 = r.ReadBytes(DR_OpenPassLen);
    FOpenDelay = int(r.ReadByte()) - 0x30;
    FHDVer = QString::fromLatin1(r.ReadBytes(DR_HDVerLen));
    FSoftVer = QString::fromLatin1(r.ReadBytes(DR_SoftVerLen));
    FCardCount_Total = r.ReadWord();
    FCardCount_AddFromDS = r.ReadWord();
    // The one-byte counts and the rule mask carry the 0x30 offset, so 0x33 means 3, while the
    // two-byte counts are plain numbers.
    FCardCount_SP = int(r.ReadByte()) - 0x30;
    FCardCount_Black = int(r.ReadByte()) - 0x30;
    FPassRuleStr = QString::fromLatin1(RuleMaskToPassRuleStr(int(r.ReadByte()) - 0x30));
    FEventCount = r.ReadWord();
    FCardCount_Sorted = r.ReadWord();
    FCardCount_Valid = r.ReadWord();
}

// ---- E6 AA / AB -----------------------------------------------------------

void TParse_DW_DownloadTime_S::DoPackingData()
{
    // The clock is read once, when the command is packed, so date and time belong to the same
    // moment even around midnight.
    const QDateTime now = DWCurrentDateTime();
    const QDate date = now.date();
    const QTime time = now.time();
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FPRMT_V & 0xFF));
    // The clock travels as ASCII digits, unlike the rule dates: Sunday 5 January 2025, 09:07:03
    // becomes "250105", "0", "090703". Together with the two bytes of head these are the 15 bytes
    // the parser of the answer demands.
    d.append(A2(date.year() - 2000));
    d.append(A2(date.month()));
    d.append(A2(date.day()));
    d.append(char('0' + date.dayOfWeek() % 7));  // Sunday 0 .. Saturday 6
    d.append(A2(time.hour()));
    d.append(A2(time.minute()));
    d.append(A2(time.second()));
    FData = d;
}

void TParse_DW_ReadTime_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FPRMT_V & 0xFF));
    FData = d;
}

void TParse_DW_ReadTime_R::DoParseData()
{
    TByteReader r(FData);
    r.Need(15);
    FDRAddr = AddrText(r.ReadByte());
    FPRMT_V = r.ReadByte();
    const int y = ReadA2(r), mo = ReadA2(r), dd = ReadA2(r);
    // The weekday is skipped without being compared with the date.
    r.Skip(1);  // weekday
    const int h = ReadA2(r), mi = ReadA2(r), s = ReadA2(r);
    const QDate date(2000 + y, mo, dd);
    const QTime time(h, mi, s);
    if (!date.isValid() || !time.isValid())
        throw EConvertError("controller clock is no valid date and time");
    FDRTime = QDateTime(date, time);
    // The PC's time at the moment of parsing, taken next to the controller's so that the two
    // clocks can be compared.
    FReferTime = DWCurrentDateTime();
}

// ---- E6 AC ----------------------------------------------------------------

void TParse_DW_ReadEvent_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FPRMT_V & 0xFF));
    FData = d;
}

void TParse_DW_ReadEvent_R::DoParseData()
{
    TByteReader r(FData);
    FDRAddr = AddrText(r.ReadByte());
    FPRMT_V = r.ReadByte();
    // The controller has forgotten every event it sent: beyond the 20 the
    // answer has room for they are lost, but the 20 are kept, and a full
    // answer makes the reader ask again.
    const int sent = r.Remaining() / 9;
    const int count = qMin(sent, DW_MaxEventsPerAnswer);
    if (sent > count)
        WriteLog(QStringLiteral("E6 AC answer from controller %1 held %2 events; the first %3 are kept")
                     .arg(QString::fromLatin1(FDRAddr))
                     .arg(sent)
                     .arg(count));
    // One time for the whole answer, so all its events get their year from the same reference.
    const QDateTime now = DWCurrentDateTime();
    std::array<TDRPassEvent, DW_MaxEventsPerAnswer> events{};
    for (int i = 0; i < count; ++i) {
        TDRPassEvent &e = events[i];
        e.CardNo = ReadCardNo(r);
        e.RoomNo = ReadCardValue(r);
        // The month byte also tells the outcome: 0x35 is May and passed, 0x45 is May and refused.
        // December, 0x3C, still lies below the limit of 0x40.
        const int mb = r.ReadByte();
        e.Pass = mb < 0x40;
        const int month = e.Pass ? mb - 0x30 : mb - 0x40;
        const int day = int(r.ReadByte()) - 0x30;
        const int hour = int(r.ReadByte()) - 0x30;
        const int minute = int(r.ReadByte()) - 0x30;
        e.PassTime = DWEventDateTime(month, day, hour, minute, now);
    }
    // The events are collected in a local array and taken over together, so an exception on the
    // way leaves the earlier events and their count in place.
    FEvents = events;
    FEventCount = count;
}

TDRPassEvent TParse_DW_ReadEvent_R::GetEvent(int i) const
{
    // Events count from 0, unlike rules and holidays, which count from 1. An index out of range
    // gives an empty event.
    return i >= 0 && i < DW_MaxEventsPerAnswer ? FEvents[i] : TDRPassEvent{};
}

// ---- E6 AD .. B0 ----------------------------------------------------------

void TParse_DW_ClearCard_S::DoPackingData()
{
    ByteString d;
    d.append(AddrByte(FDRAddr));
    d.append(char(FCardType & 0xFF));
    FData = d;
}

void TParse_DW_OpenLock_S::DoPackingData()
{
    FData = ByteString(1, AddrByte(FDRAddr));
}

void TParse_DW_ClearEvent_S::DoPackingData()
{
    FData = ByteString(1, AddrByte(FDRAddr));
}

void TParse_DW_CheckOnline_S::DoPackingData()
{
    FData = ByteString(1, AddrByte(FDRAddr));
}

// ---- E2 02 ----------------------------------------------------------------

void TParse_Event_CardPass_R::DoParseData()
{
    TByteReader r(FData);
    // The length is checked before any field is read, and the members are set only after all reads
    // succeeded, so they never mix two events.
    r.Need(Length);
    const QByteArray addr = r.ReadDevAddr();
    const QByteArray cardNo = ReadCardNo(r);
    const QByteArray roomNo = ReadCardValue(r);
    const int mb = r.ReadByte();
    const bool passed = mb < 0x40;
    const int month = passed ? mb - 0x30 : mb - 0x40;
    const int day = int(r.ReadByte()) - 0x30;
    const int hour = int(r.ReadByte()) - 0x30;
    const int minute = int(r.ReadByte()) - 0x30;
    FDevAddr = addr;
    FCardNo = cardNo;
    FRoomNo = roomNo;
    FPassed = passed;
    // FTimeFromClock records whether the event's own date and time were unusable and the PC's
    // minute stands in for them.
    FPassTime = DWEventDateTime(month, day, hour, minute, DWCurrentDateTime(), &FTimeFromClock);
}

// ---- registration ---------------------------------------------------------

namespace {

// Registers the class that packs the request ('S') and the one that parses the answer ('R') under
// the same sub code.
template <class S, class R>
void RegisterPair(uint8_t sub)
{
    RegisterParse<S>('S', DW_CmdCode, sub);
    RegisterParse<R>('R', DW_CmdCode, sub);
}

}  // namespace

QByteArray MaskDWSecretsInFrame(const QByteArray &frame)
{
    constexpr int kData = 12;  // first data byte of a command frame
    // Bytes 8 and 9 hold the command and sub code. Frames that are too short, or that belong to
    // commands other than the two for parameters, are returned unchanged.
    if (frame.size() <= kData + 2 || uint8_t(frame[8]) != DW_CmdCode ||
        (uint8_t(frame[9]) != DW_Sub_DownloadParamter && uint8_t(frame[9]) != DW_Sub_ReadParamter))
        return frame;
    // Works on a copy, so the frame passed in keeps its real contents.
    QByteArray out = frame;
    // Positions count from the first data byte. The bound clips the mask in a shorter frame and
    // leaves the last byte of the frame readable.
    auto mask = [&](int from, int count) {
        for (int i = kData + from; i < kData + from + count && i < out.size() - 1; ++i)
            out[i] = '*';
    };
    // Address and one more byte come first, then the password; the status byte at 10 stays
    // readable between it and the opening passwords.
    mask(2, DR_PasswordLen);
    mask(11, 2 * DR_OpenPassLen);
    return out;
}

void RegisterDWParses()
{
    // Further calls do nothing, and a thread that calls during the first run waits until all
    // classes are registered.
    static std::once_flag once;
    std::call_once(once, [] {
        SetDatagramTraceFilter(&MaskDWSecretsInFrame);
        RegisterPair<TParse_DW_DownloadCard_S, TParse_DW_DownloadCard_R>(DW_Sub_DownloadCard);
        RegisterPair<TParse_DW_ReadCard_S, TParse_DW_ReadCard_R>(DW_Sub_ReadCard);
        RegisterPair<TParse_DW_DownloadPassRuleTime_S, TParse_DW_DownloadPassRuleTime_R>(
            DW_Sub_DownloadPassRuleTime);
        RegisterPair<TParse_DW_ReadPassRuleTime_S, TParse_DW_ReadPassRuleTime_R>(DW_Sub_ReadPassRuleTime);
        RegisterPair<TParse_DW_DownloadPassRule_S, TParse_DW_DownloadPassRule_R>(DW_Sub_DownloadPassRule);
        RegisterPair<TParse_DW_ReadPassRule_S, TParse_DW_ReadPassRule_R>(DW_Sub_ReadPassRule);
        RegisterPair<TParse_DW_DownloadHoliday_S, TParse_DW_DownloadHoliday_R>(DW_Sub_DownloadHoliday);
        RegisterPair<TParse_DW_ReadHoliday_S, TParse_DW_ReadHoliday_R>(DW_Sub_ReadHoliday);
        RegisterPair<TParse_DW_DownloadParamter_S, TParse_DW_DownloadParamter_R>(DW_Sub_DownloadParamter);
        RegisterPair<TParse_DW_ReadParamter_S, TParse_DW_ReadParamter_R>(DW_Sub_ReadParamter);
        RegisterPair<TParse_DW_DownloadTime_S, TParse_DW_DownloadTime_R>(DW_Sub_DownloadTime);
        RegisterPair<TParse_DW_ReadTime_S, TParse_DW_ReadTime_R>(DW_Sub_ReadTime);
        RegisterPair<TParse_DW_ReadEvent_S, TParse_DW_ReadEvent_R>(DW_Sub_ReadEvent);
        RegisterPair<TParse_DW_ClearCard_S, TParse_DW_ClearCard_R>(DW_Sub_ClearCard);
        RegisterPair<TParse_DW_OpenLock_S, TParse_DW_OpenLock_R>(DW_Sub_OpenLock);
        RegisterPair<TParse_DW_ClearEvent_S, TParse_DW_ClearEvent_R>(DW_Sub_ClearEvent);
        RegisterPair<TParse_DW_CheckOnline_S, TParse_DW_CheckOnline_R>(DW_Sub_CheckOnline);
        // A pushed event and its reply have different sub codes, so RegisterPair does not fit and
        // each is registered alone.
        RegisterParse<TParse_Event_CardPass_R>('R', DW_EventCode, DW_Sub_CardPassEvent);
        RegisterParse<TParse_Event_CardPass_Reply>('S', DW_EventCode, DW_Sub_CardPassReply);
    });
}
