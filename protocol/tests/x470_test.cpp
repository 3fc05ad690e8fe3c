// Network-controller messages and the command-id counter: bytes only.
#include "udptransfer.h"
#include "x470configmsg.h"

#include <gtest/gtest.h>

namespace {

// Builds 56 bytes: 8 of head, 20 zeros, mask at 28, gateway at 32, hardware address at 36, four
// table indexes at 42 to 45 and ten more zeros. Cutting to size gives both sides of the 46-byte
// minimum.
ByteString SearchAnswer(int size)
{
    ByteString b("SWITCH\x9A\x01", 8);
    b.append(ByteString(20, '\x00'));
    // The explicit length keeps the zero bytes; a plain C string would end at the first one.
    b.append(ByteString("\xFF\xFF\xFE\x00", 4));  // 28: mask
    b.append(ByteString("\x0A\x00\x00\x01", 4));  // 32: gateway
    b.append(ByteString("\x00\x1A\x2B\x3C\x4D\x5E", 6));
    b.append(ByteString("\x01\x06\x09\x00", 4));  // 42..45
    b.append(ByteString(10, '\x00'));
    return b.left(size);
}

TEST(X470, SearchAnswerIsDecoded)
{
    auto msg = DecodeX470ConfigMsg(SearchAnswer(46), "10.0.0.50");
    ASSERT_TRUE(msg);
    auto *s = dynamic_cast<TX470ConfigMsg_Search *>(msg.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FMsgType, TX470ConfigMsgType::mtSearch);
    EXPECT_EQ(s->FIP, "10.0.0.50");
    EXPECT_EQ(s->FIPMask, "255.255.254.0");
    EXPECT_EQ(s->FIPGate, "10.0.0.1");
    EXPECT_EQ(s->FMacAddr, "00-1A-2B-3C-4D-5E");
    // The indexes 1, 6, 9 and 0 sent in bytes 42 to 45 come out as these four texts.
    EXPECT_EQ(s->FCommTypeStr, "RS232");
    EXPECT_EQ(s->FCommBaudStr, "115200");
    EXPECT_EQ(s->FVideoTimeOutStr, "360s");
    EXPECT_EQ(s->FAudioTimeOutStr, "30s");
    EXPECT_EQ(s->FMsgData, SearchAnswer(46));
    // 45 bytes: dropped.
    EXPECT_FALSE(DecodeX470ConfigMsg(SearchAnswer(45), "10.0.0.50"));
}

TEST(X470, IndexesOutsideTheTablesGiveEmptyTexts)
{
    ByteString b = SearchAnswer(46);
    // Past the ends of the text tables: the numbers must survive as sent while the texts stay
    // empty.
    b[42] = 2;
    b[43] = 7;
    b[44] = 10;
    b[45] = 10;
    auto msg = DecodeX470ConfigMsg(b, "10.0.0.50");
    auto *s = dynamic_cast<TX470ConfigMsg_Search *>(msg.get());
    ASSERT_TRUE(s);
    EXPECT_EQ(s->FCommType, 2);
    EXPECT_EQ(s->FCommBaud, 7);
    EXPECT_EQ(s->FVideoTimeOut, 10);
    EXPECT_TRUE(s->FCommTypeStr.isEmpty());
    EXPECT_TRUE(s->FCommBaudStr.isEmpty());
    EXPECT_TRUE(s->FVideoTimeOutStr.isEmpty());
    EXPECT_TRUE(s->FAudioTimeOutStr.isEmpty());
}

TEST(X470, OtherKinds)
{
    // Six letters and the kind byte are enough here, with nothing after 0x9B.
    auto done = DecodeX470ConfigMsg(ByteString("SWITCH\x9B", 7), "10.0.0.50");
    ASSERT_TRUE(dynamic_cast<TX470ConfigMsg_IPConfig *>(done.get()));
    EXPECT_EQ(done->FMsgType, TX470ConfigMsgType::mtIPConfig);
    auto setup = DecodeX470ConfigMsg(ByteString("SWITCH\x9C\x01\x02", 9), "10.0.0.50");
    ASSERT_TRUE(dynamic_cast<TX470ConfigMsg_Setup *>(setup.get()));
    EXPECT_EQ(setup->FMsgData, ByteString("SWITCH\x9C\x01\x02", 9));
    // An unknown kind byte, then a wrong letter in the prefix: both decode to null.
    EXPECT_FALSE(DecodeX470ConfigMsg(ByteString("SWITCH\x9D\x01", 8), "10.0.0.50"));
    EXPECT_FALSE(DecodeX470ConfigMsg(ByteString("SWITCX\x9B\x01", 8), "10.0.0.50"));
}

TEST(X470, Requests)
{
    EXPECT_EQ(BytesToHex(*BuildX470SearchRequest("192.168.0.1")),
              BytesToHex(ByteString("SWITCH\x9A\x01", 8)) + "000000000000C0A80001000000000000C0A80001");
    EXPECT_EQ(BuildX470SearchRequest("192.168.0.1")->size(), 28);
    auto change =
        BuildX470IPConfigRequest("10.0.0.50", "10.0.0.60", "255.255.255.0", "10.0.0.1", "00-1a-2B-3C-4D-5E");
    ASSERT_TRUE(change);
    EXPECT_EQ(change->size(), 30);
    // Kind, a 1, the four addresses in argument order and six hardware bytes: 2 + 16 + 6 = 24. The
    // lower-case 1a is accepted.
    EXPECT_EQ(BytesToHex(change->mid(6)), "9B010A0000320A00003CFFFFFF000A000001001A2B3C4D5E");
    // Five groups, a group that is not hexadecimal and a three-part IP address yield no request.
    EXPECT_FALSE(
        BuildX470IPConfigRequest("10.0.0.50", "10.0.0.60", "255.255.255.0", "10.0.0.1", "00-1A-2B-3C-4D"));
    EXPECT_FALSE(
        BuildX470IPConfigRequest("10.0.0.50", "10.0.0.60", "255.255.255.0", "10.0.0.1", "00-1A-2B-3C-4D-ZZ"));
    EXPECT_FALSE(
        BuildX470IPConfigRequest("10.0.0", "10.0.0.60", "255.255.255.0", "10.0.0.1", "00-1A-2B-3C-4D-5E"));
}

TEST(CmdID, WrapsFrom60000ToOne)
{
    // The counter holds the id last given, so 60000 is still used before the wrap to 1.
    SetCmdIDCounter(59998);
    EXPECT_EQ(GetNextCmdID(), 59999);
    EXPECT_EQ(GetNextCmdID(), 60000);
    EXPECT_EQ(GetNextCmdID(), 1);
    EXPECT_EQ(GetNextCmdID(), 2);
    SetCmdIDCounter(0);
    EXPECT_EQ(GetNextCmdID(), 1);
}

}  // namespace
