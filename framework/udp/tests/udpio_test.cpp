// The shared UDP pieces on 127.0.0.1 with ports the system picks.
#include "udpio.h"
#include "waituntil.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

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

// A thread that borrows a socket reads it itself: what comes while it holds
// the socket is handled on that thread, once and in order; what comes after
// its last read is read by the loop once the socket is back. A Stop wakes a
// borrower and waits for the socket.
TEST(UdpIo, BorrowedSocketIsReadByTheBorrowerAndGivenBack)
{
    TFd in = BindUdp(kLoopback, 0), out = BindUdp(kLoopback, 0);
    TFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    ASSERT_TRUE(in && out && wake);
    const uint16_t port = BoundUdpPort(in.Get());
    std::mutex m;
    std::vector<std::pair<std::string, std::thread::id>> got;
    TUdpReceiveLoop loop;
    ASSERT_TRUE(loop.Start({in.Get()}, 16, [&](const TUdpDatagram &d) {
        std::lock_guard lock(m);
        got.emplace_back(std::string(reinterpret_cast<const char *>(d.Data), d.Size),
                         std::this_thread::get_id());
    }));
    auto received = [&] {
        std::lock_guard lock(m);
        return got.size();
    };
    using TRead = TUdpReceiveLoop::TBorrowedRead;
    const auto later = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(5); };

    ASSERT_TRUE(loop.Borrow(0, wake.Get()));
    EXPECT_FALSE(loop.Borrow(0, wake.Get()));  // one borrower at a time
    for (const char *text : {"a", "b", "c"})
        ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, text, 1), 0);
    while (received() < 3)
        ASSERT_EQ(loop.ReadBorrowed(later()), TRead::Read);
    // A read hands on one call's worth, so a full socket cannot hold the
    // borrower from its own business.
    constexpr size_t kBurst = 40;
    for (size_t i = 0; i < kBurst; ++i)
        ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, "x", 1), 0);
    ASSERT_EQ(loop.ReadBorrowed(later()), TRead::Read);
    EXPECT_GT(received(), 3u);
    EXPECT_LT(received(), 3 + kBurst);
    while (received() < 3 + kBurst)
        ASSERT_EQ(loop.ReadBorrowed(later()), TRead::Read);
    const uint64_t one = 1;
    ASSERT_EQ(::write(wake.Get(), &one, sizeof one), ssize_t(sizeof one));
    EXPECT_EQ(loop.ReadBorrowed(later()), TRead::Woken);
    EXPECT_EQ(loop.ReadBorrowed(std::chrono::steady_clock::now() + std::chrono::milliseconds(20)),
              TRead::TimedOut);
    ASSERT_EQ(SendUdp(out.Get(), kLoopback, port, "d", 1), 0);  // unread when given back
    loop.GiveBack();
    ASSERT_TRUE(WaitUntil([&] { return received() == 4 + kBurst; }, std::chrono::seconds(5)));
    {
        std::lock_guard lock(m);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got[i].first, std::string(1, char('a' + i)));
            EXPECT_EQ(got[i].second, std::this_thread::get_id());
        }
        EXPECT_EQ(got.back().first, "d");
        EXPECT_NE(got.back().second, std::this_thread::get_id());
    }

    ASSERT_TRUE(loop.Borrow(0, wake.Get()));
    std::atomic<bool> givingBack{false};
    auto reader = std::async(std::launch::async, [&] {
        const TRead r = loop.ReadBorrowed(std::chrono::steady_clock::now() + std::chrono::seconds(30));
        givingBack = true;
        loop.GiveBack();
        return r;
    });
    loop.Stop();  // returns only once the socket is back...
    EXPECT_TRUE(givingBack);
    // ...which the reader does before its own end, so that end may come a
    // little after Stop's.
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(reader.get(), TRead::Ended);
    EXPECT_FALSE(loop.Running());
    EXPECT_FALSE(loop.Borrow(0, wake.Get()));
}

}  // namespace
