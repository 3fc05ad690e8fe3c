// The shared UDP pieces on 127.0.0.1 with ports the system picks.
#include "udpio.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>

#include <condition_variable>
#include <mutex>
#include <string>

namespace {

constexpr uint32_t kLoopback = INADDR_LOOPBACK;

TEST(UdpIo, DescriptorClosesItselfAndMoves)
{
    TFd a = BindUdp(kLoopback, 0);
    ASSERT_TRUE(a);
    const int fd = a.Get();
    TFd b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.Get(), fd);
    b.Reset();
    EXPECT_FALSE(b);
    EXPECT_NE(::fcntl(fd, F_GETFD), 0);  // closed
}

TEST(UdpIo, BindRefusesATakenPortAndFallsBackOnlyWhenAsked)
{
    TFd first = BindUdp(kLoopback, 0);
    ASSERT_TRUE(first);
    const uint16_t port = BoundUdpPort(first.Get());
    ASSERT_NE(port, 0);
    EXPECT_FALSE(BindUdp(kLoopback, port));  // no sharing of our ports
    const uint32_t foreign = 0xC0000201;     // 192.0.2.1, not on this machine
    EXPECT_FALSE(IsLocalUdpAddress(foreign));
    EXPECT_TRUE(IsLocalUdpAddress(kLoopback));
    EXPECT_FALSE(BindUdp(foreign, 0));
    EXPECT_TRUE(BindUdp(foreign, 0, true));
}

// The loop drains a socket after each wake-up: a burst that arrives while
// the handler is busy costs one or two wake-ups, not one each.
TEST(UdpIo, ReceiveLoopDrainsEachWakeupAndStops)
{
    TFd in = BindUdp(kLoopback, 0), out = BindUdp(kLoopback, 0);
    ASSERT_TRUE(in && out);
    const uint16_t port = BoundUdpPort(in.Get());
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::vector<std::string> got;
    size_t longest = 0;
    TUdpReceiveLoop loop;
    ASSERT_TRUE(loop.Start({in.Get()}, 8, [&](const TUdpDatagram &d) {
        std::unique_lock lock(m);
        got.emplace_back(reinterpret_cast<const char *>(d.Data), d.Size);
        longest = std::max(longest, d.FullSize);
        cv.wait(lock, [&] { return release; });  // the first one holds the thread
    }));
    ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, "first", 5), 0);
    auto received = [&] {
        std::lock_guard lock(m);
        return got.size();
    };
    ASSERT_TRUE(WaitUntil([&] { return received() == 1; }, std::chrono::seconds(5)));
    constexpr int kBurst = 40;
    for (int i = 0; i < kBurst; ++i)
        ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, "burst", 5), 0);
    ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, "0123456789", 10), 0);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(WaitUntil([&] { return received() == kBurst + 2; }, std::chrono::seconds(5)));
    EXPECT_LE(loop.Wakeups(), 3u);
    EXPECT_EQ(got.back(), "01234567");  // cut to the buffer...
    EXPECT_EQ(longest, 10u);            // ...with its real length told
    loop.Stop();
    EXPECT_FALSE(loop.Running());
    loop.Stop();  // harmless
}

}  // namespace
