// Handset frames, the command set and the command cache, without a line:
// worked byte layouts, un-escaping of received frames, the registry, and
// the cache's refusal of an answer that arrives after its command was given
// up.
#include "handsetcmd.h"
#include "handsetlink.h"

#include <gtest/gtest.h>

namespace {

ByteString Hex(const char *hex)
{
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Frames are compared as text so that a mismatch prints readable bytes. Upper case matches the way
// the tables are written.
std::string ToHex(const ByteString &b)
{
    return b.toHex(' ').toUpper().toStdString();
}

// The length counts the five zero bytes, the code and the data, and the checksum is the low byte
// of the sum of everything before it. Start ring has 5 + 1 + 2 = 8, sent as 30 38, and its bytes
// add up to 16D, which leaves 6D. Stop ring has no data, so its length is 6 and its sum FF.
TEST(HandsetFrame, BuiltFramesMatchTheWorkedLayouts)
{
    THSCmd_StartRing ring;
    ring.FRingType = 5;
    ring.FRingVolume = 8;
    ring.DoPacking();
    THSCmd_StopRing stop;
    stop.DoPacking();
    THSCmd_QueryHook_S query;
    query.DoPacking();

    const struct {
        const char *name;
        ByteString frame;
        const char *expected;
    } cases[] = {
        {"stop ring", stop.Frame(), "02 62 30 36 00 00 00 00 00 35 FF 03"},
        {"start ring 5, 8", ring.Frame(), "02 62 30 38 00 00 00 00 00 34 35 38 6D 03"},
        {"hook query", query.Frame(), "02 62 30 36 00 00 00 00 00 33 FD 03"},
        // Sixteen data bytes: the length 22 is packed as 30 52.
        {"length field", HSFrame::Build('0', ByteString(16, '0')).mid(2, 2), "30 52"},
        {"handset acknowledges", HSFrame::HandsetAck(), "02 61 30 37 00 00 00 00 00 B0 30 AA 03"},
        {"handset refuses", HSFrame::HandsetRefuse(), "02 61 30 37 00 00 00 00 00 B0 31 AB 03"},
        {"PC acknowledges", HSFrame::PCAck(), "02 62 30 37 00 00 00 00 00 B0 30 AB 03"},
        {"PC refuses", HSFrame::PCRefuse(), "02 62 30 37 00 00 00 00 00 B0 31 AC 03"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ToHex(c.frame), ToHex(Hex(c.expected))) << c.name;
}

// Frames start with 02 and end with 03, so a checksum of 30 or more cannot be taken for either
// mark. The input stops before the checksum and the ETX. A low byte under 30 has 30 added: the
// plain unlock frame in the next test sums to 12D, so 2D goes out as 5D.
TEST(HandsetFrame, ChecksumBelow30IsRaised)
{
    // 02+61+30+38+30+02+03 = 0x100: the sum 00 goes out as 30.
    EXPECT_EQ(HSFrame::CheckSum(Hex("02 61 30 38 00 00 00 00 00 30 02 03")), 0x30);
}

TEST(HandsetFrame, ReceivedFramesAreUnescapedAndChecked)
{
    // Doubled bytes count in the checksum on the line but not in the length. The stuffed frame
    // carries length 8 for five zeros, the code, 02 and 03; its line bytes sum to 105, so 05 is
    // raised to 35. Parse hands back the plain frame with the checksum that fits it, 30. Both
    // wrong-length entries and the one without ETX have a matching checksum, so they are refused
    // for their own defect.
    const struct {
        const char *name;
        const char *wire;
        bool valid;
        const char *plain;  // the frame after un-escaping, when valid
    } cases[] = {
        // Data 02 03 doubled on the line, the checksum 30 raised by 2 + 3.
        {"stuffed off hook", "02 61 30 38 00 00 00 00 00 30 02 02 03 03 35 03", true,
         "02 61 30 38 00 00 00 00 00 30 02 03 30 03"},
        {"plain unlock", "02 61 30 37 00 00 00 00 00 32 31 5D 03", true,
         "02 61 30 37 00 00 00 00 00 32 31 5D 03"},
        {"wrong checksum", "02 61 30 37 00 00 00 00 00 32 31 5E 03", false, ""},
        {"undoubled 03 in the data", "02 61 30 38 00 00 00 00 00 30 02 02 03 35 03", false, ""},
        {"length field too long", "02 61 30 38 00 00 00 00 00 32 31 5E 03", false, ""},
        {"length not decimal", "02 61 30 3A 00 00 00 00 00 32 31 30 03", false, ""},
        {"no ETX", "02 61 30 37 00 00 00 00 00 32 31 5D 04", false, ""},
        {"too short", "02 61 30 35 00 00 00 00 00 CE", false, ""},
    };
    for (const auto &c : cases) {
        const std::optional<ByteString> f = HSFrame::Parse(Hex(c.wire));
        EXPECT_EQ(f.has_value(), c.valid) << c.name;
        // The plain form is compared only for frames that should pass; one accepted by mistake has
        // already failed the check above.
        if (f && c.valid) {
            EXPECT_EQ(ToHex(*f), ToHex(Hex(c.plain))) << c.name;
        }
    }
}

// Code '3' stands for two classes, the query that is sent and the status that is received, so a
// lookup needs the direction as well as the code. A pair that is not registered gives a null
// pointer, an unregistered class the code 0.
TEST(HandsetCommands, RegistryKeepsDirectionsApart)
{
    THSCmdManager &m = HSCmdManager();
    EXPECT_EQ(m.GetCmdClassCode<THSCmd_QueryHook_R>(), '3');
    EXPECT_EQ(m.GetCmdClassCode<THSCmd_QueryHook_S>(), '3');
    // Asserted, since both results are dereferenced below.
    ASSERT_NE(m.GetCmdClass('R', '3'), nullptr);
    ASSERT_NE(m.GetCmdClass('s', '3'), nullptr);  // letter case does not matter
    EXPECT_TRUE(dynamic_cast<THSCmd_QueryHook_R *>(m.GetCmdClass('R', '3')->Create().get()));
    EXPECT_TRUE(dynamic_cast<THSCmd_QueryHook_S *>(m.GetCmdClass('s', '3')->Create().get()));
    EXPECT_EQ(m.GetCmdClass('R', '4'), nullptr);
    EXPECT_EQ(m.GetCmdClassCode(typeid(THSBaseCmd)), 0);
    // A new command knows its code and default time-out.
    THSCmd_StartRing ring;
    EXPECT_EQ(ring.FCmdCode, '4');
    EXPECT_EQ(ring.FTimeOutLen, 1000);
    EXPECT_FALSE(ring.FWantReturnData);
}

TEST(HandsetCommands, ReceivedFramesBecomeCommands)
{
    // Build writes the PC's sender byte, and changing it makes the checksum wrong, so that is
    // computed again over all but the last two bytes. For code '2' with data "1" the checksum goes
    // from 5E to 5D, which gives the plain unlock frame of the parsing test.
    auto frame = [](char code, const ByteString &data) {
        // A handset frame: a PC frame with sender 'a' and its checksum again.
        ByteString f = HSFrame::Build(uint8_t(code), data);
        f[1] = char(HSFrame::SenderHandset);
        f[f.size() - 2] = char(HSFrame::CheckSum(f.left(f.size() - 2)));
        return f;
    };

    std::unique_ptr<THSBaseCmd> hook = HSFrameToCmd(frame('0', {}));
    EXPECT_TRUE(dynamic_cast<THSCmd_Hook *>(hook.get()));
    EXPECT_TRUE(dynamic_cast<THSCmd_Hangup *>(HSFrameToCmd(frame('1', {})).get()));

    // The data byte is the character '1', while the command holds the number 1. The unique_ptr
    // must outlive openLock, which only points into it.
    std::unique_ptr<THSBaseCmd> lock = HSFrameToCmd(frame('2', "1"));
    auto *openLock = dynamic_cast<THSCmd_OpenLock *>(lock.get());
    ASSERT_NE(openLock, nullptr);
    EXPECT_EQ(openLock->FLockIndex, 1);
    EXPECT_EQ(openLock->FCmdCode, '2');

    std::unique_ptr<THSBaseCmd> status = HSFrameToCmd(frame('3', "1"));
    auto *hookStatus = dynamic_cast<THSCmd_QueryHook_R *>(status.get());
    ASSERT_NE(hookStatus, nullptr);
    EXPECT_EQ(hookStatus->FHookStatu, 1);

    // These frames are well formed, so the null results come from the code or the missing data and
    // not from the parsing.
    EXPECT_EQ(HSFrameToCmd(frame('4', "58")), nullptr) << "only the PC sends code 4";
    EXPECT_EQ(HSFrameToCmd(frame('2', {})), nullptr) << "unlock without its lock byte";
    EXPECT_EQ(HSFrameToCmd(frame('3', {})), nullptr) << "hook status without its byte";
    EXPECT_EQ(HSFrameToCmd(frame('9', {})), nullptr);
}

// Place gives each command an id, TakeForSend moves it from placed to sending, FinishTry reports
// how the try ended, and Collect fetches the outcome. Placing a second command replaces the first
// even while that one is being sent.
TEST(HandsetCommandCache, AnswerAfterGivingUpCompletesNothing)
{
    THSCommandCache cache;
    const uint64_t first = cache.Place(HSFrame::Build('4', "58"), 1000, false);
    const std::optional<THSCommandCache::TTry> t = cache.TakeForSend();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->Id, first);
    EXPECT_EQ(cache.State(), TCommandCacheState::ccsSending);

    // The caller gives up while the try is on the line and sends the next
    // command; the first try's acknowledgement comes in only then.
    const uint64_t second = cache.Place(HSFrame::Build('5', {}), 1000, false);
    // The id keeps the two commands apart. Were it ignored, this late success could be credited to
    // the second command, which has not been sent yet.
    cache.FinishTry(first, true, {});
    EXPECT_EQ(cache.State(), TCommandCacheState::ccsPlaced);
    // Collecting a command that is still waiting leaves it in place, so it can be taken for
    // sending next.
    EXPECT_EQ(cache.Collect(second, nullptr), THSCommandCache::TOutcome::Waiting);

    const std::optional<THSCommandCache::TTry> t2 = cache.TakeForSend();
    ASSERT_TRUE(t2);
    EXPECT_EQ(t2->Frame, HSFrame::Build('5', {}));
    cache.FinishTry(second, true, {});
    // Collecting a finished command also releases the cache, which is why the state is idle on the
    // next line.
    EXPECT_EQ(cache.Collect(second, nullptr), THSCommandCache::TOutcome::Returned);
    EXPECT_EQ(cache.State(), TCommandCacheState::ccsNone);
    // A stale end after the cache went idle leaves it idle.
    cache.FinishTry(first, true, {});
    EXPECT_EQ(cache.State(), TCommandCacheState::ccsNone);
}

TEST(HandsetCommandCache, ThreeFailedSendsEndTheCommand)
{
    THSCommandCache cache;
    // The time-out is far longer than the loop takes, so only the used-up tries can end this
    // command.
    const uint64_t id = cache.Place(HSFrame::Build('5', {}), 60000, false);
    for (int i = 0; i < THSCommandCache::MaxTries; ++i) {
        // TakeForSend hands out the next try at once although ReadyToSend is still false. The
        // pause is therefore kept by whoever asks ReadyToSend first, and the loop need not wait.
        const std::optional<THSCommandCache::TTry> t = cache.TakeForSend();
        ASSERT_TRUE(t) << "send " << i + 1;
        cache.FinishTry(id, false, {});
        EXPECT_FALSE(cache.ReadyToSend()) << "a resend waits its pause";
    }
    EXPECT_FALSE(cache.TakeForSend());
    // The rule is applied before the state is read; here it turns the spent tries into a time-out,
    // which Collect then reports to the caller.
    cache.ApplyTimeOutRule();
    EXPECT_EQ(cache.State(), TCommandCacheState::ccsTimeOut);
    EXPECT_EQ(cache.Collect(id, nullptr), THSCommandCache::TOutcome::TimedOut);
}

}  // namespace
