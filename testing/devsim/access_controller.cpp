/*
 * Plays an access controller for tests. Requests with code 0xE6 reach HandleE6, which reads or
 * changes one state block and answers in the layout of the sub code, while test code reads and
 * scripts the same block through the public methods under FMutex. Card-pass events travel the
 * other way: PushCardPass hands them to FPusher, and the PC's replies come back through
 * HandleReply. The constructor fills the state before it installs the handlers, and the destructor
 * takes them out again because they hold a pointer to the object.
 */
#include "access_controller.h"

#include <QStringList>

namespace {

constexpr uint8_t kE6 = 0xE6;
constexpr int kFrameCards = 36;

ByteString Byte(int v)
{
    return ByteString(1, char(v & 0xFF));
}

ByteString Word(uint32_t v)
{
    return IntToBytes(v, 2);
}

// Two decimal digits with a leading zero, so the clock text keeps its fixed width: 7 gives "07".
QByteArray Digits2(int v)
{
    return QByteArray::number(v % 100).rightJustified(2, '0');
}

ByteString DefaultRuleDates()
{
    ByteString d;
    for (int i = 0; i < 6; ++i)
        d.append(QByteArray::fromHex("303131C94261"));  // 2000-01-01 .. 2099-12-31
    return d;
}

}  // namespace

TSimAccessController::TSimAccessController(TSimDevice &device, uint8_t address)
    : FDevice(device), FPusher(device, 1000)
{
    FState.Address = address;
    FState.RuleDates = DefaultRuleDates();
    for (auto &ruleSlots : FState.RuleSlots)
        ruleSlots = ByteString(140, char(0x30));
    // A count byte of 0x30 means no holidays, as 0xA7 subtracts 0x30 from it; the 48 bytes behind
    // it are room for 24 two-byte entries.
    for (auto &h : FState.Holidays)
        h = ByteString(1, char(0x30)) + ByteString(48, char(0xA1));
    FState.ClockSetTo = QDateTime::currentDateTime();
    FState.ClockSetAt = std::chrono::steady_clock::now();
    // Installed last, since a request may arrive as soon as a handler is in place and needs the
    // filled state.
    FDevice.SetHandler(kE6, [this](TSimDevice &, const TSimRequest &r) { return HandleE6(r); });
    FDevice.SetHandler(0xE2, 0x82, [this](TSimDevice &, const TSimRequest &r) { return HandleReply(r); });
}

TSimAccessController::~TSimAccessController()
{
    FDevice.SetHandler(kE6, TSimHandler());
    FDevice.SetHandler(0xE2, 0x82, TSimHandler());
}

TSimAccessState TSimAccessController::State() const
{
    std::lock_guard lock(FMutex);
    return FState;
}

QString TSimAccessController::Dump() const
{
    // Works on a copy and holds no lock here, because CardLines takes FMutex itself and the mutex
    // is not recursive.
    const TSimAccessState st = State();
    QStringList out;
    out << QStringLiteral("address %1, %2 card(s), %3 event(s), rule mask %4")
               .arg(st.Address)
               .arg(st.Cards.size())
               .arg(st.Events.size())
               .arg(st.RuleMask, 2, 16, QLatin1Char('0'));
    out << QStringLiteral("password %1, codes %2/%3, delay %4, upload %5")
               .arg(QString(st.Password.size(), QLatin1Char('*')),
                    QString(st.OpenPass1.size(), QLatin1Char('*')),
                    QString(st.OpenPass2.size(), QLatin1Char('*')))
               .arg(st.OpenDelay)
               .arg(st.UpStatu ? 1 : 0);
    out << QStringLiteral("rule dates %1").arg(QString::fromLatin1(st.RuleDates.toHex(' ').toUpper()));
    for (int r = 0; r < 6; ++r)
        out << QStringLiteral("rule %1 holidays %2")
                   .arg(r + 1)
                   .arg(QString::fromLatin1(st.Holidays[size_t(r)].toHex(' ').toUpper()));
    for (const QString &line : CardLines())
        out << line;
    return out.join(QLatin1Char('\n'));
}

QStringList TSimAccessController::CardLines() const
{
    std::lock_guard lock(FMutex);
    QStringList out;
    // The map is ordered by card number, so the lines are too. Card 1234 with value 0xAB reads
    // 00001234=00AB.
    for (const auto &[no, card] : FState.Cards)
        out << QStringLiteral("%1=%2")
                   .arg(no, 8, 10, QLatin1Char('0'))
                   .arg(card.Value, 4, 16, QLatin1Char('0'))
                   .toUpper();
    return out;
}

void TSimAccessController::AddLocalCard(uint32_t cardNo, uint16_t value)
{
    std::lock_guard lock(FMutex);
    // Replaces a card already stored under this number, which then counts as unregistered as well.
    FState.Cards[cardNo] = {value, false};
}

void TSimAccessController::AddStoredEvent(uint32_t cardNo, uint16_t value, bool passed, int month, int day,
                                          int hour, int minute)
{
    // Three bytes of card number, two of value and four of time make the 9-byte record. The month
    // byte also carries the result: March is 0x33 for a pass and 0x43 for a refusal.
    ByteString rec = IntToBytes(cardNo, 3) + Word(value);
    rec += Byte(month + (passed ? 0x30 : 0x40));
    rec += Byte(day + 0x30) + Byte(hour + 0x30) + Byte(minute + 0x30);
    std::lock_guard lock(FMutex);
    FState.Events.push_back(rec);
}

void TSimAccessController::SetReturnCode(uint8_t code, uint8_t subCode)
{
    std::lock_guard lock(FMutex);
    // Sub code 0 sets the fallback; a code set for a single sub code stays and still takes
    // precedence in Ret.
    if (subCode == 0)
        FAllReturnCode = code;
    else
        FReturnCodes[subCode] = code;
}

void TSimAccessController::SetRuleMask(int mask)
{
    std::lock_guard lock(FMutex);
    FState.RuleMask = mask;
}

QDateTime TSimAccessController::Clock() const
{
    std::lock_guard lock(FMutex);
    // Elapsed time comes from the steady clock, so a change of the host's own time does not shift
    // the simulated clock.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - FState.ClockSetAt);
    return FState.ClockSetTo.addMSecs(elapsed.count());
}

// Under FMutex.
ByteString TSimAccessController::Ret(uint8_t sub) const
{
    auto it = FReturnCodes.find(sub);
    return Byte(it != FReturnCodes.end() ? it->second : FAllReturnCode);
}

// Answers one request under FMutex. Commands that store data check its length first and return
// 0x31 when it is wrong, then apply it only while the scripted return code is 0x30; any other code
// is sent back with the stored data left as it was. Reading commands ignore the scripted code, and
// stay silent when they lack a field they need.
std::optional<ByteString> TSimAccessController::HandleE6(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    std::unique_lock lock(FMutex);
    if (d.isEmpty() || uint8_t(d[0]) != FState.Address)
        return std::nullopt;  // another controller's address: silence
    // Counted after the address check, so requests for other controllers do not show up, while
    // malformed ones do.
    ++FState.Requests[req.SubCode];
    const ByteString addr = Byte(FState.Address);
    const ByteString ret = Ret(req.SubCode);
    const bool ok = uint8_t(ret[0]) == 0x30;
    auto bad = [] { return Byte(0x31); };

    switch (req.SubCode) {
    case 0xA0: {  // download cards
        if (d.size() < 5)
            return bad();
        const int type = uint8_t(d[1]);
        const int frame = int(BytesToInt(d.mid(2, 2)));
        const int n = uint8_t(d[4]);
        // Five header bytes and five per card: two cards make 15 bytes.
        if (d.size() != 5 + 5 * n)
            return bad();
        if (!ok)
            return ret;
        // Type 0x30 empties the memory on frame 1 only; its later frames add to what that one
        // stored. Type 0x40 adds without emptying.
        if (type == 0x30 && frame == 1)
            FState.Cards.clear();
        for (int k = 0; k < n; ++k) {
            const uint32_t no = uint32_t(BytesToInt(d.mid(5 + 5 * k, 3)));
            const uint16_t value = uint16_t(BytesToInt(d.mid(8 + 5 * k, 2)));
            if (type == 0x50)
                FState.Cards.erase(no);
            else if (type == 0x30 || type == 0x40)
                FState.Cards[no] = {value, true};
            else
                return bad();
        }
        return ret;
    }
    case 0xA1: {  // read cards, frames of 36
        if (d.size() < 4)
            return std::nullopt;
        const int type = uint8_t(d[1]);
        const int frame = int(BytesToInt(d.mid(2, 2)));
        std::vector<std::pair<uint32_t, uint16_t>> list;
        // Type 0x34 lists just the unregistered cards; other types list them all.
        for (const auto &[no, card] : FState.Cards)
            if (type != 0x34 || !card.Registered)
                list.emplace_back(no, card.Value);
        ByteString out = addr + Byte(type) + Word(uint32_t(frame));
        ByteString body;
        int n = 0;
        // Frames count from 1, so frame 2 starts at index 36. Frame 0, or one past the end of the
        // list, gives a count of 0 and no card data.
        for (int i = (frame - 1) * kFrameCards; frame >= 1 && i < int(list.size()) && n < kFrameCards;
             ++i, ++n)
            body += IntToBytes(list[size_t(i)].first, 3) + Word(list[size_t(i)].second);
        return out + Byte(n) + body;
    }
    case 0xA2:
        if (d.size() != 37)
            return bad();
        if (ok)
            FState.RuleDates = d.mid(1, 36);
        return ret;
    case 0xA3:
        return addr + FState.RuleDates;
    case 0xA4: {
        if (d.size() != 142)
            return bad();
        // The rule byte runs from 0x30 to 0x35 for rules 1 to 6, so subtracting 0x2F gives the
        // rule number, and one less the array index.
        const int rule = uint8_t(d[1]) - 0x2F;
        if (rule < 1 || rule > 6)
            return bad();
        if (ok)
            FState.RuleSlots[size_t(rule - 1)] = d.mid(2, 140);
        return ret;
    }
    case 0xA5: {
        if (d.size() < 2)
            return std::nullopt;
        const int rule = uint8_t(d[1]) - 0x2F;
        if (rule < 1 || rule > 6)
            return std::nullopt;
        return addr + Byte(d[1]) + FState.RuleSlots[size_t(rule - 1)];
    }
    case 0xA6: {
        if (d.size() != 51)
            return bad();
        const int rule = uint8_t(d[1]) - 0x2F;
        if (rule < 1 || rule > 6)
            return bad();
        if (ok)
            FState.Holidays[size_t(rule - 1)] = d.mid(2, 49);
        return ret;
    }
    case 0xA7: {
        if (d.size() < 2)
            return std::nullopt;
        const int rule = uint8_t(d[1]) - 0x2F;
        if (rule < 1 || rule > 6)
            return std::nullopt;
        const ByteString &h = FState.Holidays[size_t(rule - 1)];
        // Held between 0 and 24, because the count byte is stored as the PC sent it and 24 entries
        // of two bytes fill the 48 bytes. A count byte of 0x32 sends two entries, four bytes.
        const int count = qBound(0, uint8_t(h[0]) - 0x30, 24);
        return addr + Byte(d[1]) + Byte(count + 0x30) + h.mid(1, 2 * count);
    }
    case 0xA8:
        // Address, one byte that is not read, password, upload flag, two codes and delay: 1 + 1 +
        // 8 + 1 + 4 + 4 + 1 = 20.
        if (d.size() != 20)
            return bad();
        if (ok) {
            FState.Password = d.mid(2, 8);
            FState.UpStatu = uint8_t(d[10]) == 0x01;
            FState.OpenPass1 = d.mid(11, 4);
            FState.OpenPass2 = d.mid(15, 4);
            FState.OpenDelay = uint8_t(d[19]) - 0x30;
        }
        return ret;
    case 0xA9: {
        int unregistered = 0;
        for (const auto &[no, card] : FState.Cards)
            unregistered += card.Registered ? 0 : 1;
        const int total = int(FState.Cards.size());
        // Text fields are padded with spaces or cut to their width, so each later field keeps its
        // offset whatever was stored.
        ByteString out = addr + Byte(0x30) + FState.Password.leftJustified(8, ' ', true);
        out += Byte(FState.UpStatu ? 1 : 0) + FState.OpenPass1.leftJustified(4, ' ', true) +
               FState.OpenPass2.leftJustified(4, ' ', true) + Byte(FState.OpenDelay + 0x30);
        out += FState.HDVer.leftJustified(15, ' ', true) + FState.SoftVer.leftJustified(8, ' ', true);
        out += Word(uint32_t(total)) + Word(uint32_t(unregistered)) + Byte(FState.CardCount_SP + 0x30) +
               Byte(FState.CardCount_Black + 0x30) + Byte(FState.RuleMask + 0x30);
        out += Word(uint32_t(FState.Events.size())) + Word(uint32_t(total - unregistered)) +
               Word(uint32_t(total));
        return out;
    }
    case 0xAA: {
        if (d.size() != 15)
            return bad();
        // Two digits each for year, month and day, one character that is skipped, then hour,
        // minute and second. "2401151093000" sets 15 January 2024, 09:30:00.
        const QByteArray t = d.mid(2, 13);
        const QDate date(2000 + t.mid(0, 2).toInt(), t.mid(2, 2).toInt(), t.mid(4, 2).toInt());
        const QTime time(t.mid(7, 2).toInt(), t.mid(9, 2).toInt(), t.mid(11, 2).toInt());
        if (!date.isValid() || !time.isValid())
            return bad();
        if (ok) {
            FState.ClockSetTo = QDateTime(date, time);
            FState.ClockSetAt = std::chrono::steady_clock::now();
        }
        return ret;
    }
    case 0xAB: {
        // Clock() locks FMutex itself, so the lock has to be released first or this thread would
        // block on itself.
        lock.unlock();
        const QDateTime now = Clock();
        const QDate date = now.date();
        const QTime time = now.time();
        // Qt numbers Sunday 7, and the remainder turns it into 0; Monday to Saturday stay 1 to 6.
        return addr + Byte(0x30) + Digits2(date.year() - 2000) + Digits2(date.month()) + Digits2(date.day()) +
               QByteArray::number(date.dayOfWeek() % 7) + Digits2(time.hour()) + Digits2(time.minute()) +
               Digits2(time.second());
    }
    case 0xAC: {  // up to 20 stored events, taken from the memory
        ByteString out = addr + Byte(0x30);
        // Events leave the queue as they are read, oldest first, so the next request gets the
        // following ones. An empty queue gives the two header bytes alone.
        for (int i = 0; i < 20 && !FState.Events.empty(); ++i) {
            out += FState.Events.front();
            FState.Events.pop_front();
        }
        return out;
    }
    case 0xAD:
        if (ok) {
            FState.Cards.clear();
            ++FState.ClearCardCount;
        }
        return ret;
    case 0xAE:
        if (ok)
            ++FState.OpenLockCount;
        return ret;
    case 0xAF:
        if (ok) {
            FState.Events.clear();
            ++FState.ClearEventCount;
        }
        return ret;
    case 0xB0:
        return addr;
    default:
        return std::nullopt;
    }
}

std::optional<ByteString> TSimAccessController::HandleReply(const TSimRequest &req)
{
    std::lock_guard lock(FMutex);
    // Counts an event on its first answer only; a repeated answer leaves the counter alone.
    if (FPusher.Answer(req.CmdID, req.FromIP) && FPusher.Answers(req.CmdID) == 1)
        ++FState.PushedAnswered;
    return std::nullopt;
}

uint16_t TSimAccessController::PushCardPass(const QString &pcIP, uint32_t cardNo, uint16_t value, bool passed,
                                            const QDateTime &when, int retryMs, int maxSends)
{
    ByteString data = QByteArray::fromHex("0039");  // device address 00 00 in wire form
    data += IntToBytes(cardNo, 3) + Word(value);
    // The time bytes use the same offsets as a stored record from AddStoredEvent.
    data += Byte(when.date().month() + (passed ? 0x30 : 0x40));
    data +=
        Byte(when.date().day() + 0x30) + Byte(when.time().hour() + 0x30) + Byte(when.time().minute() + 0x30);
    return FPusher.Push(pcIP, 0xE2, 0x02, data, retryMs, maxSends);
}

int TSimAccessController::PushSends(uint16_t cmdID) const
{
    return FPusher.Sends(cmdID);
}

bool TSimAccessController::PushAnswered(uint16_t cmdID) const
{
    return FPusher.Answered(cmdID);
}

std::optional<std::chrono::microseconds> TSimAccessController::PushAnswerDelay(uint16_t cmdID) const
{
    return FPusher.AnswerDelay(cmdID);
}
