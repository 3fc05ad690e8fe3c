// Network-controller search by broadcast and multicast, inside a network
// namespace this test makes (a veth pair that exists nowhere else).
#include "devsim.h"
#include "requiretool.h"
#include "udptransfer.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using namespace std::chrono_literals;

const QString kPc = QStringLiteral("10.77.0.241");
const QString kNc = QStringLiteral("10.77.0.50");
const QString kBroadcast = QStringLiteral("10.77.0.255");

std::unique_ptr<TX470ConfigMsg> WaitMsg(TUDPCmdTransfer &pc, TX470ConfigMsgType type, const QString &from,
                                        int ms)
{
    std::unique_ptr<TX470ConfigMsg> found;
    WaitUntil(
        [&] {
            while (auto msg = pc.PickConfigMsg()) {
                if (msg->FMsgType == type && msg->FIP == from) {
                    found = std::move(msg);
                    return true;
                }
            }
            return false;
        },
        std::chrono::milliseconds(ms), 20ms);
    return found;
}

// Enters a namespace of its own with the veth pair; false when it cannot.
bool EnterNamespace()
{
    // Only this thread (and what it starts) enters the new namespace; each
    // call makes a fresh one.
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int rc = std::system(
        "ip link set lo up && ip link add qv0 type veth peer name qv1 && ip link set qv0 up && "
        "ip link set qv1 up && ip addr add 10.77.0.241/24 dev qv0 && ip addr add 10.77.0.50/24 dev qv1 && "
        // Both ends are ours: let qv1 accept datagrams whose source is a
        // local address (the multicast search arrives over the pair).
        "sysctl -q -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.qv1.rp_filter=0 "
        "net.ipv4.conf.qv1.accept_local=1");
    if (rc != 0)
        return false;
    // Wait for both ends to report carrier before the first datagram.
    WaitUntil(
        [] {
            return std::system("ip -o link show qv0 | grep -q 'state UP' && "
                               "ip -o link show qv1 | grep -q 'state UP'") == 0;
        },
        5000ms, 100ms);
    return true;
}

TSimNetController::TConfig ControllerConfig()
{
    TSimNetController::TConfig cfg;
    cfg.IP = kNc;
    cfg.Mask = "255.255.255.0";
    cfg.Gateway = "10.77.0.1";
    cfg.Mac = "02-00-5E-10-77-50";
    cfg.BroadcastIP = kBroadcast;
    cfg.MulticastGroup = kX470MulticastGroup;
    return cfg;
}

TTransferSettings PcSettings()
{
    TTransferSettings s;
    s.BindIP = kPc;
    s.KeepConfigMsgs = true;
    return s;
}

// The PC's transport and a network controller, each on its end of the
// pair, in a namespace of the test's own.
class NetNamespace : public ::testing::Test {
protected:
    void SetUp() override
    {
        QUORVIN_REQUIRE_TOOL("ip");
        QUORVIN_REQUIRE_TOOL("sysctl");
        if (!EnterNamespace())
            GTEST_SKIP() << "cannot set up a veth pair in a network namespace";
        Pc = std::make_unique<TUDPCmdTransfer>(PcSettings());
        ASSERT_TRUE(Pc->Start()) << Pc->LastError().toStdString();
        Nc = std::make_unique<TSimNetController>(ControllerConfig());
        QString error;
        ASSERT_TRUE(Nc->Start(&error)) << error.toStdString();
    }
    void TearDown() override
    {
        if (Nc)
            Nc->Stop();
        if (Pc)
            Pc->Stop();
    }
    std::unique_ptr<TUDPCmdTransfer> Pc;
    std::unique_ptr<TSimNetController> Nc;
};

TEST_F(NetNamespace, SearchAndAddressChange)
{
    TUDPCmdTransfer &pc = *Pc;
    TSimNetController &nc = *Nc;

    const ByteString search = *BuildX470SearchRequest("10.77.0.1");
    for (const QString &dest : {QString(kX470MulticastGroup), kBroadcast}) {
        nc.ClearFrames();
        pc.ClearConfigMsg();
        // A fresh veth pair takes a moment to carry traffic, longer on a
        // loaded machine: repeat the search as the search window does.
        std::unique_ptr<TX470ConfigMsg> msg;
        for (int attempt = 0; attempt < 15 && !msg; ++attempt) {
            ASSERT_TRUE(pc.Send(dest, search, kPortConfig)) << dest.toStdString();
            msg = WaitMsg(pc, TX470ConfigMsgType::mtSearch, kNc, 300);
        }
        ASSERT_TRUE(msg) << "no search answer via " << dest.toStdString();
        auto *found = dynamic_cast<TX470ConfigMsg_Search *>(msg.get());
        ASSERT_TRUE(found);
        EXPECT_EQ(found->FIPMask, "255.255.255.0");
        EXPECT_EQ(found->FIPGate, "10.77.0.1");
        EXPECT_EQ(found->FMacAddr, "02-00-5E-10-77-50");
        EXPECT_TRUE(nc.CountFrames([&](const TSimFrame &f) { return f.Bytes == search; }) >= 1);
    }

    pc.ClearConfigMsg();
    const auto change =
        BuildX470IPConfigRequest(kNc, "10.77.0.60", "255.255.0.0", "10.77.0.2", "02-00-5E-10-77-60");
    ASSERT_TRUE(change);
    ASSERT_TRUE(pc.Send(kNc, *change, kPortConfig));
    auto done = WaitMsg(pc, TX470ConfigMsgType::mtIPConfig, kNc, 2000);
    ASSERT_TRUE(done) << "no confirmation from the old address";
    EXPECT_TRUE(dynamic_cast<TX470ConfigMsg_IPConfig *>(done.get()));
    EXPECT_EQ(nc.NewIP(), "10.77.0.60");
    EXPECT_EQ(nc.NewMask(), "255.255.0.0");
    EXPECT_EQ(nc.NewGateway(), "10.77.0.2");
    EXPECT_EQ(nc.NewMac(), "02-00-5E-10-77-60");
}

// Unicast to every address of a segment, as the scans do: the addresses no
// host has stay unresolved for about 3 s, and the datagrams waiting for them
// fill a socket's buffer. Sends must not wait for that, and a device that
// exists still gets what is sent to it among them.
TEST_F(NetNamespace, SendsToUnresolvedAddressesDoNotWait)
{
    TUDPCmdTransfer &pc = *Pc;
    TSimNetController &nc = *Nc;

    const ByteString search = *BuildX470SearchRequest("10.77.0.1");
    const auto t0 = std::chrono::steady_clock::now();
    int refused = 0;
    for (int round = 0; round < 3; ++round)
        for (int octet = 2; octet < 255; ++octet)
            refused += pc.Send(QStringLiteral("10.77.0.%1").arg(octet), search, kPortConfig) ? 0 : 1;
    const auto took = std::chrono::steady_clock::now() - t0;
    EXPECT_EQ(refused, 0);
    // A send that waited for a resolution to fail would take 3 s at least.
    EXPECT_LT(took, 2500ms) << "the sends waited for address resolution";
    EXPECT_TRUE(
        WaitUntil([&] { return nc.CountFrames([&](const TSimFrame &f) { return f.Bytes == search; }) >= 3; },
                  3000ms, 20ms))
        << "the controller among the unresolved addresses got "
        << nc.CountFrames([&](const TSimFrame &f) { return f.Bytes == search; }) << " of its 3 searches";
}

}  // namespace
