// Every registered payload class with any payload. An input is a direction
// byte (even: received, odd: sent; the devices' simulator decodes what the
// programs send), the command code and sub code of the class, then the
// payload; a key nobody registered picks a class by its number. A payload decodes, stops at
// a field that does not convert, or fails with an exception; never more.
// A payload that decoded completely packs into bytes that decode and pack
// back into the same bytes; not so a class registered for both directions,
// whose fields name the other party (a received call names its caller, a
// sent one its callee) and so sit in other places each way.

#include "dmdataparse.h"
#include "dwdataparse.h"
#include "fuzzqt.h"
#include "udpcmd.h"
#include "wardrundataparse.h"

#include <cstdlib>
#include <exception>
#include <set>
#include <vector>

namespace {

struct TEntry {
    char Direction;
    uint8_t Code, SubCode;
    const TBaseParseClass *Class;
    bool BothWays = false;
};

std::vector<TEntry> &Entries()
{
    static std::vector<TEntry> entries;
    return entries;
}

// The registry has no list of its keys: every key is asked for once.
void CollectEntries()
{
    std::set<std::pair<char, const TBaseParseClass *>> seen;
    for (char direction : {'R', 'S'})
        for (int code = 0; code < 256; ++code)
            for (int sub = 0; sub < 256; ++sub)
                if (const TBaseParseClass *cls =
                        ParseManager().GetParse(direction, uint8_t(code), uint8_t(sub)))
                    if (seen.insert({direction, cls}).second)
                        Entries().push_back({direction, uint8_t(code), uint8_t(sub), cls});
    for (TEntry &e : Entries())
        e.BothWays = seen.count({'R', e.Class}) && seen.count({'S', e.Class});
}

// Decodes as the receive path does: false when the payload did not decode
// completely.
bool Decode(TBaseParse &parse)
{
    try {
        parse.DoParseData();
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    SilenceQtMessages();
    // Some classes pack the PC's clock (the time download): a clock that
    // moved on between the two packings would fail the round trip, and an
    // input must behave the same whenever it runs.
    const QDateTime fixed(QDate(2026, 12, 16), QTime(15, 17, 39));
    SetDWClock([fixed] { return fixed; });
    SetWardrunClock([fixed] { return fixed; });
    RegisterDMParses();
    RegisterDWParses();
    RegisterWardrunParses();
    CollectEntries();
    if (Entries().empty())
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const char direction = data[0] % 2 == 0 ? 'R' : 'S';
    const TEntry *found = nullptr;
    for (const TEntry &e : Entries())
        if (e.Direction == direction && e.Code == data[1] && e.SubCode == data[2])
            found = &e;
    const TEntry &e = found ? *found : Entries()[(size_t(data[1]) << 8 | data[2]) % Entries().size()];
    const ByteString payload = FuzzBytes(data + 3, size - 3);

    std::unique_ptr<TBaseParse> parse;
    if (e.Direction == 'R') {
        TUDPCmd cmd;
        cmd.FCmdCode = e.Code;
        cmd.FSubCode = e.SubCode;
        cmd.FCmdData = payload;
        const bool ok = cmd.BuildReturnParse();
        if (!cmd.FParse || ok == cmd.FParse->ParseFailed())
            std::abort();
        if (!ok || cmd.FParse->ConversionStopped())
            return 0;
        parse = std::move(cmd.FParse);
    } else {
        parse = e.Class->Create();
        parse->FData = payload;
        if (!Decode(*parse))
            return 0;
    }

    if (e.BothWays)
        return 0;
    try {
        parse->DoPackingData();
    } catch (const std::exception &) {
        return 0;  // a value the packing refuses
    }
    const ByteString packed = parse->FData;
    std::unique_ptr<TBaseParse> again = e.Class->Create();
    again->FData = packed;
    if (!Decode(*again))
        std::abort();
    try {
        again->DoPackingData();
    } catch (const std::exception &) {
        std::abort();
    }
    if (again->FData != packed)
        std::abort();
    return 0;
}
