/*
 * Keeps simulated units in a map keyed by address and answers device-management requests from that
 * state. The constructor binds the handlers to the device; a unit request then goes through
 * Answering, which picks the unit, and the handler reads or changes its parameters or tables and
 * returns the reply bytes, or nullopt for no reply. Tests work on the same state through the Add,
 * Set and read methods, and scripted faults bend the replies on their way out. FMutex guards
 * units, faults, questions and tips, so the public methods and the handlers lock it while the
 * private lookups rely on their caller's lock. Test tips go out through FPusher, which is called
 * with FMutex held.
 */
#include "intercom_device.h"

#include "devaddr.h"

#include <QStringList>

#include <array>
#include <utility>

namespace {

constexpr uint8_t kCommon = 0x01;
constexpr uint8_t kOnline = 0x20;
constexpr uint8_t kTip = 0xE0;
constexpr uint8_t kEvent = 0xE2;
constexpr int kModelIndex = 2;
constexpr int kModelLen = 14;
constexpr int kMaxData = 242;
constexpr int kReadHead = 7;  // address, table, state, count, start row

// Value length of each length code 1..6 (the devices' own table).
constexpr std::array<int, 7> kCodeLen = {0, 1, 2, 3, 4, 8, 14};

// Codes outside 1..6 give 0, so a parameter entry with such a code is taken to be two bytes long,
// without a value.
int CodeLen(int code)
{
    return code >= 1 && code <= 6 ? kCodeLen[size_t(code)] : 0;
}

// The reverse of CodeLen. A length without a code, such as 5, gives 0, which HandleGetParams turns
// into an error entry.
int LenCode(int len)
{
    for (int code = 1; code <= 6; ++code)
        if (kCodeLen[size_t(code)] == len)
            return code;
    return 0;
}

ByteString Byte(int v)
{
    return ByteString(1, char(v & 0xFF));
}

// Cuts first and pads second, because leftJustified leaves a longer value uncut by default.
// Fit("ABC", 2, pad) gives "AB", and Fit("A", 2, ' ') gives "A ".
ByteString Fit(const ByteString &value, int len, char pad)
{
    return value.left(len).leftJustified(len, pad);
}

struct TTableShape {
    int RowLength;
    int Capacity;
};
// Row lengths of the four tables and the capacities a unit starts with.
const std::map<int, TTableShape> kTableShapes = {
    {1, {11, 256}}, {2, {5, 128}}, {3, {12, 1024}}, {4, {5, 16}}};

const char *KindName(TSimUnitKind kind)
{
    switch (kind) {
    case TSimUnitKind::IPUnit:
        return "IP unit";
    case TSimUnitKind::DoorStation:
        return "door station";
    case TSimUnitKind::IndoorMonitor:
        return "indoor monitor";
    case TSimUnitKind::GuardUnit:
        return "guard unit";
    case TSimUnitKind::PCConsole:
        return "PC console";
    case TSimUnitKind::Other:
        break;
    }
    return "device";
}

QString HexText(const ByteString &b)
{
    return QString::fromLatin1(b.toHex(' ').toUpper());
}

// PC form of the address in a request's first two bytes; nullopt when
// they are missing or no valid code.
std::optional<ByteString> RequestAddr(const ByteString &data)
{
    if (data.size() < 2)
        return std::nullopt;
    try {
        return DecodeDevAddr(data.left(2));
    } catch (const std::exception &) {
        return std::nullopt;  // a code no device answers to
    }
}

}  // namespace

// An empty text also comes back for a unit without index 2, as in the default state that Unit()
// returns for an unknown address. Trimming removes blanks but not 0x00 bytes, so the stored text
// has to be padded with blanks.
QString TSimUnitState::Model() const
{
    auto it = Params.find(kModelIndex);
    return it == Params.end() ? QString() : QString::fromLatin1(it->second.Value).trimmed();
}

ByteString SimIPUnitAddr()
{
    return ByteString("\xC0\xC0", 2);
}

// Station 1 gives D0 D0 and station 48 gives FF FF. Byte keeps the low eight bits, so 49 would
// wrap to 00 00, the guard unit's address; station numbers have to stay below that.
ByteString SimDoorStationAddr(int stationNo)
{
    return Byte(0xCF + stationNo) + Byte(0xCF + stationNo);
}

// Two digits become one byte by reading them as hex, so "0112" gives 01 12 and the decimal digits
// stay readable in the bytes.
ByteString SimIndoorMonitorAddr(const QString &fourDigits)
{
    return QByteArray::fromHex(fourDigits.toLatin1());
}

// Built by count and fill character, since a plain C string would end at the first zero byte. The
// guard unit and the PC console share this address, so adding one replaces the other.
ByteString SimGuardAddr()
{
    return ByteString(2, '\0');
}

// Keeps a reference to the device, which therefore has to outlive this object.
TSimIntercom::TSimIntercom(TSimDevice &device) : FDevice(device), FPusher(device)
{
    Install(true);
}

// Runs before the members are destroyed, so the handlers, which capture this, are taken off while
// the mutex and the maps still exist.
TSimIntercom::~TSimIntercom()
{
    Install(false);
}

// One list of bindings serves both directions, so a command added here is also removed by the
// destructor. With on false an empty handler is set for the same codes.
void TSimIntercom::Install(bool on)
{
    auto bind = [this, on](uint8_t code, uint8_t sub,
                           std::optional<ByteString> (TSimIntercom::*handler)(const TSimRequest &)) {
        FDevice.SetHandler(code, sub,
                           on ? TSimHandler([this, handler](TSimDevice &, const TSimRequest &r) {
                               return (this->*handler)(r);
                           })
                              : TSimHandler());
    };
    bind(kCommon, 0x01, &TSimIntercom::HandleGetParams);
    bind(kCommon, 0x02, &TSimIntercom::HandleSetParams);
    // The six table commands share one handler, which tells them apart by the sub code.
    for (uint8_t sub = 0x03; sub <= 0x08; ++sub)
        bind(kCommon, sub, &TSimIntercom::HandleTable);
    bind(kOnline, 0x01, &TSimIntercom::HandleOnline);
    bind(kTip, 0x07, &TSimIntercom::HandleFind);
    bind(kEvent, 0x86, &TSimIntercom::HandleTipAnswer);
}

// ---- units --------------------------------------------------------------------------

void TSimIntercom::AddUnit(const ByteString &addr, TSimUnitKind kind, const QString &model,
                           const std::vector<TSimParamDef> &params)
{
    TSimUnitState unit;
    unit.Addr = addr;
    unit.Kind = kind;
    // If params names an index twice, the last definition wins.
    for (const TSimParamDef &def : params)
        unit.Params[def.Index] = {def.Len, Fit(def.Value, def.Len, '\0'), def.ReadOnly};
    // Set after the seeded parameters, so the model argument overrides a definition of index 2 in
    // params. It is read only to the PC, while SetModel and SetParam can still change it.
    unit.Params[kModelIndex] = {kModelLen, Fit(model.toLatin1(), kModelLen, ' '), true};
    for (const auto &[id, shape] : kTableShapes) {
        TSimCallTable &table = unit.Tables[id];
        table.RowLength = shape.RowLength;
        table.Capacity = shape.Capacity;
    }
    std::lock_guard lock(FMutex);
    // Replaces the whole unit at this address, so earlier rows, faults and request counters are
    // gone too.
    FUnits[addr] = std::move(unit);
}

void TSimIntercom::AddIPUnit(const QString &model, const std::vector<TSimParamDef> &params)
{
    AddUnit(SimIPUnitAddr(), TSimUnitKind::IPUnit, model, params);
}

void TSimIntercom::AddDoorStation(int stationNo, const QString &model,
                                  const std::vector<TSimParamDef> &params)
{
    AddUnit(SimDoorStationAddr(stationNo), TSimUnitKind::DoorStation, model, params);
}

void TSimIntercom::AddIndoorMonitor(const QString &fourDigits, const QString &model,
                                    const std::vector<TSimParamDef> &params)
{
    AddUnit(SimIndoorMonitorAddr(fourDigits), TSimUnitKind::IndoorMonitor, model, params);
}

void TSimIntercom::AddGuardUnit(const QString &model, const std::vector<TSimParamDef> &params)
{
    AddUnit(SimGuardAddr(), TSimUnitKind::GuardUnit, model, params);
}

void TSimIntercom::AddPCConsole(const QString &model, const std::vector<TSimParamDef> &params)
{
    AddUnit(SimGuardAddr(), TSimUnitKind::PCConsole, model, params);
}

bool TSimIntercom::HasUnit(const ByteString &addr) const
{
    std::lock_guard lock(FMutex);
    return Find(addr) != nullptr;
}

// The order is that of the map's keys, not the order in which the units were added.
std::vector<ByteString> TSimIntercom::Addresses() const
{
    std::lock_guard lock(FMutex);
    std::vector<ByteString> out;
    for (const auto &[addr, unit] : FUnits)
        out.push_back(addr);
    return out;
}

// Takes no lock, because std::mutex must not be locked twice by one thread and the callers already
// hold FMutex. The pointer may be used only while that lock is held.
TSimUnitState *TSimIntercom::Find(const ByteString &addr)
{
    auto it = FUnits.find(addr);
    return it == FUnits.end() ? nullptr : &it->second;
}

const TSimUnitState *TSimIntercom::Find(const ByteString &addr) const
{
    auto it = FUnits.find(addr);
    return it == FUnits.end() ? nullptr : &it->second;
}

// Null covers a short or invalid address, an unknown unit, an offline one and a silent one alike;
// the handlers then return nullopt and count nothing.
TSimUnitState *TSimIntercom::Answering(const ByteString &data)
{
    const auto addr = RequestAddr(data);
    TSimUnitState *unit = addr ? Find(*addr) : nullptr;
    return unit && unit->Online && !unit->Faults.Silent ? unit : nullptr;
}

// ---- scripting ----------------------------------------------------------------------

void TSimIntercom::SetOnline(const ByteString &addr, bool online)
{
    std::lock_guard lock(FMutex);
    if (TSimUnitState *unit = Find(addr))
        unit->Online = online;
}

// Pads with blanks before SetParam could pad with 0x00, and passes the length so that the entry is
// 14 bytes again even if a test had changed it. FMutex is left to SetParam, since locking it here
// as well would deadlock.
void TSimIntercom::SetModel(const ByteString &addr, const QString &model)
{
    SetParam(addr, kModelIndex, Fit(model.toLatin1(), kModelLen, ' '), kModelLen);
}

// Changes the store from the device's side, so ReadOnly is not checked.
void TSimIntercom::SetParam(const ByteString &addr, int index, const ByteString &value, int len)
{
    std::lock_guard lock(FMutex);
    TSimUnitState *unit = Find(addr);
    if (!unit)
        return;
    // An index not yet present is created here with the defaults, one byte and writable. A
    // four-byte value for a new index therefore needs len 4, or only its first byte is kept.
    TSimParam &p = unit->Params[index];
    if (len > 0)
        p.Len = len;
    p.Value = Fit(value, p.Len, '\0');
}

// Replaces the whole set, so fields the caller leaves alone go back to their defaults. This also
// ends a silence that SilentAfterWrites brought about.
void TSimIntercom::SetFaults(const ByteString &addr, TSimUnitFaults faults)
{
    std::lock_guard lock(FMutex);
    if (TSimUnitState *unit = Find(addr))
        unit->Faults = std::move(faults);
}

void TSimIntercom::SetIntercomFaults(TSimIntercomFaults faults)
{
    std::lock_guard lock(FMutex);
    FFaults = faults;
}

// Rows already stored stay even if they exceed the new capacity; the limit is applied when the PC
// writes.
void TSimIntercom::SetTableCapacity(const ByteString &addr, int tableID, int capacity)
{
    std::lock_guard lock(FMutex);
    if (TSimUnitState *unit = Find(addr))
        if (auto it = unit->Tables.find(tableID); it != unit->Tables.end())
            it->second.Capacity = capacity;
}

// Rows are stored as given, without a check of length or capacity. Reads simply join them, so each
// should be RowLength bytes long or the rows after it shift in the reply.
void TSimIntercom::SetTableRows(const ByteString &addr, int tableID, const std::vector<ByteString> &rows)
{
    std::lock_guard lock(FMutex);
    if (TSimUnitState *unit = Find(addr))
        if (auto it = unit->Tables.find(tableID); it != unit->Tables.end())
            it->second.Rows = rows;
}

void TSimIntercom::SetMaxRowsPerRead(const ByteString &addr, int rows)
{
    std::lock_guard lock(FMutex);
    if (TSimUnitState *unit = Find(addr))
        unit->MaxRowsPerRead = rows;
}

// ---- state --------------------------------------------------------------------------

TSimUnitState TSimIntercom::Unit(const ByteString &addr) const
{
    std::lock_guard lock(FMutex);
    const TSimUnitState *unit = Find(addr);
    return unit ? *unit : TSimUnitState();
}

// Empty for an unknown unit as well as an unknown index; HasUnit tells the first case apart.
ByteString TSimIntercom::Param(const ByteString &addr, int index) const
{
    std::lock_guard lock(FMutex);
    const TSimUnitState *unit = Find(addr);
    if (!unit)
        return {};
    auto it = unit->Params.find(index);
    return it == unit->Params.end() ? ByteString() : it->second.Value;
}

std::vector<ByteString> TSimIntercom::TableRows(const ByteString &addr, int tableID) const
{
    std::lock_guard lock(FMutex);
    const TSimUnitState *unit = Find(addr);
    if (!unit)
        return {};
    auto it = unit->Tables.find(tableID);
    return it == unit->Tables.end() ? std::vector<ByteString>() : it->second.Rows;
}

std::vector<std::vector<ByteString>> TSimIntercom::OnlineQuestions() const
{
    std::lock_guard lock(FMutex);
    return FOnlineQuestions;
}

QString TSimIntercom::Dump() const
{
    std::lock_guard lock(FMutex);
    QStringList out;
    out << QStringLiteral("intercom %1: %2 unit(s), %3 online question(s), %4 tip(s), %5 stray tip answer(s)")
               .arg(FDevice.IP())
               .arg(FUnits.size())
               .arg(FOnlineQuestions.size())
               .arg(FTips.size())
               .arg(FStrayTipAnswers);
    for (const auto &[addr, unit] : FUnits) {
        out << QStringLiteral("%1 %2 \"%3\" %4%5, find requests %6")
                   .arg(HexText(addr), QLatin1String(KindName(unit.Kind)), unit.Model(),
                        unit.Online ? QStringLiteral("online") : QStringLiteral("offline"),
                        unit.Faults.Silent ? QStringLiteral(" silent") : QString())
                   .arg(unit.FindRequests);
        for (const auto &[index, p] : unit.Params)
            out << QStringLiteral("  param %1 (%2%3) = %4")
                       .arg(index)
                       .arg(p.Len)
                       .arg(p.ReadOnly ? QStringLiteral(", read only") : QString(), HexText(p.Value));
        for (const auto &[id, table] : unit.Tables) {
            // Leaves out tables with nothing to show, to keep failure messages short. One that was
            // merely locked and unlocked again is left out too.
            if (table.Rows.empty() && !table.Locked && table.Writes == 0 && table.Clears == 0)
                continue;
            out << QStringLiteral("  table %1: %2/%3 rows%4, %5 write(s), %6 clear(s)")
                       .arg(id)
                       .arg(table.Rows.size())
                       .arg(table.Capacity)
                       .arg(table.Locked ? QStringLiteral(", locked") : QString())
                       .arg(table.Writes)
                       .arg(table.Clears);
            // Numbered from 1, like the start row in the table commands.
            for (size_t i = 0; i < table.Rows.size(); ++i)
                out << QStringLiteral("    %1: %2").arg(i + 1).arg(HexText(table.Rows[i]));
        }
    }
    for (const auto &[id, tip] : FTips)
        out << QStringLiteral("tip %1 for %2 action %3: %4 send(s), %5 answer(s)")
                   .arg(id)
                   .arg(HexText(tip.Addr))
                   .arg(tip.Action)
                   .arg(FPusher.Sends(id))
                   .arg(tip.Answers);
    return out.join(QLatin1Char('\n'));
}

// ---- parameters ---------------------------------------------------------------------

std::optional<ByteString> TSimIntercom::HandleGetParams(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    std::lock_guard lock(FMutex);
    TSimUnitState *unit = Answering(d);
    if (!unit || d.size() < 3)
        return std::nullopt;
    const int count = uint8_t(d[2]);
    if (d.size() < 3 + 2 * count)
        return std::nullopt;  // a request that does not hold its entries: ignored
    // Counted after the checks above, so requests that get no reply do not show in Requests.
    ++unit->Requests[req.SubCode];
    const TSimUnitFaults &f = unit->Faults;
    ByteString entries;
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        const int index = uint8_t(d[3 + 2 * i]);
        const int askedCode = uint8_t(d[4 + 2 * i]) & 0x0F;
        if (f.OmitParams.count(index))
            continue;
        // Counts the entries really listed, so that omitting a parameter keeps the reply
        // consistent and OverCount alone makes its count wrong.
        ++listed;
        entries += Byte(index + f.WrongIndexOffset);
        auto it = unit->Params.find(index);
        const int code = it == unit->Params.end() ? 0 : LenCode(it->second.Len);
        // A stored length without a code cannot be expressed in the reply, so it is answered like
        // a missing parameter.
        if (it == unit->Params.end() || f.RefuseParams || code == 0) {
            entries += Byte(0x20 | askedCode);
            continue;
        }
        entries += Byte(0x10 | code) + it->second.Value;
    }
    return d.left(2) + Byte(listed + f.OverCount) + entries;
}

// Works in two passes: the first splits the request into entries and changes nothing, the second
// stores and answers them. Refusal is per entry, so one refused parameter does not keep its
// neighbours from being stored.
std::optional<ByteString> TSimIntercom::HandleSetParams(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    std::lock_guard lock(FMutex);
    TSimUnitState *unit = Answering(d);
    if (!unit || d.size() < 3)
        return std::nullopt;
    const TSimUnitFaults &f = unit->Faults;
    const int count = uint8_t(d[2]);
    // Check the whole request first: a device takes nothing from a
    // malformed one.
    struct TEntry {
        int Index, Code;
        ByteString Value;
    };
    std::vector<TEntry> list;
    int pos = 3;
    // Entries differ in length, so the position moves by two bytes plus the value length of the
    // code. Both bounds are checked before the bytes behind them are read.
    for (int i = 0; i < count; ++i) {
        if (pos + 2 > d.size())
            return std::nullopt;
        const int index = uint8_t(d[pos]);
        const int code = uint8_t(d[pos + 1]) & 0x0F;
        const int len = CodeLen(code);
        if (pos + 2 + len > d.size())
            return std::nullopt;
        list.push_back({index, code, d.mid(pos + 2, len)});
        pos += 2 + len;
    }
    ++unit->Requests[req.SubCode];
    ByteString entries;
    int listed = 0;
    for (const TEntry &e : list) {
        // An omitted index is not stored either: the PC misses the entry in the reply and the old
        // value stays.
        if (f.OmitParams.count(e.Index))
            continue;
        ++listed;
        auto it = unit->Params.find(e.Index);
        // The length must match exactly, so a four-byte parameter takes code 4 and no shorter one.
        // This keeps Value at Len bytes.
        const bool ok = it != unit->Params.end() && !f.RefuseParams && !it->second.ReadOnly &&
                        it->second.Len == CodeLen(e.Code);
        if (ok)
            it->second.Value = e.Value;
        // The reply repeats the sent code but no value: 0x14 for a stored four-byte value, 0x24
        // for a refused one.
        entries += Byte(e.Index + f.WrongIndexOffset) + Byte((ok ? 0x10 : 0x20) | e.Code);
    }
    return d.left(2) + Byte(listed + f.OverCount) + entries;
}

// ---- call tables --------------------------------------------------------------------

std::optional<ByteString> TSimIntercom::HandleTable(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    std::lock_guard lock(FMutex);
    TSimUnitState *unit = Answering(d);
    if (!unit || d.size() < 4)
        return std::nullopt;
    // Counted before the table is looked up, so refused requests count as well.
    ++unit->Requests[req.SubCode];
    const TSimUnitFaults &f = unit->Faults;
    const int tableID = uint8_t(d[2]);
    auto it = unit->Tables.find(tableID);
    TSimCallTable *table = it == unit->Tables.end() ? nullptr : &it->second;
    const ByteString head = d.left(3);
    auto refused = [&] { return head + Byte(0x00); };
    // Returns before the switch, so a scripted state leaves the table untouched. TableState 2
    // gives 0x20; an unknown table under the normal state gives 0x00.
    if (!table || f.TableState != 1)
        return head + Byte(f.TableState == 1 ? 0 : f.TableState << 4);
    const ByteString ok = head + Byte(0x10);

    switch (req.SubCode) {
    case 0x03:
        table->Rows.clear();
        ++table->Clears;
        return ok;
    case 0x04:
        // The two count bytes still follow here; only the flag before them says otherwise.
        if (f.CountWithoutFlag)
            return ok + Byte(0) + IntToBytes(uint32_t(table->Rows.size()), 2);
        return ok + Byte(1) + IntToBytes(uint32_t(table->Rows.size()), 2);
    case 0x06:
        table->Locked = true;
        ++table->Locks;
        return ok;
    case 0x07:
        table->Locked = false;
        ++table->Unlocks;
        return ok;
    case 0x05: {
        if (d.size() < 7)
            return refused();
        const int asked = uint8_t(d[4]);
        const int start = int(BytesToInt(d.mid(5, 2)));
        // Rows that fit into one frame after the seven leading bytes: (242 - 7) / 11 = 21 for
        // table 1 and 19 for the 12-byte rows of table 3. The unit's own limit and the asked
        // number can only lower this.
        int room = (kMaxData - kReadHead) / table->RowLength;
        if (unit->MaxRowsPerRead > 0)
            room = std::min(room, unit->MaxRowsPerRead);
        // Asking for 0 rows means as many as fit. With 30 rows in table 1, a read from row 1 gives
        // 21 and the next from row 22 gives the last 9.
        if (asked > 0)
            room = std::min(room, asked);
        ByteString rows;
        int n = 0;
        // Start rows count from 1, and 0 is read as 1. A start past the last row gives a
        // successful reply with no rows, and the reply repeats the start as it was asked.
        for (int i = std::max(start, 1) - 1; i < int(table->Rows.size()) && n < room; ++i, ++n)
            rows += table->Rows[size_t(i)];
        return ok + Byte(n + f.OverCount) + IntToBytes(uint32_t(start), 2) + rows;
    }
    case 0x08: {
        if (d.size() < 7)
            return refused();
        const int n = uint8_t(d[4]);
        const int start = int(BytesToInt(d.mid(5, 2)));
        const ByteString reply = IntToBytes(uint32_t(n), 1) + IntToBytes(uint32_t(start), 2);
        // The data must hold exactly n rows, the start may be at most one past the last row so
        // that no gap arises, and the end must stay within the capacity. With 3 rows stored, a
        // write of two at row 3 replaces one and appends one, while a write at row 5 is refused.
        const bool fits = d.size() == 7 + n * table->RowLength && start >= 1 &&
                          start - 1 <= int(table->Rows.size()) && start - 1 + n <= table->Capacity;
        // Nothing has been stored at this point, so a write is taken whole or not at all.
        if (!fits)
            return refused() + reply;
        for (int i = 0; i < n; ++i) {
            const ByteString row = d.mid(7 + i * table->RowLength, table->RowLength);
            const size_t at = size_t(start - 1 + i);
            // The start check above ensures that a row not yet present is the next one, so
            // push_back puts it at the right number.
            if (at < table->Rows.size())
                table->Rows[at] = row;
            else
                table->Rows.push_back(row);
        }
        ++table->Writes;
        // The write that reaches the limit is still answered, as Answering looks at Silent from
        // the next request on. With a limit of 2 the second write is the last one answered. Writes
        // is counted per table, so writes to different tables do not add up.
        if (f.SilentAfterWrites >= 0 && table->Writes >= f.SilentAfterWrites)
            unit->Faults.Silent = true;
        return ok + reply;
    }
    default:
        return std::nullopt;
    }
}

// ---- online question, "Find This Device", test tips -----------------------------------

std::optional<ByteString> TSimIntercom::HandleOnline(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    if (d.isEmpty())
        return std::nullopt;
    const int count = uint8_t(d[0]);
    if (d.size() < 1 + 3 * count)
        return std::nullopt;
    std::lock_guard lock(FMutex);
    std::vector<ByteString> asked;
    ByteString entries;
    for (int i = 0; i < count; ++i) {
        const ByteString code = d.mid(1 + 3 * i, 2);
        const auto addr = RequestAddr(code);
        // A code that cannot be decoded is recorded as received, so the recorded list keeps the
        // length and order of the question.
        asked.push_back(addr.value_or(code));
        const TSimUnitState *unit = addr ? Find(*addr) : nullptr;
        // The same conditions as in Answering, but a silent or offline unit gets an entry here
        // instead of stopping the reply.
        const bool online = unit && unit->Online && !unit->Faults.Silent;
        entries += code + Byte(online ? 0x01 : 0x00);
    }
    FOnlineQuestions.push_back(std::move(asked));
    return Byte(count + FFaults.OnlineOverCount) + entries;
}

std::optional<ByteString> TSimIntercom::HandleFind(const TSimRequest &req)
{
    const ByteString &d = req.Data;
    std::lock_guard lock(FMutex);
    TSimUnitState *unit = Answering(d);
    if (!unit || d.size() < 3)
        return std::nullopt;
    // Counted and recorded even when the reply is going to be a refusal.
    ++unit->FindRequests;
    unit->LastFindAction = uint8_t(d[2]);
    return d.left(2) + Byte(unit->Faults.TipRefused ? 0 : 1);
}

uint16_t TSimIntercom::PushTestTip(const QString &pcIP, const ByteString &addr, uint8_t action, int retryMs,
                                   int maxSends)
{
    TSimTipState tip;
    tip.Addr = addr;
    tip.Action = action;
    // Registered before the first send, so that a quick answer finds it.
    std::unique_lock lock(FMutex);
    // The id is known only once Push returns. An answer arriving before then waits for FMutex in
    // HandleTipAnswer and finds the tip when it gets the lock.
    const uint16_t id =
        FPusher.Push(pcIP, kEvent, 0x06, EncodeDevAddr(addr) + Byte(action), retryMs, maxSends);
    tip.CmdID = id;
    FTips[id] = tip;
    return id;
}

TSimTipState TSimIntercom::Tip(uint16_t cmdID) const
{
    std::lock_guard lock(FMutex);
    auto it = FTips.find(cmdID);
    TSimTipState tip = it == FTips.end() ? TSimTipState() : it->second;
    // The pusher keeps the number of sends; the copy stored in FTips is not updated, so it is
    // filled in on each call.
    tip.Sends = FPusher.Sends(cmdID);
    return tip;
}

int TSimIntercom::StrayTipAnswers() const
{
    std::lock_guard lock(FMutex);
    return FStrayTipAnswers;
}

// The id is looked up first, so the pusher is not asked about an id that names no tip here. An
// answer the pusher does not accept for this id and sender IP is counted as stray as well.
std::optional<ByteString> TSimIntercom::HandleTipAnswer(const TSimRequest &req)
{
    std::lock_guard lock(FMutex);
    auto it = FTips.find(req.CmdID);
    if (it == FTips.end() || !FPusher.Answer(req.CmdID, req.FromIP)) {
        ++FStrayTipAnswers;
        return std::nullopt;
    }
    TSimTipState &tip = it->second;
    ++tip.Answers;
    // A shorter answer still counts as one, but the status and address of an earlier answer stay
    // as they were.
    if (req.Data.size() >= 3) {
        // An address that cannot be decoded is kept as an empty one, which a test can tell from
        // the tip's own address.
        tip.AnswerAddr = RequestAddr(req.Data).value_or(ByteString());
        tip.AnswerStatus = uint8_t(req.Data[2]);
    }
    return std::nullopt;  // an answer wants no answer
}
