// Payload registry, command decoding and the bounded read cursor.
#include "baseparse.h"
#include "bytereader.h"
#include "datagram.h"
#include "test_payloads.h"
#include "udpcmd.h"

#include <gtest/gtest.h>

namespace {

ByteString Hex(const char *hex)
{
    return HexToBytes(QByteArray(hex)).value();
}

// An online-list style payload registered under both directions.
class TParse_TestOnlineList : public TParseImpl<TParse_TestOnlineList> {
public:
    // Packing writes FAddrs as it stands and does not check it against FCount, so a test must set
    // both to agree.
    void DoPackingData() override { FData = ByteString(1, char(FCount)) + FAddrs; }
    void DoParseData() override
    {
        // Every read is bounded: a count larger than the data makes ReadDevAddr throw EParseError,
        // which BuildReturnParse reports as a failed parse. FAddrs ends up with decoded addresses,
        // not the wire bytes: 02 02 32 C0 C0 gives a count of 2 and 02 03 C0 C0.
        TByteReader r(FData);
        FCount = r.ReadByte();
        FAddrs.clear();
        for (int i = 0; i < FCount; ++i)
            FAddrs += r.ReadDevAddr();
    }
    int FCount = 0;
    ByteString FAddrs;
};

class TParse_TestOther : public TParseImpl<TParse_TestOther> {};
// Must stay out of every RegisterParse call, since a test relies on its codes being zero.
class TParse_TestNeverRegistered : public TParseImpl<TParse_TestNeverRegistered> {};

class ParseRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The registry outlives the suite, and a repeated run in the same process calls this
        // again; the flag keeps the keys from being added twice.
        static bool done = false;
        if (done)
            return;
        done = true;
        // Order matters here: the first key registered for a class becomes the code its new
        // objects carry, and the first class registered under a key wins the lookup.
        RegisterParse<TParse_TestOnlineList>('S', 0x7A, 0x01);
        RegisterParse<TParse_TestOnlineList>('R', 0x7A, 0x01);
        RegisterParse<TParse_TestOnlineList>('R', 0x7A, 0x81);
        // A later class under a taken key never wins the lookup.
        RegisterParse<TParse_TestOther>('R', 0x7A, 0x01);
        RegisterParse<TParse_TestOther>('S', 0x7B, 0x02);
        RegisterParse<TParse_BaseReturn>('R', 0x7C, 0x81);
        RegisterParse<TParse_TestReply>('R', 0x7D, 0x81);
    }
};

TEST_F(ParseRegistry, BothDirectionsResolveToOneClassWithItsFirstKey)
{
    EXPECT_EQ(ParseManager().GetParse('S', 0x7A, 0x01), ParseClassOf<TParse_TestOnlineList>());
    EXPECT_EQ(ParseManager().GetParse('R', Hex("7A01")), ParseClassOf<TParse_TestOnlineList>());
    EXPECT_EQ(ParseManager().GetParse('R', 0x7A, 0x81), ParseClassOf<TParse_TestOnlineList>());
    // The code of a class is its two key bytes without the direction letter.
    EXPECT_EQ(ParseManager().GetParseCode(ParseClassOf<TParse_TestOnlineList>()), Hex("7A01"));

    TParse_TestOnlineList p;
    EXPECT_EQ(p.FCode, 0x7A);
    EXPECT_EQ(p.FSubCode, 0x01);
    TParse_TestOther other;  // its first key is R7A01 although that lookup gives another class
    EXPECT_EQ(other.FCode, 0x7A);
    EXPECT_EQ(other.FSubCode, 0x01);
    EXPECT_EQ(ParseManager().GetParse('S', 0x7B, 0x02), ParseClassOf<TParse_TestOther>());
}

TEST_F(ParseRegistry, DuplicateRegistrationLeavesLookupsUnchanged)
{
    const int before = ParseManager().Count();
    RegisterParse<TParse_TestOnlineList>('S', 0x7A, 0x01);
    // The count covers registrations, not distinct keys, so even an exact duplicate raises it by
    // one.
    EXPECT_EQ(ParseManager().Count(), before + 1);
    EXPECT_EQ(ParseManager().GetParse('S', 0x7A, 0x01), ParseClassOf<TParse_TestOnlineList>());
    EXPECT_EQ(ParseManager().GetParseCode(ParseClassOf<TParse_TestOnlineList>()), Hex("7A01"));
}

TEST_F(ParseRegistry, UnregisteredClassAndKey)
{
    TParse_TestNeverRegistered p;
    EXPECT_EQ(p.FCode, 0);
    EXPECT_EQ(p.FSubCode, 0);
    EXPECT_TRUE(ParseManager().GetParseCode(ParseClassOf<TParse_TestNeverRegistered>()).isEmpty());
    EXPECT_EQ(ParseManager().GetParse('R', 0x7E, 0x01), nullptr);
    EXPECT_EQ(ParseManager().GetParse('X', 0x7A, 0x01), nullptr);
    // A key is two bytes, code and sub code; a single byte is rejected with an exception instead
    // of being stored.
    EXPECT_THROW(ParseManager().AddParse('R', Hex("7A"), ParseClassOf<TParse_TestOther>()),
                 std::invalid_argument);
}

TEST_F(ParseRegistry, SenderTakesPayloadCodes)
{
    TParse_TestOnlineList p;
    p.FCount = 1;
    p.FAddrs = Hex("0232");
    p.DoPackingData();
    TUDPCmd cmd;
    // The test never sets the codes: the payload got 7A 01 from the registry when it was
    // constructed, and TakePayload carries them over with the packed data.
    cmd.TakePayload(p);
    EXPECT_EQ(cmd.FCmdCode, 0x7A);
    EXPECT_EQ(cmd.FSubCode, 0x01);
    EXPECT_EQ(cmd.FCmdData, Hex("010232"));
}

// Completes a frame given as hex without its checksum and decodes it. Bytes 8 and 9 are the code
// and sub code, 10 and 11 the command id, and the payload follows.
std::unique_ptr<TUDPCmd> Received(const char *frameHexWithoutSum)
{
    ByteString frame = Hex(frameHexWithoutSum);
    // Byte 2 holds the whole length including the checksum still to be added: 12 header bytes and
    // 5 of payload give 17 + 1 = 18. It is filled in before the checksum is computed over the
    // frame.
    frame[2] = char(frame.size() + 1);
    frame.append(char(0));
    frame[frame.size() - 1] = char(FrameChecksum(frame));
    auto cmd = FrameToCmd(frame);
    EXPECT_TRUE(cmd);
    return cmd;
}

TEST_F(ParseRegistry, ReceivedCommandIsDecoded)
{
    auto cmd = Received("A101005A7F0000F17A81002A"
                        "020232C0C0");
    // Looks up R7A81, the third key of the class, so the sub code checked below can only have come
    // from the frame.
    ASSERT_TRUE(cmd->BuildReturnParse());
    ASSERT_TRUE(cmd->FParse);
    EXPECT_FALSE(cmd->ParseFailed());
    auto *p = dynamic_cast<TParse_TestOnlineList *>(cmd->FParse.get());
    ASSERT_TRUE(p);
    // The payload carries the frame's own values, not its class's first key.
    EXPECT_EQ(p->FCode, 0x7A);
    EXPECT_EQ(p->FSubCode, 0x81);
    EXPECT_EQ(p->FCmdID, 0x2A);
    EXPECT_EQ(p->FCount, 2);
    EXPECT_EQ(p->FAddrs, Hex("0203C0C0"));
}

TEST_F(ParseRegistry, UnregisteredFrameKeepsNullPayload)
{
    auto cmd = Received("A101005A7F0000F17E010001"
                        "AA");
    // A frame with no registered class is no failure: the call returns true and leaves FParse
    // null, so a caller must test the pointer before using it.
    EXPECT_TRUE(cmd->BuildReturnParse());
    EXPECT_EQ(cmd->FParse, nullptr);
    EXPECT_FALSE(cmd->ParseFailed());
    // Only the 'R' direction decodes: S7B02 is registered, R7B02 is not.
    auto sent = Received("A101005A7F0000F17B020001");
    EXPECT_TRUE(sent->BuildReturnParse());
    EXPECT_EQ(sent->FParse, nullptr);
}

TEST_F(ParseRegistry, ShortPayloadIsMarkedFailed)
{
    struct Case {
        const char *what;
        const char *frame;
    };
    // In order: no count byte to read; a count of 3 with bytes for two addresses; one byte left
    // where an address takes two; and 3A, whose low nibble is 10.
    const Case cases[] = {
        {"empty payload", "A101005A7F0000F17A810001"},
        {"count larger than the addresses", "A101005A7F0000F17A810001"
                                            "030232C0C0"},
        {"half an address", "A101005A7F0000F17A810001"
                            "0102"},
        {"address nibble above 9", "A101005A7F0000F17A810001"
                                   "01023A"},
    };
    for (const Case &c : cases) {
        auto cmd = Received(c.frame);
        EXPECT_FALSE(cmd->BuildReturnParse()) << c.what;
        // The payload object is kept after a failure, so that its error text can still be read.
        ASSERT_TRUE(cmd->FParse) << c.what;
        EXPECT_TRUE(cmd->ParseFailed()) << c.what;
        EXPECT_FALSE(cmd->FParse->ParseError().isEmpty()) << c.what;
    }
}

TEST_F(ParseRegistry, BaseReturnCodes)
{
    struct Case {
        const char *data;
        int code;
        bool succ;
    };
    // Only 0x30 counts as success. An empty payload parses without error but leaves the code at 0,
    // which is no success, and bytes after the status byte are ignored.
    const Case cases[] = {{"30", 0x30, true}, {"31", 0x31, false}, {"", 0, false}, {"3099", 0x30, true}};
    for (const Case &c : cases) {
        auto cmd = Received((QByteArray("A101005A7F0000F17C810005") + c.data).constData());
        EXPECT_TRUE(cmd->BuildReturnParse()) << c.data;
        auto *p = dynamic_cast<TParse_BaseReturn *>(cmd->FParse.get());
        ASSERT_TRUE(p) << c.data;
        EXPECT_EQ(p->FReturnCode, c.code) << c.data;
        EXPECT_EQ(p->GetSucc(), c.succ) << c.data;
    }
}

TEST_F(ParseRegistry, FailedReplyIsNeverSuccess)
{
    auto ok = Received("A101005A7F0000F17D810005"
                       "301234");
    EXPECT_TRUE(ok->BuildReturnParse());
    auto *p = dynamic_cast<TParse_TestReply *>(ok->FParse.get());
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->GetSucc());
    EXPECT_EQ(p->FValue, 0x1234);

    // Return code "0" but the value is cut short: not a success.
    auto cut = Received("A101005A7F0000F17D810005"
                        "3012");
    // The status byte is read before the word, so FReturnCode is already 0x30 when ReadWord finds
    // one byte instead of two. GetSucc therefore has to take the parse failure into account as
    // well as the code.
    EXPECT_FALSE(cut->BuildReturnParse());
    p = dynamic_cast<TParse_TestReply *>(cut->FParse.get());
    ASSERT_TRUE(p);
    EXPECT_EQ(p->FReturnCode, 0x30);
    EXPECT_TRUE(p->ParseFailed());
    EXPECT_FALSE(p->GetSucc());
}

TEST(UDPCmd, DefaultsAndOwnership)
{
    auto cmd = std::make_unique<TUDPCmd>();
    EXPECT_FALSE(cmd->FWantReturn);
    EXPECT_EQ(cmd->FTimeOut, 5000);
    EXPECT_EQ(cmd->FReplyTimeOut, 500);
    EXPECT_EQ(cmd->FSendCount, 0);
    // Both result flags start false, so a command that was never sent cannot pass for a success.
    EXPECT_FALSE(cmd->FSendSucc);
    EXPECT_FALSE(cmd->FExecSucc);
    EXPECT_EQ(cmd->FCmdCode, 0);
    // Freeing a command frees its reply and the reply's payload (checked
    // under the sanitizer build for leaks).
    cmd->FReturnCmd = std::make_unique<TUDPCmd>();
    cmd->FReturnCmd->FParse = std::make_unique<TParse_BaseReturn>();
    cmd.reset();
}

TEST(ByteReader, BoundedReads)
{
    const ByteString data = Hex("0102030405");
    TByteReader r(data);
    EXPECT_EQ(r.ReadByte(), 0x01);
    EXPECT_EQ(r.ReadWord(), 0x0203);
    EXPECT_EQ(r.Remaining(), 2);
    // Three bytes are read and two remain, so each request for three must throw and leave the
    // position at 3; a negative length is refused too. PeekByte does not advance either, which is
    // why ReadRest still returns 04 05.
    EXPECT_THROW(r.ReadUInt(3), EParseError);
    EXPECT_EQ(r.Pos(), 3);  // a failed read consumes nothing
    EXPECT_THROW(r.ReadBytes(3), EParseError);
    EXPECT_THROW(r.Skip(3), EParseError);
    EXPECT_THROW(r.ReadBytes(-1), EParseError);
    EXPECT_EQ(r.PeekByte(), 0x04);
    EXPECT_EQ(r.ReadRest(), Hex("0405"));
    EXPECT_TRUE(r.AtEnd());
    EXPECT_THROW(r.ReadByte(), EParseError);
    EXPECT_THROW(r.PeekByte(), EParseError);
    // At the end ReadRest gives an empty result, whereas ReadByte and PeekByte throw.
    EXPECT_TRUE(r.ReadRest().isEmpty());
}

TEST(ByteReader, ShortBuffers)
{
    TByteReader empty{ByteString()};
    EXPECT_TRUE(empty.AtEnd());
    EXPECT_THROW(empty.ReadByte(), EParseError);
    EXPECT_THROW(empty.ReadWord(), EParseError);
    // Reading zero bytes is allowed even from an empty buffer.
    EXPECT_NO_THROW(empty.ReadBytes(0));

    TByteReader one(Hex("FF"));
    EXPECT_THROW(one.ReadWord(), EParseError);
    EXPECT_THROW(one.ReadDevAddr(), EParseError);
    // The two failed reads before this left the single byte in place.
    EXPECT_EQ(one.ReadUInt(1), 0xFFu);

    TByteReader four(Hex("80000001"));
    // The top bit is set, so this would show a value built through a signed type.
    EXPECT_EQ(four.ReadUInt(4), 0x80000001u);
    // A start offset beyond the data is refused by the constructor itself, before any read.
    EXPECT_THROW(TByteReader(Hex("01"), 2), EParseError);
    TByteReader addr(Hex("0232C0C0020A"));
    EXPECT_EQ(addr.ReadDevAddr(), Hex("0203"));
    EXPECT_EQ(addr.ReadDevAddr(), Hex("C0C0"));
    EXPECT_THROW(addr.ReadDevAddr(), EParseError);  // nibble above 9
}

}  // namespace
