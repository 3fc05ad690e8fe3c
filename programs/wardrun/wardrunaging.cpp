// The aging test of door stations and cameras: every door station, then
// every camera of the lists is switched to aging and watched in a tile of
// the 16:9 grid of 12; the watches run for a while, pause, and start
// again until the hidden toggle is released or the console closes.
#include "guardedslot.h"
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
constexpr int kAgingMaxDevices = 12;

}  // namespace

void TWardrunMainForm::BuildAgingTest()
{
    // Kept hidden by the window's design: a service tool, not a guard's.
    Btn_AgingTest = new QToolButton(FPages[0].Controls);
    Btn_AgingTest->setObjectName(QStringLiteral("Btn_AgingTest"));
    Btn_AgingTest->setCheckable(true);
    Btn_AgingTest->setFocusPolicy(Qt::NoFocus);
    Btn_AgingTest->setToolTip(QStringLiteral("Aging"));
    Btn_AgingTest->setText(QStringLiteral("A"));
    Btn_AgingTest->hide();
    Connect(Btn_AgingTest, &QToolButton::clicked, this, &TWardrunMainForm::Btn_AgingTestClick);
    AgingTimer = new QTimer(this);
    AgingTimer->setInterval(1000);
    Connect(AgingTimer, &QTimer::timeout, this, &TWardrunMainForm::AgingTimerTimer);
}

void TWardrunMainForm::Btn_AgingTestClick()
{
    if (Btn_AgingTest->isChecked())
        StartAgingTest();
    else
        StopAgingTest();
}

void TWardrunMainForm::CloseAllMonitors()
{
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles())
        if (auto *tile = qobject_cast<TWardrunMonitorFrame *>(t); tile && !tile->Idle())
            tile->CloseMon(false);
    UpdateMonitorButton();
}

void TWardrunMainForm::StartAgingTest()
{
    if (FAgingRunning || FCloseing || FMonitorPane->Tiles().isEmpty())
        return;
    CloseAllMonitors();
    WardrunSettings().EnableMaxChannel = true;  // in memory only
    FMonitorPane->EnableMaxButtons(true);
    FRecordPane->EnableMaxButtons(true);
    FMonitorPane->PressButtons({TTileAspect::a16x9, 12});
    FMonitorPane->Layout();
    FAgingList.clear();
    FAgingRunning = true;
    FAgingPause = false;
    FAgingInStep = true;
    // Copies first: the waits below let the lists reload under us.
    std::vector<std::unique_ptr<TDeviceItem>> candidates;
    for (TMyList *list : {MonitorDSList, MonitorCameraList})
        for (int i = 0; i < list->Count(); ++i)
            if (auto *m = list->Item(i)->Ref<TMonitorDevItem>())
                candidates.push_back(m->FDevItem->Clone());
    TWardrunCmdSender &sender = WardrunCmdSender();
    for (std::unique_ptr<TDeviceItem> &dev : candidates) {
        if (int(FAgingList.size()) >= kAgingMaxDevices)
            break;
        if (IsBusyIP(dev->FIP))
            continue;
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(FMonitorPane->FirstFree());
        if (!tile)
            break;
        if (!sender.StartAging(dev->FIP, kAgingAddr)) {
            qCInfo(lcWardrun) << "aging refused by" << dev->FIP << "- left out of the test";
            continue;
        }
        tile->StartMon(*dev);
        UpdateMonitorButton();
        FAgingList.push_back(std::move(dev));
        WardrunWait(AgingStartWaitMs);
        // The toggle or the console's close may have ended the test meanwhile.
        if (!FAgingRunning) {
            FAgingInStep = false;
            return;
        }
    }
    FAgingInStep = false;
    FLastAgingTick = GetTickCount32();
    FAgingPause = false;
    AgingTimer->start();
}

bool TWardrunMainForm::RestartAgingMonitors()
{
    for (const std::unique_ptr<TDeviceItem> &dev : FAgingList) {
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(FMonitorPane->FirstFree());
        if (!tile)
            break;
        tile->StartMon(*dev);
        UpdateMonitorButton();
        WardrunWait(AgingStartWaitMs);
        if (!FAgingRunning)
            return false;
    }
    return true;
}

void TWardrunMainForm::AgingTimerTimer()
{
    // The restart waits between devices; the timer keeps ticking meanwhile.
    if (!FAgingRunning || FAgingInStep)
        return;
    const uint32_t since = GetTickDiff(FLastAgingTick);
    if (!FAgingPause && since > uint32_t(AgingRunMs)) {
        CloseAllMonitors();
        FAgingPause = true;
        FLastAgingTick = GetTickCount32();
    } else if (FAgingPause && since > uint32_t(AgingPauseMs)) {
        FAgingInStep = true;
        const bool running = RestartAgingMonitors();
        FAgingInStep = false;
        if (!running)
            return;
        FAgingPause = false;
        FLastAgingTick = GetTickCount32();
    }
}

void TWardrunMainForm::StopAgingTest()
{
    if (!FAgingRunning)
        return;
    FAgingRunning = false;
    FAgingPause = false;
    Btn_AgingTest->setChecked(false);
    AgingTimer->stop();
    CloseAllMonitors();
    TWardrunCmdSender &sender = WardrunCmdSender();
    for (const std::unique_ptr<TDeviceItem> &dev : FAgingList)
        if (!sender.StopAging(dev->FIP, kAgingAddr))
            qCWarning(lcWardrun) << "aging-off not confirmed by" << dev->FIP;
    FAgingList.clear();
    if (FMonitorPane->Tiles().isEmpty())
        return;
    FMonitorPane->PressButtons({TTileAspect::a4x3, 9});
    FMonitorPane->Layout();
}
