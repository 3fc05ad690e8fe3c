// The drop trace: one line a second for each sender, with the count of the
// drops it stands for; a few lines a second for the kinds a working device
// sends now and then; the cap on the senders told apart.
#include "droptrace.h"
#include "testtickclock.h"

#include <gtest/gtest.h>

TEST(DropTrace, OneLineASecondForEachSenderWithTheCountItStandsFor)
{
    TTestTickClock clock(5000);
    TDropTrace drops;
    QStringList due;
    const QString a = QStringLiteral("127.0.0.2"), b = QStringLiteral("127.0.0.3");
    EXPECT_EQ(drops.Drop(a, due).Count, 1) << "the first drop is traced";
    for (int i = 0; i < 299; ++i)
        ASSERT_EQ(drops.Drop(a, due).Count, 0) << i;
    EXPECT_EQ(drops.Drop(b, due).Count, 1) << "another sender has a second of its own";
    clock.FNow += 999;
    EXPECT_EQ(drops.Drop(a, due).Count, 0);
    clock.FNow += 1;
    const TDropTrace::TLine line = drops.Drop(a, due);
    EXPECT_EQ(line.Count, 301);
    EXPECT_EQ(line.Sender, a);
    EXPECT_EQ(TDropTrace::LineText(a, QStringLiteral("no frame"), line.Count),
              "UDP R:127.0.0.2 dropped: no frame (301 datagrams since the last line)");
    EXPECT_EQ(TDropTrace::LineText(a, QStringLiteral("no frame"), 1), "UDP R:127.0.0.2 dropped: no frame");
    EXPECT_EQ(drops.Drop(a, due).Count, 0);
    EXPECT_TRUE(due.isEmpty());
    // Stopping writes what is counted; then every sender starts again.
    EXPECT_EQ(drops.Flush(), QStringList{"UDP R:127.0.0.2 dropped 1 more datagrams after the last line"});
    EXPECT_TRUE(drops.Flush().isEmpty());
    EXPECT_EQ(drops.Drop(a, due).Count, 1);
}

TEST(DropTrace, SendersBeyondTheCapShareOneCountAndQuietOnesAreForgotten)
{
    TTestTickClock clock(0);
    TDropTrace drops;
    QStringList due;
    auto ip = [](int i) { return QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1); };
    for (int i = 0; i < TDropTrace::kMaxSenders; ++i)
        ASSERT_EQ(drops.Drop(ip(i), due).Count, 1) << i;
    EXPECT_EQ(drops.Drop(ip(1), due).Count, 0);
    EXPECT_EQ(drops.Drop(ip(1), due).Count, 0);
    const TDropTrace::TLine other = drops.Drop(QStringLiteral("10.9.9.1"), due);
    EXPECT_EQ(other.Count, 1);
    EXPECT_EQ(other.Sender, "(other senders)");
    EXPECT_EQ(drops.Drop(QStringLiteral("10.9.9.2"), due).Count, 0);
    EXPECT_TRUE(due.isEmpty());

    // A second on, one sender goes on; the quiet ones are forgotten when a
    // new sender comes, each count it had with a line.
    clock.FNow += TDropTrace::kIntervalMs;
    EXPECT_EQ(drops.Drop(ip(0), due).Count, 1);
    EXPECT_EQ(drops.Drop(QStringLiteral("10.9.9.3"), due).Count, 1);
    EXPECT_EQ(due, QStringList{"UDP R:10.0.0.2 dropped 2 more datagrams after the last line"});
    EXPECT_EQ(drops.Flush(),
              QStringList{"UDP R:(other senders) dropped 1 more datagrams after the last line"});
}

TEST(DropTrace, AFewLinesASecondBeforeTheRestIsCounted)
{
    TTestTickClock clock(5000);
    TDropTrace refusals(3, QStringLiteral("UDP S:%1 refused %2 more datagrams after the last line"));
    QStringList due;
    const QString a = QStringLiteral("127.0.0.2");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(refusals.Drop(a, due).Count, 1) << i;
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(refusals.Drop(a, due).Count, 0) << i;
    clock.FNow += TDropTrace::kIntervalMs;
    EXPECT_EQ(refusals.Drop(a, due).Count, 51);
    EXPECT_EQ(TDropTrace::WithCount(QStringLiteral("UDP S:127.0.0.2 A1"), 51),
              "UDP S:127.0.0.2 A1 (51 datagrams since the last line)");
    EXPECT_EQ(TDropTrace::WithCount(QStringLiteral("UDP S:127.0.0.2 A1"), 1), "UDP S:127.0.0.2 A1");
    // The new second has its few lines again.
    EXPECT_EQ(refusals.Drop(a, due).Count, 1);
    EXPECT_EQ(refusals.Drop(a, due).Count, 1);
    EXPECT_EQ(refusals.Drop(a, due).Count, 0);
    EXPECT_TRUE(due.isEmpty());
    EXPECT_EQ(refusals.Flush(), QStringList{"UDP S:127.0.0.2 refused 1 more datagrams after the last line"});
}
