// The network-controller search thread, the address dialog's derived values
// and checks, and the echo check, without a database or a network.
#include "guiapp.h"

#include "appmessage.h"
#include "devicemgr_strings.h"
#include "dmicmpping.h"
#include "dmx470configform.h"
#include "dmx470search.h"
#include "waituntil.h"
#include "x470configmsg.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <future>
#include <map>
#include <mutex>

namespace {

// Records the destinations of a search. The search thread adds to it while the test thread may be
// reading, so both go through the lock.
struct TSent {
    std::mutex Lock;
    std::vector<QString> To;
    void Add(const QString &ip)
    {
        std::lock_guard lock(Lock);
        To.push_back(ip);
    }
    // Counts under the lock and returns a map of its own, which stays valid however many sends
    // follow.
    std::map<QString, int> Counts()
    {
        std::lock_guard lock(Lock);
        std::map<QString, int> out;
        for (const QString &ip : To)
            ++out[ip];
        return out;
    }
};

constexpr TX470SearchTimings kNoPause{0, 0, 0};

TEST(X470SearchThread, AFullSearchVisitsEveryDestinationAndEndsAtTheLastStep)
{
    TSent sent;
    // The first send waits until the test has seen the search running: with
    // no pauses the whole search can be over before Start returns.
    std::promise<void> inFirstSend, seen;
    std::shared_future<void> seenDone = seen.get_future().share();
    std::once_flag first;
    TIPX470SearchThread thread(
        [&](const QString &ip, const ByteString &data) {
            // Only the first send is held back; later calls pass straight through call_once.
            std::call_once(first, [&] {
                inFirstSend.set_value();
                seenDone.wait();
            });
            EXPECT_EQ(data, ByteString("pack"));
            sent.Add(ip);
            return true;
        },
        kNoPause);
    // The packet and the segment are set before Start, so the thread has them from its first send
    // on.
    thread.SearchPack = "pack";
    thread.IPSeg = QStringLiteral("10.1.2");
    thread.SetIPReturn(10, 1);  // answered before the unicast passes
    thread.Start();
    // The wait is bounded, so a thread that never sends fails the test instead of hanging it.
    ASSERT_EQ(inFirstSend.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Certain at this point, because the thread is still held in its first send.
    EXPECT_TRUE(thread.Running());
    seen.set_value();
    thread.WaitFor();
    EXPECT_FALSE(thread.Running());
    // 20 multicast and broadcast steps plus 5 passes over the 253 addresses from 2 to 254 make
    // 1285. The position reaches the full number although address 10 was skipped, so a skipped
    // address still counts as a step.
    EXPECT_EQ(thread.Pos(), kX470SearchSteps);
    EXPECT_EQ(kX470SearchSteps, 1285);

    const auto counts = sent.Counts();
    EXPECT_EQ(counts.at(QStringLiteral("236.6.6.1")), 10);
    EXPECT_EQ(counts.at(QStringLiteral("10.1.2.255")), 10);
    EXPECT_EQ(counts.count(QStringLiteral("10.1.2.10")), 0u);
    EXPECT_EQ(counts.count(QStringLiteral("10.1.2.1")), 0u);
    EXPECT_EQ(counts.at(QStringLiteral("10.1.2.2")), 5);
    EXPECT_EQ(counts.at(QStringLiteral("10.1.2.254")), 5);
    // Addresses 2 to 254 without 10 are 252, each sent to five times. To is read without its lock
    // here, which is fine once WaitFor has ended the writing thread.
    EXPECT_EQ(int(sent.To.size()), 20 + 5 * 252);
    // Multicast first, then broadcast, then the unicast passes in ascending order.
    EXPECT_EQ(sent.To[9], QStringLiteral("236.6.6.1"));
    EXPECT_EQ(sent.To[10], QStringLiteral("10.1.2.255"));
    EXPECT_EQ(sent.To[20], QStringLiteral("10.1.2.2"));
    EXPECT_EQ(sent.To[21], QStringLiteral("10.1.2.3"));
    // The thread object still exists here, so the count follows running threads and not objects.
    EXPECT_EQ(TIPX470SearchThread::LiveCount(), 0);
}

// Each pause lasts a minute, so the test finishes quickly only if Terminate wakes the thread out
// of it.
TEST(X470SearchThread, TerminateEndsAPauseAtOnce)
{
    TSent sent;
    auto thread = std::make_unique<TIPX470SearchThread>(
        [&](const QString &ip, const ByteString &) {
            sent.Add(ip);
            return false;  // a failed send changes nothing
        },
        TX470SearchTimings{60000, 60000, 60000});
    thread->IPSeg = QStringLiteral("10.1.2");
    thread->Start();
    // Position 1 means the first send is done and the long pause is next or already running.
    ASSERT_TRUE(WaitUntil([&] { return thread->Pos() == 1; }, std::chrono::milliseconds(5000)));
    thread->Terminate();
    thread->WaitFor();
    EXPECT_FALSE(thread->Running());
    // Nothing went to a second address after Terminate.
    EXPECT_EQ(sent.Counts().size(), 1u);
    thread.reset();
    EXPECT_EQ(TIPX470SearchThread::LiveCount(), 0);
}

// Stands in for the list of found controllers. Each search returns the first matching row other
// than itemIndex, the row being edited, or -1, so a controller is not a duplicate of itself.
class TFakeLookup : public TX470ConfigLookup {
public:
    QStringList IPs, Macs;
    int FindDuplicateIP(const QString &ip, int itemIndex) const override
    {
        for (int i = 0; i < IPs.size(); ++i)
            if (i != itemIndex && IPs[i] == ip)
                return i;
        return -1;
    }
    int FindDuplicateMac(const QString &mac, int itemIndex) const override
    {
        // MACs are compared without regard to case, because the form mixes upper and lower case in
        // the ones it derives.
        for (int i = 0; i < Macs.size(); ++i)
            if (i != itemIndex && Macs[i].compare(mac, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
};

class X470ConfigFormTest : public ::testing::Test {
protected:
    // Row 0 is the controller being edited, row 1 its rival. The rival's IP ends in 20 but its MAC
    // ends in hex 15, which is 21: octet 20 collides by IP alone and octet 21 by MAC alone.
    void SetUp() override
    {
        Lookup.IPs = {QStringLiteral("192.168.0.7"), QStringLiteral("192.168.0.20")};
        Lookup.Macs = {QStringLiteral("00-1A-2B-3C-4D-5E"), QStringLiteral("00-1a-2b-a8-00-15")};
    }
    TScriptedUIService UI;
    // Declared after UI, so it is destroyed first and does not outlive the service it points to.
    TUIServiceScope Scope{&UI};
    TFakeLookup Lookup;
};

TEST_F(X470ConfigFormTest, TheNewValuesFollowTheFourthOctet)
{
    TDM_X470ConfigForm form(nullptr, &Lookup);
    form.Fill(QStringLiteral("192.168.0.1"), QStringLiteral("192.168.0.7"),
              QStringLiteral("00-1A-2B-3C-4D-5E"), 0);
    EXPECT_FALSE(form.Edit_IP1->isEnabled());
    EXPECT_EQ(form.NewMac(), QStringLiteral("00-1A-2B-3c-4d-5e"));  // the old MAC until the octet changes
    form.SpinEdit_IP4->setValue(12);
    EXPECT_EQ(form.NewIP(), QStringLiteral("192.168.0.12"));
    EXPECT_EQ(form.NewGate(), QStringLiteral("192.168.0.1"));
    EXPECT_EQ(form.NewMask(), QStringLiteral("255.255.255.0"));
    // The first three bytes are kept from the old MAC, the last three are the last three octets of
    // the new IP: 168, 0 and 12 give a8-00-0c.
    EXPECT_EQ(form.NewMac(), QStringLiteral("00-1A-2B-a8-00-0c"));
    const auto request = BuildX470IPConfigRequest(QStringLiteral("192.168.0.7"), form.NewIP(), form.NewMask(),
                                                  form.NewGate(), form.NewMac());
    ASSERT_TRUE(request);
    // The expected bytes need an explicit length, since they contain zeros at which a plain C
    // string would end. The text's mixed case is gone in the request: the MAC lies at 24, the old
    // IP at 8 and the new one at 12.
    EXPECT_EQ(request->mid(24, 6), ByteString("\x00\x1A\x2B\xA8\x00\x0C", 6));
    EXPECT_EQ(request->mid(8, 4), ByteString("\xC0\xA8\x00\x07", 4));
    EXPECT_EQ(request->mid(12, 4), ByteString("\xC0\xA8\x00\x0C", 4));
}

TEST_F(X470ConfigFormTest, OKRunsTheChecksInOrder)
{
    // Pinged tells on which side of the echo a refusal falls. Segment, first octet and duplicate
    // IP are settled before it, the duplicate MAC after it. The unchanged address is accepted
    // without an echo, as the controller itself would answer there.
    struct TCase {
        const char *Name;
        QString Segment, OldIP;
        int Octet;
        TPingResult Ping;
        QString Error;  // empty: accepted
        bool Pinged;
    };
    const QString seg = QStringLiteral("192.168.0.1");
    const TCase cases[] = {
        {"a free address", seg, "192.168.0.7", 30, TPingResult::NoAnswer, {}, true},
        {"another row's address", seg, "192.168.0.7", 20, TPingResult::NoAnswer, APP_DM_Tip_IPExist, false},
        {"the old address, not pinged", seg, "192.168.0.7", 7, TPingResult::Answered, {}, false},
        {"an address that answers", seg, "192.168.0.7", 30, TPingResult::Answered, APP_DM_Tip_IPUsedByOther,
         true},
        {"no echo possible", seg, "192.168.0.7", 30, TPingResult::CannotCheck, APP_DM_Tip_X470IPCannotCheck,
         true},
        {"another row's MAC", seg, "192.168.0.7", 21, TPingResult::NoAnswer, APP_DM_Tip_MacExist, true},
        {"outside the segment", seg, "10.0.0.7", 30, TPingResult::NoAnswer, APP_DM_Tip_X470IPNotInSeg, false},
        {"first octet 0", QStringLiteral("0.168.0.1"), "0.168.0.7", 30, TPingResult::NoAnswer,
         APP_DM_Tip_X470InvalidIP, false},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.Name);
        UI.Boxes.clear();
        TDM_X470ConfigForm form(nullptr, &Lookup);
        bool pinged = false;
        // Set before OK is clicked, so no real echo is sent and the case decides the outcome.
        form.Ping = [&](const QString &ip) {
            pinged = true;
            EXPECT_EQ(ip, form.NewIP());
            return c.Ping;
        };
        // Index 0 marks the edited row, so its own IP and MAC do not count as taken.
        form.Fill(c.Segment, c.OldIP, QStringLiteral("00-1A-2B-3C-4D-5E"), 0);
        form.SpinEdit_IP4->setValue(c.Octet);
        form.Btn_OK->click();
        EXPECT_EQ(pinged, c.Pinged);
        // "Cannot check" only informs; the change goes ahead.
        const bool accepted = c.Error.isEmpty() || c.Ping == TPingResult::CannotCheck;
        EXPECT_EQ(form.result() == QDialog::Accepted, accepted);
        EXPECT_EQ(UI.BoxTexts(), c.Error.isEmpty() ? QStringList() : QStringList{c.Error});
    }
}

TEST(IcmpPing, LoopbackAnswersAndTextIsNoAddress)
{
    const TPingResult loop = PingAddress(QStringLiteral("127.0.0.1"), {4, 64, 500, "IPC Ping."});
    // Loopback either answers or, where no ICMP socket can be opened, cannot be checked; silence
    // would be wrong in both situations.
    EXPECT_NE(loop, TPingResult::NoAnswer);
    if (loop == TPingResult::CannotCheck)
        GTEST_SKIP() << "no ICMP socket may be opened here";
    // Text that is no address counts as unanswered, which is kept apart from a check that could
    // not be made.
    EXPECT_EQ(PingAddress(QStringLiteral("not an address")), TPingResult::NoAnswer);
    FlushNeighbourCache(QStringLiteral("127.0.0.1"));  // best effort, never fails
}

}  // namespace
