// The online state of the device lists: the refresh button of each device
// panel asks the devices and stores what they say in the device table and
// as the entries' images. Part of the lists: it keeps its answers in their
// device records.
#include "wardrunlists.h"

#include "wardrunmainform.h"

#include "appmessage.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "myapplication.h"
#include "mycaptionpanel.h"
#include "mylist.h"

#include <QApplication>
#include <QLabel>
#include <QToolButton>

namespace {

constexpr int kIMBatch = 10;

// The hourglass and the panel's "Search..." label while a refresh runs,
// taken back however it ends.
class TRefreshBusy {
public:
    explicit TRefreshBusy(QLabel *label) : FLabel(label)
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        if (FLabel) {
            FLabel->show();
            FLabel->raise();
            FLabel->repaint();  // the queries below block the GUI thread
        }
    }
    ~TRefreshBusy()
    {
        if (FLabel)
            FLabel->hide();
        QApplication::restoreOverrideCursor();
    }
    TRefreshBusy(const TRefreshBusy &) = delete;
    TRefreshBusy &operator=(const TRefreshBusy &) = delete;

private:
    QLabel *FLabel;
};

TMonitorDevItem *DevOf(TMyListItem *entry)
{
    return entry->Ref<TMonitorDevItem>();
}

void SetState(TMyListItem *entry, int state, TDM_BizObject &dm)
{
    TDeviceItem &dev = *DevOf(entry)->FDevItem;
    dev.FOnline = state;
    entry->SetImageIndex(state);
    if (!dev.FDeviceID.isEmpty())
        dm.SetDeviceOnline(dev.FDeviceID, state);
}

// One question for the entries of one IP: "1" at an entry's place is
// online, anything else offline; no answer at all leaves the whole group
// at "the IP answers, the devices do not".
void RefreshGroup(TDMCmdSender &sender, TDM_BizObject &dm, const QString &ip,
                  const QList<TMyListItem *> &group)
{
    ByteString addrs;
    for (TMyListItem *entry : group)
        addrs += DevOf(entry)->FDevItem->GetUnifyAddr2();
    const QString answer = sender.GetDevOnLine(ip, addrs);
    for (int i = 0; i < group.size(); ++i) {
        const int state = answer.isEmpty()                         ? DM_NetworkOnline
                          : i < answer.size() && answer[i] == u'1' ? DM_Online
                                                                   : DM_Offline;
        SetState(group[i], state, dm);
    }
}

}  // namespace

void TWardrunLists::RefreshOnlineState(TMyList *list)
{
    if (!list || list->Count() == 0 || !TMyApplication::Instance())
        return;
    const int panel = list == FWindow.MonitorGLList       ? 0
                      : list == FWindow.MonitorDSList     ? 1
                      : list == FWindow.MonitorIMList     ? 2
                      : list == FWindow.MonitorCameraList ? 3
                                                          : -1;
    if (panel < 0)
        return;
    QList<TMyListItem *> entries;
    for (int i = 0; i < list->Count(); ++i)
        if (DevOf(list->Item(i)))
            entries << list->Item(i);
    if (entries.isEmpty())
        return;  // the indoor monitors' IP is taken from the first entry
    TRefreshBusy busy(FWindow.SearchLabels.value(panel));
    TDM_BizObject dm(&MyApp().MainDB);
    TDMCmdSender sender(nullptr, &dm);
    try {
        if (panel == 0 || panel == 3) {
            // Each device on its own (its IP unit first where it has one).
            for (TMyListItem *entry : entries) {
                const int state = sender.GetDevOnline2(*DevOf(entry)->FDevItem, false);
                DevOf(entry)->FDevItem->FOnline = state;
                entry->SetImageIndex(state);
            }
        } else if (panel == 1) {
            // The door stations of one IP are asked together, IPs in the
            // order they first appear.
            QStringList ips;
            for (TMyListItem *entry : entries)
                if (!ips.contains(DevOf(entry)->FDevItem->FIP))
                    ips << DevOf(entry)->FDevItem->FIP;
            for (const QString &ip : ips) {
                QList<TMyListItem *> group;
                for (TMyListItem *entry : entries)
                    if (DevOf(entry)->FDevItem->FIP == ip)
                        group << entry;
                if (sender.GetIPOnline(ip))
                    RefreshGroup(sender, dm, ip, group);
                else
                    for (TMyListItem *entry : group)
                        SetState(entry, DM_Offline, dm);
            }
        } else {
            // One building's indoor monitors share its IP; asked ten at a time.
            const QString ip = DevOf(entries.first())->FDevItem->FIP;
            if (sender.GetIPOnline(ip)) {
                for (int first = 0; first < entries.size(); first += kIMBatch)
                    RefreshGroup(sender, dm, ip, entries.mid(first, kIMBatch));
            } else {
                for (TMyListItem *entry : entries)
                    SetState(entry, DM_Offline, dm);
            }
        }
    } catch (const std::exception &e) {
        // A database error storing a state: the states asked so far stay
        // shown, the guard sees the error box.
        qCWarning(lcWardrun) << "online refresh failed:" << e.what();
        ShowError(QString::fromUtf8(e.what()));
    }
}
