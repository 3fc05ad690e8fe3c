/*
 * Runs an endurance test on door stations and cameras: Start switches up to 12 of them to aging
 * and opens each in a monitor tile, then a timer alternates between watching and pausing until
 * Stop. The waits between devices let other code run, so Stop can come in the middle of Start or
 * RestartMonitors; both check FRunning after each wait. FInStep keeps the timer out while tiles
 * are being opened. FList owns copies of the devices switched on, which Stop needs to switch them
 * off again.
 */
#include "wardrunagingtest.h"

#include "guardedslot.h"
#include "wardrunlists.h"
#include "wardrunmainform.h"

#include "wardrunlog.h"
#include "deviceitem.h"
#include "mylist.h"
#include "utils.h"
#include "wardruncmdsender.h"
#include "wardrunmonitorframe.h"
#include "wardrunsettings.h"

#include <QTimer>
#include <QToolButton>

namespace {

// The devices take the aging switch at their IP unit's address.
const ByteString kAgingAddr("\xC0\xC0", 2);
// Matches the grid of 12 tiles that Start selects.
constexpr int kAgingMaxDevices = 12;

}  // namespace

// Keeps a reference to the window, which must outlive this object. The timer is only prepared
// here; Start runs it once the devices are open.
TWardrunAgingTest::TWardrunAgingTest(TWardrunMainForm &window) : FWindow(window)
{
    FTimer.setInterval(1000);
    Connect(&FTimer, &QTimer::timeout, &FTimer, [this] { TimerTick(); });
}

TWardrunAgingTest::~TWardrunAgingTest() = default;

void TWardrunAgingTest::ToggleClick()
{
    if (FWindow.Btn_AgingTest->isChecked())
        Start();
    else
        Stop();
}

void TWardrunAgingTest::Start()
{
    if (FRunning || FWindow.Closing() || FWindow.MonitorPane()->Tiles().isEmpty())
        return;
    FWindow.CloseAllMonitors();
    WardrunSettings().EnableMaxChannel = true;  // in memory only
    FWindow.MonitorPane()->EnableMaxButtons(true);
    FWindow.RecordPane()->EnableMaxButtons(true);
    FWindow.MonitorPane()->PressButtons({TTileAspect::a16x9, 12});
    FWindow.MonitorPane()->Layout();
    FList.clear();
    FRunning = true;
    FPause = false;
    FInStep = true;
    // Copies first: the waits below let the lists reload under us.
    std::vector<std::unique_ptr<TDeviceItem>> candidates;
    for (TMyList *list : {FWindow.MonitorDSList, FWindow.MonitorCameraList})
        for (int i = 0; i < list->Count(); ++i)
            if (auto *m = list->Item(i)->Ref<TMonitorDevItem>())
                candidates.push_back(m->FDevItem->Clone());
    TWardrunCmdSender &sender = WardrunCmdSender();
    for (std::unique_ptr<TDeviceItem> &dev : candidates) {
        // Only devices that were switched on count, so with 15 candidates, two busy and one
        // refusing, the remaining 12 all take part.
        if (int(FList.size()) >= kAgingMaxDevices)
            break;
        if (FWindow.IsBusyIP(dev->FIP))
            continue;
        // The tile is found before the command is sent, so no device is switched to aging without
        // a place to show it.
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(FWindow.MonitorPane()->FirstFree());
        if (!tile)
            break;
        if (!sender.StartAging(dev->FIP, kAgingAddr)) {
            qCInfo(lcWardrun) << "aging refused by" << dev->FIP << "- left out of the test";
            continue;
        }
        tile->StartMon(*dev);
        FWindow.UpdateMonitorButton();
        // Stored before the wait, so that a Stop during it also switches this device off. The tile
        // is started earlier because dev is empty after the move.
        FList.push_back(std::move(dev));
        WardrunWait(StartWaitMs);
        // The toggle or the console's close may have ended the test meanwhile.
        if (!FRunning) {
            FInStep = false;
            return;
        }
    }
    FInStep = false;
    // The first run is timed from the last device's start, not from the click.
    FLastTick = GetTickCount32();
    FPause = false;
    FTimer.start();
}

// Only reopens the watches; the devices were not switched out of aging for the pause. False means
// that Stop came during a wait and has cleared FList, so the loop must leave without touching it
// again. Running out of free tiles still answers true.
bool TWardrunAgingTest::RestartMonitors()
{
    for (const std::unique_ptr<TDeviceItem> &dev : FList) {
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(FWindow.MonitorPane()->FirstFree());
        if (!tile)
            break;
        tile->StartMon(*dev);
        FWindow.UpdateMonitorButton();
        WardrunWait(StartWaitMs);
        if (!FRunning)
            return false;
    }
    return true;
}

void TWardrunAgingTest::TimerTick()
{
    // The restart waits between devices; the timer keeps ticking meanwhile.
    if (!FRunning || FInStep)
        return;
    const uint32_t since = GetTickDiff(FLastTick);
    // Checked once a second and strictly greater: if RunMs were 5000, a tick at exactly 5000 would
    // pass and the next one would close the watches.
    if (!FPause && since > uint32_t(RunMs)) {
        FWindow.CloseAllMonitors();
        FPause = true;
        FLastTick = GetTickCount32();
    } else if (FPause && since > uint32_t(PauseMs)) {
        FInStep = true;
        const bool running = RestartMonitors();
        FInStep = false;
        if (!running)
            return;
        FPause = false;
        // Taken after the restart, so the time spent opening tiles does not shorten the run.
        FLastTick = GetTickCount32();
    }
}

// Clears FRunning first, which makes an interrupted Start or RestartMonitors give up after its
// wait. Each device is then told to leave aging, and one that does not confirm is logged without
// holding up the rest. The list is cleared only after that, as it holds their addresses.
void TWardrunAgingTest::Stop()
{
    if (!FRunning)
        return;
    FRunning = false;
    FPause = false;
    FWindow.Btn_AgingTest->setChecked(false);
    FTimer.stop();
    FWindow.CloseAllMonitors();
    TWardrunCmdSender &sender = WardrunCmdSender();
    for (const std::unique_ptr<TDeviceItem> &dev : FList)
        if (!sender.StopAging(dev->FIP, kAgingAddr))
            qCWarning(lcWardrun) << "aging-off not confirmed by" << dev->FIP;
    FList.clear();
    if (FWindow.MonitorPane()->Tiles().isEmpty())
        return;
    FWindow.MonitorPane()->PressButtons({TTileAspect::a4x3, 9});
    FWindow.MonitorPane()->Layout();
}
