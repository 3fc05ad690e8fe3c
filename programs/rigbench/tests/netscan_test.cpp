// The network scan, the node window's finds and the address change, inside
// a network namespace this test makes for each case: a veth pair with the
// PC on one end and the simulated network controllers (and the intercoms
// that answer their model read) on the other. Broadcast and multicast
// never leave that namespace.
#include "dmwintestenv.h"

#include "dmipnodeconfigform.h"
#include "dmnetscanform.h"
#include "dmx470configform.h"
#include "requiretool.h"
#include "udpio.h"

#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>

#include <sched.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

const QString kSeg = QStringLiteral("10.77.0");
QString At(int octet)
{
    return kSeg + QLatin1Char('.') + QString::number(octet);
}
const QString kMacA = QStringLiteral("02-00-5E-10-77-32");
const QString kMacB = QStringLiteral("02-00-5E-10-77-3C");

class NetScanTest : public DMDbTest {
protected:
    void SetUp() override
    {
        DMDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        QUORVIN_REQUIRE_TOOL("ip");
        QUORVIN_REQUIRE_TOOL("sysctl");
        // Only this thread (and the threads it starts) enters the namespace.
        if (::unshare(CLONE_NEWNET) != 0)
            GTEST_SKIP() << "cannot make a network namespace";
        const int rc = std::system(
            "ip link set lo up && ip link add qv0 type veth peer name qv1 && ip link set qv0 up && "
            "ip link set qv1 up && ip addr add 10.77.0.241/24 dev qv0 && "
            "for n in 50 60 70; do ip addr add 10.77.0.$n/24 dev qv1 || exit 1; done && "
            "ip route add 236.6.6.1/32 dev qv0 && "
            "sysctl -q -w net.ipv4.conf.all.rp_filter=0 net.ipv4.conf.qv1.rp_filter=0 "
            "net.ipv4.conf.qv1.accept_local=1 net.ipv4.conf.qv0.accept_local=1");
        if (rc != 0)
            GTEST_SKIP() << "cannot set up a veth pair in the namespace";
        WaitUntil(
            [] {
                return std::system("ip -o link show qv0 | grep -q 'state UP' && "
                                   "ip -o link show qv1 | grep -q 'state UP'") == 0;
            },
            5000ms, 50ms);
        TProjectInfo p = Biz.GetProjectInfo();
        p.IP = At(1);
        Biz.SaveProjectInfo(p);

        TTransferSettings s;
        s.BindIP = At(241);
        Pc = std::make_unique<TUDPCmdTransfer>(s);
        ASSERT_TRUE(Pc->Start()) << Pc->LastError().toStdString();
        Sender = std::make_unique<TDMCmdSender>(Pc.get(), &Biz);
        Services = std::make_unique<TDMServicesScope>(TDMServices{&Biz, Sender.get(), Pc.get(), &Params});

        // Controller A answers the group, the broadcast and its address;
        // B only its address, so only the unicast passes find it.
        A = StartController(50, kMacA, true);
        B = StartController(60, kMacB, false);
        ASSERT_TRUE(A && B);
        AddIntercomAt(50);
        AddIntercomAt(60);
    }
    void TearDown() override
    {
        A.reset();
        B.reset();
        Intercoms.clear();
        Devices.clear();
        if (Pc)
            Pc->Stop();
        Services.reset();
        DMDbTest::TearDown();
    }

    // The controller's own unit, which answers the model read.
    void AddIntercomAt(int octet)
    {
        TSimDevice::TConfig cfg;
        cfg.IP = At(octet);
        Devices.push_back(std::make_unique<TSimDevice>(cfg));
        ASSERT_TRUE(Devices.back()->Start());
        Intercoms.push_back(std::make_unique<TSimIntercom>(*Devices.back()));
        Intercoms.back()->AddIPUnit(QStringLiteral("QV-R10"));
    }
    std::unique_ptr<TSimNetController> StartController(int octet, const QString &mac, bool flood)
    {
        TSimNetController::TConfig cfg;
        cfg.IP = At(octet);
        cfg.Gateway = At(1);
        cfg.Mac = mac;
        if (flood) {
            cfg.BroadcastIP = At(255);
            cfg.MulticastGroup = kX470MulticastGroup;
        }
        auto nc = std::make_unique<TSimNetController>(cfg);
        QString error;
        EXPECT_TRUE(nc->Start(&error)) << error.toStdString();
        return nc;
    }

    // A scan window with short pauses, searched to its end.
    void Search(TDM_TopDeviceSearchForm &scan)
    {
        scan.ConfigIP = At(1);
        scan.Timings = {5, 1, 5};
        scan.StartSearch();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !scan.InSearch(); }, 30000));
    }
    struct TListed {
        QString IP, Mac, Mask, Gate, Model;
        int Image;
        bool operator==(const TListed &) const = default;
    };
    std::vector<TListed> Listed(const TDM_TopDeviceSearchForm &scan)
    {
        std::vector<TListed> out;
        for (int i = 0; i < scan.ListView->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *it = scan.ListView->topLevelItem(i);
            out.push_back({it->text(0), it->text(1), it->text(2), it->text(3), it->text(4), scan.ImageOf(i)});
        }
        std::sort(out.begin(), out.end(), [](const TListed &a, const TListed &b) { return a.IP < b.IP; });
        return out;
    }
    static int SearchFrames(const TSimNetController &nc)
    {
        return nc.CountFrames([](const TSimFrame &f) { return f.Bytes.size() == kX470SearchRequestSize; });
    }

    std::unique_ptr<TUDPCmdTransfer> Pc;
    std::unique_ptr<TDMCmdSender> Sender;
    std::unique_ptr<TSimNetController> A, B;

private:
    std::unique_ptr<TDMServicesScope> Services;
};

// Every row's state is cleared first; only the controllers that answer get
// one, so an enabled node without an answer (a PC console never answers the
// search) shows none.
TEST_P(NetScanTest, TheScanFindsTheControllersAndStatesOnlyThem)
{
    TDM_TopDeviceConfigForm nodes;
    nodes.Init();
    for (int octet : {50, 60, 30}) {
        const int r = nodes.RowOf(At(octet));
        nodes.SetEnabled(r, true);
        nodes.SetModel(r, kModelRWIPC);
    }
    nodes.SetEnabled(nodes.RowOf(At(241)), true);
    nodes.UpdateDevStatu(At(40), kMacB, QString(), TDM_TopDeviceConfigForm::kStateError);
    std::vector<TListed> listed;
    int threadsAfter = -1;
    nodes.ExecScan = [&](TDM_TopDeviceSearchForm &scan) {
        Search(scan);
        listed = Listed(scan);
        scan.reject();
        threadsAfter = TIPX470SearchThread::LiveCount();
        return int(QDialog::Rejected);
    };
    nodes.Btn_NetScanCheck->click();
    ASSERT_EQ(BoxTexts(UI), QStringList());
    const QString mask = QStringLiteral("255.255.255.0");
    // A answered the group, the broadcast and its address: listed once.
    EXPECT_EQ(listed, (std::vector<TListed>{{At(50), kMacA, mask, At(1), "QV-R10", 1},
                                            {At(60), kMacB, mask, At(1), "QV-R10", 1}}));
    EXPECT_GE(A->CountFrames([](const TSimFrame &f) { return f.Bytes.size() == kX470SearchRequestSize; }), 3);
    EXPECT_EQ(threadsAfter, 0);
    const auto &rows = nodes.Rows();
    EXPECT_EQ(rows[size_t(nodes.RowOf(At(50)))].State, TDM_TopDeviceConfigForm::kStateOK);
    EXPECT_EQ(rows[size_t(nodes.RowOf(At(50)))].Mac, kMacA);
    EXPECT_EQ(rows[size_t(nodes.RowOf(At(60)))].State, TDM_TopDeviceConfigForm::kStateOK);
    for (int octet : {30, 40, 241})
        EXPECT_EQ(rows[size_t(nodes.RowOf(At(octet)))].State, TDM_TopDeviceConfigForm::kStateNone) << octet;
}

TEST_P(NetScanTest, AnAddressChangeIsConfirmedFromTheOldAddressAndTheControllerAnswersAtTheNew)
{
    TDM_TopDeviceSearchForm scan;
    Search(scan);
    ASSERT_EQ(scan.ListView->topLevelItemCount(), 2);
    QTreeWidgetItem *rowB = scan.FindListItem(At(60), kMacB);
    ASSERT_TRUE(rowB);
    scan.ListView->setCurrentItem(rowB);
    QStringList seen;
    scan.ExecConfig = [&](TDM_X470ConfigForm &form) {
        // .70 answers the echo: refused, the dialog stays for another value.
        form.SpinEdit_IP4->setValue(70);
        form.Btn_OK->click();
        seen = BoxTexts(UI);
        form.SpinEdit_IP4->setValue(61);
        form.Btn_OK->click();
        return form.result();
    };
    UI.Boxes.clear();
    scan.Btn_ConfigClick();
    const bool echo = seen == QStringList{APP_DM_Tip_IPUsedByOther};
    EXPECT_TRUE(echo || seen == QStringList{APP_DM_Tip_X470IPCannotCheck})
        << seen.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(BoxTexts(UI).last(), APP_DM_Tip_X470ConfigSucc);
    EXPECT_EQ(B->NewIP(), At(61));
    EXPECT_EQ(B->NewMask(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(B->NewGateway(), At(1));
    EXPECT_EQ(B->NewMac(), QStringLiteral("02-00-5E-A8-00-3D"));
    EXPECT_EQ(rowB->text(0), At(61));
    EXPECT_EQ(rowB->text(1), QStringLiteral("02-00-5E-A8-00-3D"));

    // The controller restarts at its new address and the next search finds it there.
    ASSERT_EQ(std::system("ip addr add 10.77.0.61/24 dev qv1"), 0);
    B = StartController(61, B->NewMac(), false);
    AddIntercomAt(61);
    Search(scan);
    const auto listed = Listed(scan);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[1].IP, At(61));
    EXPECT_EQ(listed[1].Mac, QStringLiteral("02-00-5E-A8-00-3D"));
}

TEST_P(NetScanTest, NoConfirmationWithinTheAnswerTimeIsAFailureAndTheRowStays)
{
    TDM_TopDeviceSearchForm scan;
    Search(scan);
    QTreeWidgetItem *rowB = scan.FindListItem(At(60), kMacB);
    ASSERT_TRUE(rowB);
    scan.ListView->setCurrentItem(rowB);
    B.reset();  // gone before it could confirm
    scan.Ping = [](const QString &) { return TPingResult::NoAnswer; };
    scan.ExecConfig = [](TDM_X470ConfigForm &form) {
        form.SpinEdit_IP4->setValue(62);
        form.Btn_OK->click();
        return form.result();
    };
    UI.Boxes.clear();
    scan.Btn_ConfigClick();
    EXPECT_EQ(BoxTexts(UI), QStringList{APP_DM_Tip_X470ConfigFail});
    EXPECT_EQ(rowB->text(0), At(60));
    EXPECT_EQ(rowB->text(1), kMacB);
}

TEST_P(NetScanTest, ClosingTheWindowMidSearchEndsAndJoinsItsThread)
{
    auto scan = std::make_unique<TDM_TopDeviceSearchForm>();
    scan->ConfigIP = At(1);
    scan->show();  // its first showing starts the search (normal pauses)
    ASSERT_TRUE(QTest::qWaitFor([&] { return scan->InSearch() && scan->SearchThread()->Pos() > 25; }, 10000));
    EXPECT_FALSE(scan->Btn_Close->isEnabled());
    scan->close();  // the frame's close, not the disabled button
    EXPECT_FALSE(scan->InSearch());
    EXPECT_EQ(scan->SearchThread(), nullptr);
    EXPECT_EQ(TIPX470SearchThread::LiveCount(), 0);
    const int frames = SearchFrames(*B);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(SearchFrames(*B), frames);
}

TEST_P(NetScanTest, AnswersQueuedWhenTheSearchStopsAreKept)
{
    TDM_TopDeviceSearchForm scan;
    scan.ConfigIP = At(1);
    scan.Timings = {1000, 1000, 1000};  // the unicast passes are not reached
    scan.StartSearch();
    // An answer from .70 that the listen timer has not taken yet.
    AddIntercomAt(70);
    TSimNetController::TConfig late;
    late.IP = At(70);
    late.Gateway = At(1);
    late.Mac = QStringLiteral("02-00-5E-10-77-46");
    const ByteString answer = TSimNetController(late).SearchAnswer();
    TFd fd = BindUdp(*ParseIPv4(At(70)), 0);
    ASSERT_TRUE(fd);
    sockaddr_in to = UdpAddress(*ParseIPv4(At(241)), kPortConfig);
    ASSERT_EQ(::sendto(fd.Get(), answer.constData(), size_t(answer.size()), 0,
                       reinterpret_cast<const sockaddr *>(&to), sizeof to),
              answer.size());
    std::this_thread::sleep_for(300ms);  // no event loop runs meanwhile
    scan.StopSearch();
    EXPECT_NE(scan.FindListItem(At(70), late.Mac), nullptr);
    EXPECT_EQ(scan.ListView->currentItem(), scan.ListView->topLevelItem(0));
}

INSTANTIATE_TEST_SUITE_P(Engines, NetScanTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
