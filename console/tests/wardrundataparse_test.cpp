// Byte layouts of the console's payloads, their registry entries and code
// tables, and the refusal of short or inconsistent payloads.
#include "wardrundataparse.h"

#include "bytereader.h"
#include "datagram.h"
#include "sysipconfig.h"
#include "udpcmd.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Blanks are dropped, so a row may group its bytes freely, as the link-status list does with
// double blanks between its items.
ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Payloads are compared as text so that a failure shows which byte differs.
std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

// Gives the same bytes as Hex, but marks a value in the form the fields hold, not the form on the
// wire: Addr("0203") is packed as 02 32.
ByteString Addr(const char *hex)
{
    return Hex(hex);
}

// Each test works on parse objects directly, without a network. What the parses take from outside,
// the IP prefix and the clock, is fixed here so that whole payloads can be compared byte by byte.
class ConsolePayloads : public ::testing::Test {
protected:
    // The registry is shared by the process, so it is filled once for the suite. The lookups and
    // the receive path tested below depend on it.
    static void SetUpTestSuite() { RegisterWardrunParses(); }
    void SetUp() override
    {
        // Received IP tails are completed with this prefix.
        ASSERT_TRUE(SetSysIP(QStringLiteral("10.20.0.241")));
        // The 59 seconds show that the message stamp drops seconds and does not round: 10:07:59 is
        // written as 1007.
        SetWardrunClock([] { return QDateTime(QDate(2013, 1, 15), QTime(10, 7, 59)); });
    }
    void TearDown() override
    {
        // Clock and address outlive the fixture, so both are put back for the tests that follow.
        SetWardrunClock({});
        SetSysIP(QString::fromLatin1(kDefaultSysIP));
    }

    template <class T>
    static std::unique_ptr<T> Parse(const char *hex)
    {
        // A parse error leaves this method as an exception, which lets a test wrap the whole call
        // in EXPECT_THROW. A field can be read straight from the returned temporary, as it lives
        // to the end of the full expression.
        auto p = std::make_unique<T>();
        p->FData = Hex(hex);
        p->DoParseData();
        return p;
    }
};

}  // namespace

TEST_F(ConsolePayloads, EveryCodeIsRegisteredInItsDirections)
{
    const uint8_t bothWays[] = {0x01, 0x81, 0x02, 0x82, 0x03, 0x83, 0x05, 0x85, 0x06, 0x86, 0x08, 0x88};
    for (uint8_t sub : bothWays) {
        EXPECT_NE(ParseManager().GetParse('S', 0x10, sub), nullptr) << int(sub);
        // Both directions must give the same class, not just some class.
        EXPECT_EQ(ParseManager().GetParse('S', 0x10, sub), ParseManager().GetParse('R', 0x10, sub))
            << int(sub);
    }
    // A code listed here must be found in its own direction and give null in the other, so that a
    // payload is never decoded with the class meant for the opposite way.
    struct TOneWay {
        char Dir;
        uint8_t Code, Sub;
    };
    const TOneWay oneWay[] = {
        {'S', 0x10, 0x04}, {'R', 0x10, 0x84}, {'S', 0x10, 0x07}, {'R', 0x10, 0x87}, {'S', 0xE0, 0x01},
        {'S', 0xE0, 0x02}, {'S', 0xE0, 0x03}, {'S', 0xE0, 0x04}, {'S', 0xE0, 0x05}, {'S', 0xE0, 0x06},
        {'S', 0xE0, 0x08}, {'R', 0xE0, 0x81}, {'R', 0xE0, 0x82}, {'R', 0xE0, 0x83}, {'R', 0xE0, 0x84},
        {'R', 0xE0, 0x85}, {'R', 0xE0, 0x86}, {'R', 0xE0, 0x88}, {'S', 0xE2, 0x81}, {'S', 0xE2, 0xC2},
        {'S', 0xE2, 0x84}, {'S', 0xE2, 0x85}, {'R', 0xE2, 0x01}, {'R', 0xE2, 0x42}, {'R', 0xE2, 0x04},
        {'R', 0xE2, 0x05}, {'S', 0xE5, 0x01}, {'S', 0xE5, 0x02}, {'R', 0xE5, 0x81}, {'R', 0xE5, 0x82},
    };
    for (const TOneWay &k : oneWay) {
        // The opposite direction is worked out from the row, so a new row is checked both ways
        // without a second entry.
        const char other = k.Dir == 'S' ? 'R' : 'S';
        EXPECT_NE(ParseManager().GetParse(k.Dir, k.Code, k.Sub), nullptr)
            << k.Dir << int(k.Code) << int(k.Sub);
        EXPECT_EQ(ParseManager().GetParse(other, k.Code, k.Sub), nullptr)
            << other << int(k.Code) << int(k.Sub);
    }
    // A received force unlink decodes into the request class, its answer
    // into the answer class; each object takes its own first key.
    EXPECT_EQ(ParseManager().GetParse('R', 0x10, 0x08), ParseClassOf<TParse_Wardrun_Call_ForceUnLink_S>());
    EXPECT_EQ(ParseManager().GetParse('R', 0x10, 0x88), ParseClassOf<TParse_Wardrun_Call_ForceUnLink_R>());
    // The class is registered for both directions, and a new object already carries its code and
    // sub code without the caller setting them.
    TParse_Wardrun_Call_RepStatuCheck status;
    EXPECT_EQ(status.FCode, 0x10);
    EXPECT_EQ(status.FSubCode, 0x86);
    TParse_Event_Message_Reply reply;
    EXPECT_EQ(reply.FCode, 0xE2);
    EXPECT_EQ(reply.FSubCode, 0x84);
}

TEST_F(ConsolePayloads, PackedBytes)
{
    struct TCase {
        const char *Name;
        std::function<ByteString()> Pack;
        const char *Expected;
    };
    // Wraps a function that creates and fills an object into one that also packs it and returns
    // the bytes. Packing is put off until the loop runs the row, and fill is captured by value
    // because it must outlive this call.
    auto pack = [](auto fill) {
        return [fill]() {
            auto p = fill();
            p->DoPackingData();
            return p->FData;
        };
    };
    const TCase cases[] = {
        {"link request", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_Link>();
             p->FCallType = 0x30;
             return p;
         }),
         "30"},
        {"link answer, parties differ", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_RepLink>();
             p->FCallType = 0x30;
             p->FRetState = 0x30;
             p->FCallState = 0x27;
             p->FMIP = "10.20.1.2";
             p->FMDevAddr = Addr("0203");
             p->FCallProperty = 0x01;
             p->FSIP = "10.20.1.3";
             p->FSDevAddr = Addr("D105");
             return p;
         }),
         "30 30 27 01 02 02 32 01 01 03 D1 05"},
        {"the console's own link answer", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_RepLink>();
             p->FCallType = 0x32;
             p->FRetState = 0x31;
             p->FMIP = p->FSIP = "10.20.0.0";
             p->FMDevAddr = p->FSDevAddr = Addr("0000");
             return p;
         }),
         "32 31 00 00 00 00 39 00 00 00 00 39"},
        {"unlink", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_UnLink_S>();
             p->FCallType = 0x32;
             return p;
         }),
         "32 FF"},
        {"force unlink", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_ForceUnLink_S>();
             p->FBreakIP = "192.168.5.77";
             return p;
         }),
         "00 05 4D"},
        {"force unlink of no address", pack([] {
             // A text that is no IP address does not stop the packing. It is sent as FF FF.
             auto p = std::make_unique<TParse_Wardrun_Call_ForceUnLink_S>();
             p->FBreakIP = "not an address";
             return p;
         }),
         "00 FF FF"},
        {"dial: the console 00 00 as 00 39", pack([] {
             // Two addresses are encoded here: the console's own as 00 39, and the dialled 0100 as
             // 01 39. In both a second byte of 00 goes out as 39.
             auto p = std::make_unique<TParse_Wardrun_Call_Dail>();
             p->FCallType = 0x32;
             p->FCallProperty = 0x01;
             p->FNTDevAddr = Addr("0100");
             return p;
         }),
         "32 00 39 01 01 39"},
        {"monitor: 00 00 raw", pack([] {
             // Bytes 1 and 2, which hold 00 39 in a dial, stay plain zeros in this request. The
             // call type 34 is packed although the row does not set one.
             auto p = std::make_unique<TParse_Wardrun_Call_Mon>();
             p->FDevAddr = Addr("D105");
             return p;
         }),
         "34 00 00 00 D1 05"},
        {"monitor of a guard unit", pack([] {
             // The monitored address is still encoded, so the same payload holds raw 00 00 at the
             // front and 00 39 at the end.
             auto p = std::make_unique<TParse_Wardrun_Call_Mon>();
             p->FDevAddr = Addr("0000");
             return p;
         }),
         "34 00 00 00 00 39"},
        {"state change: the console 00 00 as 00 39", pack([] {
             // The state stands between the two addresses: FDevAddr before it and FNTDevAddr after
             // it.
             auto p = std::make_unique<TParse_Wardrun_Call_State>();
             p->FCallType = 0x30;
             p->FDevAddr = Addr("0000");
             p->FState = 0x48;
             p->FNTDevAddr = Addr("0203");
             return p;
         }),
         "30 00 39 48 02 32"},
        {"status answer, idle: 2 bytes whatever else is set", pack([] {
             // A result of 0x00 ends the payload after two bytes, so a receiver can tell idle from
             // busy by the length too.
             auto p = std::make_unique<TParse_Wardrun_Call_RepStatuCheck>();
             p->FCallType = 0x30;
             p->FRetState = 0x00;
             p->FCallState = 0x27;
             p->FMIP = "10.20.1.2";
             p->FMDevAddr = Addr("0203");
             return p;
         }),
         "30 00"},
        {"status answer in a call", pack([] {
             // FMDevAddr is left unset on purpose: an empty address is packed like 0000, as 00 39,
             // so the length stays at 12 bytes.
             auto p = std::make_unique<TParse_Wardrun_Call_RepStatuCheck>();
             p->FCallType = 0x30;
             p->FRetState = 0x01;
             p->FCallState = 0x27;
             p->FCallProperty = 0x01;
             p->FMIP = "10.20.0.241";
             p->FSIP = "10.20.3.4";
             p->FSDevAddr = Addr("D105");
             return p;
         }),
         "30 01 27 00 F1 00 39 01 03 04 D1 05"},
        {"dial answer", pack([] {
             auto p = std::make_unique<TParse_Wardrun_Call_RepDail>();
             p->FCallType = 0x30;
             p->FRetStatu = 0x3A;
             return p;
         }),
         "30 3A"},
        {"unlock lock 1", pack([] {
             // The lock number goes out as a character, so lock 1 is 31 and not 01. The address
             // 0101 is encoded as 01 30.
             auto p = std::make_unique<TParse_Wardrun_UnLock_S>();
             p->FDevAddr = Addr("0101");
             p->FLockIndex = 1;
             return p;
         }),
         "01 30 31"},
        {"unlock lock 2", pack([] {
             auto p = std::make_unique<TParse_Wardrun_UnLock_S>();
             p->FDevAddr = Addr("D105");
             p->FLockIndex = 2;
             return p;
         }),
         "D1 05 32"},
        {"trace on", pack([] {
             auto p = std::make_unique<TParse_Trace_Start_S>();
             p->FDevAddr = Addr("0203");
             // The action is set to an odd value to show that it is not packed: the payload ends
             // after the address.
             p->FAction = 7;
             return p;
         }),
         "02 32"},
        {"switch video", pack([] {
             auto p = std::make_unique<TParse_Wardrun_SwitchVideo_S>();
             p->FDevAddr = Addr("D105");
             // Unlike the lock number, the video source is sent as a plain byte, 03.
             p->FVideoIndex = 3;
             return p;
         }),
         "D1 05 03"},
        {"aging start", pack([] {
             // The flag byte is 30 for start and 31 for stop, the reverse of what one might
             // expect; the five bytes after it are the same in both.
             auto p = std::make_unique<TParse_Wardrun_AgingControl_S>();
             p->FDevAddr = Addr("C0C0");
             p->FStartAging = true;
             return p;
         }),
         "C0 C0 30 41 47 49 4E 47"},
        {"aging stop", pack([] {
             auto p = std::make_unique<TParse_Wardrun_AgingControl_S>();
             p->FDevAddr = Addr("C0C0");
             p->FStartAging = false;
             return p;
         }),
         "C0 C0 31 41 47 49 4E 47"},
        {"alarm answer", pack([] {
             // The answer repeats the address of the alarm and adds 01, which the caller does not
             // set.
             auto p = std::make_unique<TParse_Wardrun_Alarm_S>();
             p->FDevAddr = Addr("0203");
             return p;
         }),
         "02 32 01"},
        {"service-request answer", pack([] {
             auto p = std::make_unique<TParse_Wardrun_FDEvent_S>();
             p->FDevAddr = Addr("D105");
             return p;
         }),
         "D1 05 01"},
        {"delivery-report answer", pack([] {
             auto p = std::make_unique<TParse_Event_Message_Reply>();
             p->FDevAddr = Addr("0101");
             return p;
         }),
         "01 30 01"},
        {"reset request", pack([] { return std::make_unique<TParse_Wardrun_ResetIPC_S>(); }), ""},
        {"link-status query", pack([] { return std::make_unique<TParse_Wardrun_Call_ST_S>(); }), ""},
        {"short message", pack([] {
             // The address goes out as its four characters, followed by four filler bytes A1, ten
             // stamp digits for 2013-01-15 10:07 and two more A1. Subject and text follow without
             // padding, so the caller has to bring them to full width.
             auto p = std::make_unique<TParse_Wardrun_SendMessage_S>();
             p->FDevAddr = "0101";
             p->FSubject = "Hi";
             p->FContent = "Door";
             return p;
         }),
         "30 31 30 31 A1 A1 A1 A1 31 33 30 31 31 35 31 30 30 37 A1 A1 48 69 44 6F 6F 72"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(ToHex(c.Pack()), ToHex(Hex(c.Expected))) << c.Name;
}

TEST_F(ConsolePayloads, ParsedFields)
{
    // Two bytes are a complete answer without parties. FHasParties tells a reader whether the
    // party fields were filled, since zeros and empty texts alone do not say so.
    auto shortLink = Parse<TParse_Wardrun_Call_RepLink>("30 31");
    EXPECT_EQ(shortLink->FRetState, 0x31);
    EXPECT_FALSE(shortLink->FHasParties);
    EXPECT_TRUE(shortLink->FMIP.isEmpty());
    EXPECT_TRUE(shortLink->FMDevAddr.isEmpty());
    EXPECT_TRUE(shortLink->FSDevAddr.isEmpty());
    EXPECT_EQ(shortLink->FCallState, 0);
    EXPECT_EQ(shortLink->FCallProperty, 0);

    auto link = Parse<TParse_Wardrun_Call_RepLink>("34 30 28 01 02 02 32 01 01 03 D1 05");
    EXPECT_EQ(link->FCallType, 0x34);
    EXPECT_EQ(link->FRetState, 0x30);
    EXPECT_TRUE(link->FHasParties);
    EXPECT_EQ(link->FCallState, 0x28);
    // The payload holds just 01 02; the first two parts come from the console's own address
    // 10.20.0.241.
    EXPECT_EQ(link->FMIP, QStringLiteral("10.20.1.2"));
    EXPECT_EQ(link->FMDevAddr, Addr("0203"));
    EXPECT_EQ(link->FCallProperty, 0x01);
    EXPECT_EQ(link->FSIP, QStringLiteral("10.20.1.3"));
    EXPECT_EQ(link->FSDevAddr, Addr("D105"));

    auto idle = Parse<TParse_Wardrun_Call_RepStatuCheck>("32 00");
    EXPECT_EQ(idle->FRetState, 0x00);
    EXPECT_FALSE(idle->FHasParties);
    auto busy = Parse<TParse_Wardrun_Call_RepStatuCheck>("32 01 27 00 F1 00 39 01 03 04 D1 05");
    EXPECT_EQ(busy->FRetState, 0x01);
    EXPECT_EQ(busy->FMIP, QStringLiteral("10.20.0.241"));
    // Decoding reverses the packing: 00 39 on the wire becomes 0000 in the field.
    EXPECT_EQ(busy->FMDevAddr, Addr("0000"));
    EXPECT_EQ(busy->FSDevAddr, Addr("D105"));

    // A device's dial names the caller, its state change the sender first.
    auto dial = Parse<TParse_Wardrun_Call_Dail>("30 D1 05 01 00 39");
    EXPECT_EQ(dial->FCallType, 0x30);
    // This field changes its place with the direction. When packed it is the dialled address in
    // the last two bytes, but when parsed it is taken from bytes 1 and 2, where the caller stands.
    EXPECT_EQ(dial->FNTDevAddr, Addr("D105"));
    EXPECT_EQ(dial->FCallProperty, 0x01);
    auto state = Parse<TParse_Wardrun_Call_State>("30 D1 05 4D 00 39");
    EXPECT_EQ(state->FDevAddr, Addr("D105"));
    EXPECT_EQ(state->FState, 0x4D);
    EXPECT_EQ(state->FNTDevAddr, Addr("0000"));
    EXPECT_EQ(Parse<TParse_Wardrun_Call_ForceUnLink_S>("00 05 4D")->FBreakIP, QStringLiteral("10.20.5.77"));
    EXPECT_EQ(Parse<TParse_Wardrun_Call_UnLink_R>("32 01")->FRetStatu, 1);

    // Unlock succeeds on return code 1, not on the character "1".
    auto opened = Parse<TParse_Wardrun_UnLock_R>("01 30 01");
    EXPECT_EQ(opened->FDevAddr, Addr("0101"));
    EXPECT_TRUE(opened->GetSucc());
    // The character "1" is byte 31, which is 49 and not 1.
    EXPECT_FALSE(Parse<TParse_Wardrun_UnLock_R>("01 30 31")->GetSucc());

    auto alarm = Parse<TParse_Wardrun_Alarm_R>("02 32 05");
    EXPECT_EQ(alarm->FDevAddr, Addr("0203"));
    EXPECT_EQ(alarm->FAlarmCode, 5);
    // The third byte is skipped: it is 07 here and the event code 3 comes from the fourth.
    EXPECT_EQ(Parse<TParse_Wardrun_FDEvent_R>("02 32 07 03")->FEventCode, 3);
    EXPECT_EQ(Parse<TParse_Event_Message_R>("02 32 01")->FReplyCode, 1);
    EXPECT_EQ(Parse<TParse_Trace_Stop_R>("02 32 01")->FRetStatu, 1);
    EXPECT_EQ(Parse<TParse_Wardrun_QueryMessage_R>("01")->FReplyCode, 1);
    EXPECT_EQ(Parse<TParse_Wardrun_ResetX470_R>("00")->FRetState, 0);

    auto trace = Parse<TParse_Event_Trace_R>("D1 05 20 09 64 6F 6F 72 20 6F 70 65 6E 0D 0A 00");
    // Blank, tab, line end and the closing zero byte are all stripped from the text, while the
    // blank inside it stays.
    EXPECT_EQ(trace->FDevAddr, Addr("D105"));
    EXPECT_EQ(trace->FTraceMsg, QStringLiteral("door open"));
    EXPECT_EQ(Parse<TParse_Event_Trace_R>("D1 05 20 20 20 20")->FTraceMsg, QString());
    // A payload that ends after the address is an empty line and no error.
    EXPECT_EQ(Parse<TParse_Event_Trace_R>("D1 05")->FTraceMsg, QString());

    auto list = Parse<TParse_Wardrun_Call_ST_R>("02  27 01 30 01 00 39  28 D1 05 00 02 32");
    // The first byte is the number of items, each 6 bytes long: state, address, call property,
    // other address. Two items make 1 + 2 * 6 = 13 bytes.
    ASSERT_EQ(list->ItemCount(), 2);
    EXPECT_EQ(list->Items()[0].CallState, 0x27);
    EXPECT_EQ(list->Items()[0].DevAddr, Addr("0101"));
    EXPECT_EQ(list->Items()[0].CallProperty, 1);
    EXPECT_EQ(list->Items()[0].NTDevAddr, Addr("0000"));
    EXPECT_EQ(list->Items()[1].DevAddr, Addr("D105"));
    EXPECT_EQ(list->Items()[1].NTDevAddr, Addr("0203"));
    EXPECT_EQ(Parse<TParse_Wardrun_Call_ST_R>("00")->ItemCount(), 0);
}

TEST_F(ConsolePayloads, ShortOrInconsistentPayloadsFailWholeAndLongerOnesAreRead)
{
    // Each full payload and the prefix lengths that must fail; every other
    // prefix reads, and so do the full bytes with trailing extra bytes.
    struct TCase {
        const char *Name;
        std::function<std::unique_ptr<TBaseParse>()> Make;
        const char *Full;
        std::vector<int> Failing;
    };
    // The parameter is there for its type alone: type_identity names the class to create without
    // building one. Each returned function makes a new object, because a parse must not start with
    // fields left by an earlier length.
    auto make = [](auto tag) {
        return
            []() -> std::unique_ptr<TBaseParse> { return std::make_unique<typename decltype(tag)::type>(); };
    };
    // Builds the failing lengths as 0 to n - 1 plus the extra ones: upTo(2, {10, 11}) gives 0, 1,
    // 10 and 11.
    auto upTo = [](int n, std::vector<int> more = {}) {
        std::vector<int> v;
        for (int i = 0; i < n; ++i)
            v.push_back(i);
        v.insert(v.end(), more.begin(), more.end());
        return v;
    };
    // For the link and status answers, 2 to 9 bytes read as the short form, 10 and 11 fail as a
    // broken long form, and 12 is complete. The dial needs just its first 4 bytes, as the address
    // after them is not required.
    const TCase cases[] = {
        {"link answer", make(std::type_identity<TParse_Wardrun_Call_RepLink>()),
         "34 30 28 01 02 02 32 01 01 03 D1 05", upTo(2, {10, 11})},
        {"status answer", make(std::type_identity<TParse_Wardrun_Call_RepStatuCheck>()),
         "32 01 27 00 F1 00 39 01 03 04 D1 05", upTo(2, {10, 11})},
        {"link request", make(std::type_identity<TParse_Wardrun_Call_Link>()), "30", upTo(1)},
        {"dial", make(std::type_identity<TParse_Wardrun_Call_Dail>()), "30 D1 05 01", upTo(4)},
        {"state change", make(std::type_identity<TParse_Wardrun_Call_State>()), "30 D1 05 4D 00 39", upTo(6)},
        {"force unlink", make(std::type_identity<TParse_Wardrun_Call_ForceUnLink_S>()), "00 05 4D", upTo(3)},
        {"dial answer", make(std::type_identity<TParse_Wardrun_Call_RepDail>()), "30 3A", upTo(2)},
        {"link-status list", make(std::type_identity<TParse_Wardrun_Call_ST_R>()),
         "02 27 01 30 01 00 39 28 D1 05 00 02 32", upTo(13)},
        {"unlock answer", make(std::type_identity<TParse_Wardrun_UnLock_R>()), "01 30 01", upTo(3)},
        {"alarm", make(std::type_identity<TParse_Wardrun_Alarm_R>()), "02 32 05", upTo(3)},
        {"service request", make(std::type_identity<TParse_Wardrun_FDEvent_R>()), "02 32 00 03", upTo(4)},
        {"delivery report", make(std::type_identity<TParse_Event_Message_R>()), "02 32 01", upTo(3)},
        {"trace line", make(std::type_identity<TParse_Event_Trace_R>()), "D1 05 41", upTo(2)},
        {"message answer", make(std::type_identity<TParse_Wardrun_SendMessage_R>()), "01", upTo(1)},
    };
    for (const TCase &c : cases) {
        const ByteString full = Hex(c.Full);
        // The full length is included, so each row also proves that its complete payload is read.
        for (int len = 0; len <= full.size(); ++len) {
            auto p = c.Make();
            p->FData = full.left(len);
            const bool fails = std::find(c.Failing.begin(), c.Failing.end(), len) != c.Failing.end();
            if (fails)
                EXPECT_THROW(p->DoParseData(), EParseError) << c.Name << " length " << len;
            else
                EXPECT_NO_THROW(p->DoParseData()) << c.Name << " length " << len;
        }
        auto longer = c.Make();
        // Bytes after the known fields are ignored and do not make a payload invalid.
        longer->FData = full + Hex("EE EE EE");
        EXPECT_NO_THROW(longer->DoParseData()) << c.Name;
    }
    // A failed parse leaves the earlier fields as they were.
    TParse_Wardrun_Call_State state;
    state.FDevAddr = Addr("0101");
    // One byte of the six is missing. A parse that stored each field as it read it would already
    // have replaced the address by D105, so the lengths must be checked before the first
    // assignment.
    state.FData = Hex("30 D1 05 4D 00");
    EXPECT_THROW(state.DoParseData(), EParseError);
    EXPECT_EQ(state.FDevAddr, Addr("0101"));
    EXPECT_EQ(state.FCallType, 0);
    // An address code with a nibble above 9 cannot be decoded.
    EXPECT_THROW(Parse<TParse_Wardrun_Alarm_R>("01 3A 05"), EParseError);
}

TEST_F(ConsolePayloads, EveryReceivedClassSurvivesAnyLengthThroughTheReceivePath)
{
    // Frames of every received console code with 0 to 242 data bytes: the
    // receive path decodes each or marks it failed, and never reads past it.
    const std::pair<uint8_t, uint8_t> received[] = {
        {0x10, 0x01}, {0x10, 0x81}, {0x10, 0x02}, {0x10, 0x82}, {0x10, 0x03}, {0x10, 0x83}, {0x10, 0x84},
        {0x10, 0x05}, {0x10, 0x85}, {0x10, 0x06}, {0x10, 0x86}, {0x10, 0x87}, {0x10, 0x08}, {0x10, 0x88},
        {0xE0, 0x81}, {0xE0, 0x82}, {0xE0, 0x83}, {0xE0, 0x84}, {0xE0, 0x85}, {0xE0, 0x86}, {0xE0, 0x88},
        {0xE2, 0x01}, {0xE2, 0x42}, {0xE2, 0x04}, {0xE2, 0x05}, {0xE5, 0x81}, {0xE5, 0x82}};
    for (const auto &[code, sub] : received) {
        // Each length up to the largest data size a frame can hold is tried, so short, exact and
        // overlong payloads occur for each class.
        for (int len = 0; len <= kFrameMaxData; ++len) {
            ByteString data(len, '\0');
            // The shorter frames get changing bytes (01, 26, 4B and so on). The longest is filled
            // with FF, so that a count byte claims far more than is there: a link-status list of
            // 255 items would need 1 + 255 * 6 = 1531 bytes.
            for (int i = 0; i < len; ++i)
                data[i] = char(len == kFrameMaxData ? 0xFF : (i * 37 + 1) & 0xFF);
            const auto frame =
                BuildFrame(kDefaultTransCode, QStringLiteral("10.20.0.241"), code, sub, 7, data);
            ASSERT_TRUE(frame);
            auto cmd = FrameToCmd(*frame);
            ASSERT_TRUE(cmd);
            // No exception may leave this call, whatever the data holds. A payload that cannot be
            // decoded must still leave a parse object behind, which the next line checks.
            cmd->BuildReturnParse();
            ASSERT_TRUE(cmd->FParse) << int(code) << " " << int(sub);
        }
    }
}

TEST_F(ConsolePayloads, CodeTablesNameOnlyTheirOwnValues)
{
    struct TCase {
        const char *Table;
        uint8_t Code;
        int Expected;  // the enum value; -1 for Unknown
        std::function<int(uint8_t)> Of;
    };
    // Turns a lookup into a plain int function, so that one table can hold five different enum
    // types. Unknown becomes -1 whatever its value in the enum.
    auto of = [](auto fn, auto unknown) {
        return [fn, unknown](uint8_t c) {
            const auto v = fn(c);
            return v == unknown ? -1 : int(v);
        };
    };
    const auto callType = of(WardrunCallTypeOf, TWardrunCallType::Unknown);
    const auto link = of(WardrunLinkResultOf, TWardrunLinkResult::Unknown);
    const auto dial = of(WardrunDialResultOf, TWardrunDialResult::Unknown);
    const auto stateCode = of(WardrunStateCodeOf, TWardrunStateCode::Unknown);
    const auto linkState = of(WardrunLinkStateOf, TWardrunLinkState::Unknown);
    // The rows sit mostly at the edges of each table and in its gaps: link results are tried at 2F
    // and 36, just outside the known codes, and at 31 and 35 inside them.
    const TCase cases[] = {
        {"call type", 0x30, int(TWardrunCallType::DoorStation), callType},
        {"call type", 0x31, -1, callType},
        {"call type", 0x33, -1, callType},
        {"call type", 0x35, int(TWardrunCallType::GuardUnit), callType},
        {"call type", 0x36, -1, callType},
        {"link", 0x2F, -1, link},
        {"link", 0x31, int(TWardrunLinkResult::Success), link},
        {"link", 0x35, int(TWardrunLinkResult::ZLBFail), link},
        {"link", 0x36, -1, link},
        {"dial", 0x39, -1, dial},
        {"dial", 0x3A, int(TWardrunDialResult::Success), dial},
        {"dial", 0x3B, -1, dial},  // a dial-2 code, not a dial result
        {"dial", 0x42, int(TWardrunDialResult::ZLBFail), dial},
        {"dial", 0x43, -1, dial},
        {"state", 0x3B, int(TWardrunStateCode::Dial2Success), stateCode},
        {"state", 0x3C, -1, stateCode},
        {"state", 0x4E, -1, stateCode},
        {"state", 0x50, int(TWardrunStateCode::Dial2NoResponse), stateCode},
        {"state", 0x61, int(TWardrunStateCode::CloseFail), stateCode},
        {"state", 0x62, -1, stateCode},
        {"link state", 0x00, int(TWardrunLinkState::Idle), linkState},
        {"link state", 0x23, int(TWardrunLinkState::InDialed), linkState},
        {"link state", 0x24, -1, linkState},
        {"link state", 0x25, -1, linkState},
        {"link state", 0x28, int(TWardrunLinkState::Mon), linkState},
        {"link state", 0x29, -1, linkState},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(c.Of(c.Code), c.Expected) << c.Table << " " << int(c.Code);
    EXPECT_EQ(WardrunDialResultName(0x38), QStringLiteral("destination busy"));
    // The name lookup accepts a code outside the table too and gives a text for it.
    EXPECT_EQ(WardrunLinkResultName(0x36), QStringLiteral("unknown"));
}

TEST_F(ConsolePayloads, ShortMessageFieldsAreCutAtCharacterBoundaries)
{
    // A double-byte text: blank (1 byte), then full-width pairs. 29 bytes:
    // the pair at bytes 27-28 does not fit a 28-byte field.
    ByteString subject(" ");
    // The leading blank shifts each pair to an odd offset, so that a cut at the even width of 28
    // would split a character.
    for (int i = 0; i < 14; ++i)
        subject += Hex("A3 C1");
    ASSERT_EQ(subject.size(), 29);
    const ByteString cut = WardrunFitField(subject, 28, true);
    // The blank and 13 whole pairs take 1 + 26 = 27 bytes. The last byte of the field is filled
    // with a blank in place of half a character.
    EXPECT_EQ(cut.size(), 28);
    EXPECT_EQ(ToHex(cut.right(3)), ToHex(Hex("A3 C1 20")));
    // Single-byte text is cut at the field's width; text that fits stays.
    EXPECT_EQ(WardrunFitField(ByteString(30, char(0xE9)), 28, false), ByteString(28, char(0xE9)));
    // A short text is not padded: two bytes in, two bytes out.
    EXPECT_EQ(WardrunFitField(Hex("A3 C1"), 28, true), Hex("A3 C1"));

    TParse_Wardrun_SendMessage_S m;
    // The address field has room for four characters, so the rest must be cut off or it would push
    // the later fields out of place.
    m.FDevAddr = "0101-and-more";
    m.FSubject = subject;
    // The content is 1 + 120 = 121 bytes for a field of 112, so the blank and 55 pairs fit, 111
    // bytes, and one blank fills the end.
    m.FContent = ByteString(" ") + Hex("A3 C1").repeated(60);
    m.FDoubleByte = true;
    m.DoPackingData();
    ASSERT_EQ(m.FData.size(), 4 + 4 + 10 + 2 + 28 + 112);
    EXPECT_EQ(m.FData.left(4), ByteString("0101"));
    // The subject begins at 4 + 4 + 10 + 2 = 20, and the content at 20 + 28 = 48.
    EXPECT_EQ(m.FData.mid(20, 28), cut);
    // The content keeps its place after the subject, whole characters only.
    const ByteString content = m.FData.mid(48);
    EXPECT_EQ(content.left(3), Hex("20 A3 C1"));
    EXPECT_EQ(content.right(1), ByteString(" "));
    // The cut fields keep even the longest message within one frame: 160 data bytes plus the
    // frame's own bytes.
    EXPECT_LE(m.FData.size() + kFrameOverhead, kFrameMaxSize);
}

TEST_F(ConsolePayloads, UnlockNamesOnlyLocksOneAndTwo)
{
    // The values lie on both sides of the valid numbers. Packing throws for them and does not fall
    // back to a lock, so a wrong number cannot open a door.
    for (int lock : {0, 3, -1}) {
        TParse_Wardrun_UnLock_S p;
        p.FDevAddr = Addr("0101");
        p.FLockIndex = lock;
        EXPECT_THROW(p.DoPackingData(), EConvertError) << lock;
    }
}
