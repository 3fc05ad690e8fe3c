/*
 * Fills and updates the console's device, call, alarm, event, record and snapshot lists. Each row
 * object owns its record and is bound to a list widget of the main window by AttachLists, which
 * has to run before rows are added. Rows arrive in two ways: bulk loads from the database through
 * FillDeviceList and LoadInto, and single new entries put on top by the Add methods after a check
 * against the pressed filter button. Finished calls, recordings and snapshots are handed on for
 * storing first and shown second. The snapshot gallery points at the records that the snapshot
 * list owns, so entries leave the gallery before they leave the list.
 */
#include "wardrunlists.h"

#include "wardruneventpump.h"
#include "wardrunmainform.h"

#include "appmessage.h"
#include "console_strings.h"
#include "wardrunlog.h"
#include "deviceitem.h"
#include "dmbiz.h"
#include "formatsettings.h"
#include "myapplication.h"
#include "mycaptionpanel.h"
#include "myimagelist.h"
#include "myimagepanel.h"
#include "mylist.h"
#include "sysipconfig.h"
#include "utils.h"
#include "wardrunbiz.h"
#include "wardruncallmanager.h"
#include "wardruncmdsender.h"
#include "wardruninputkbform.h"
#include "wardrunpopups.h"
#include "wardrunprojectdevices.h"
#include "wardrunrecordfilterform.h"
#include "wardrunsettings.h"
#include "wardrunmonitorframe.h"
#include "wardrunrecordplayframe.h"
#include "wardruntalkform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <tuple>

namespace {

// These limits are applied when a new entry is inserted; LoadInto itself does not cut a loaded
// list to them.
constexpr int kCallAlarmEventLimit = 500;
constexpr int kRecordLimit = 1000;
const QString kCRLF = QStringLiteral("\r\n");

// Colours as the lists store them: red in the low byte.
QColor ListColor(uint32_t v)
{
    // For example 0xDD gives (221, 0, 0), a red, 0xC600 gives (0, 198, 0), a green, and 0x80FF
    // gives (255, 128, 0), an orange.
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

// Image 1 stands for video and also takes any media type that is neither "Audio" nor "AV".
int RecordImage(const QString &mediaType)
{
    return mediaType == QLatin1String("Audio") ? 0 : mediaType == QLatin1String("AV") ? 2 : 1;
}

TDM_BizObject DeviceBiz()
{
    return TDM_BizObject(&MyApp().MainDB);
}

}  // namespace

std::unique_ptr<TDeviceItem> DeviceOrTemp(const QString &ip, const ByteString &addr)
{
    return DeviceOrTemp(&MyApp().MainDB, ip, addr);
}

TMonitorDevItem::TMonitorDevItem(std::unique_ptr<TDeviceItem> dev) : FDevItem(std::move(dev)) {}
TMonitorDevItem::~TMonitorDevItem() = default;

// Puts a new record on top, scrolls to it and selects it, then trims the list to the limit. The
// record moves into the rows here, so callers work out title and text beforehand. An invalid
// colour leaves the entry's own font colour alone, and the title is set only when the list makes
// multi-line entries.
template <class T>
void TWardrunLists::InsertOwned(TMyListRecords<T> &rows, std::unique_ptr<T> obj, const QString &title,
                                const QString &text, int image, const QColor &color, int limit)
{
    TMyList *list = rows.List();
    TMyListItem *entry = rows.AddFirst(text, std::move(obj));
    if (auto *m = dynamic_cast<TMyListMultiLineItem *>(entry))
        m->SetTitle(title);
    entry->SetImageIndex(image);
    if (color.isValid())
        entry->SetFontColor(color);
    list->SetFirstVisibleItem(entry);
    list->SetSelected(entry);
    rows.Trim(limit);
}

TWardrunLists::TWardrunLists(TWardrunMainForm &window, TWardrunEventPump &pump) : FWindow(window), FPump(pump)
{}

TWardrunLists::~TWardrunLists() = default;

// InsertOwned, LoadInto and FillDeviceList get their widget back from the rows, so this binding
// has to come before any of them runs.
void TWardrunLists::AttachLists()
{
    FGLRows.SetList(FWindow.MonitorGLList);
    FDSRows.SetList(FWindow.MonitorDSList);
    FIMRows.SetList(FWindow.MonitorIMList);
    FCameraRows.SetList(FWindow.MonitorCameraList);
    FCallRows.SetList(FWindow.MonitorCallList);
    FAlarmRows.SetList(FWindow.MonitorAlarmList);
    FEventRows.SetList(FWindow.MonitorEventList);
    FRecordRows.SetList(FWindow.MyList_Record);
    FCapRows.SetList(FWindow.MyList_Cap);
}

// Counter, flag and label are reset together; the next alarm with a tip makes AddAlarm count from
// 1 again.
void TWardrunLists::ClearAlarmCount()
{
    FTipAlarm = false;
    FAlarmCount = 0;
    FWindow.Label_UnviewAlarmCount->hide();
}

void TWardrunLists::ClearMissIncomingCount()
{
    FTipMissIncoming = false;
    FMissIncomingCount = 0;
    FWindow.Label_MissIncommingCount->hide();
}

// The snapshots go through ClearCaps and not a plain Clear, because the gallery still holds
// references to their records.
void TWardrunLists::Free()
{
    for (TMyListRecords<TMonitorDevItem> *rows : {&FGLRows, &FDSRows, &FIMRows, &FCameraRows})
        rows->Clear();
    FCallRows.Clear();
    FAlarmRows.Clear();
    FEventRows.Clear();
    FRecordRows.Clear();
    ClearCaps();
}

// ---- inserting

namespace {

// An event entry's title (IP "-" address, or the IP alone) and text.
QString EventTitle(const TEventItem &e)
{
    return e.FDevAddr.isEmpty() ? e.FIP : e.FIP + QLatin1Char('-') + e.DispAddr();
}

QString EventText(const TEventItem &e)
{
    return e.FEventDesc + kCRLF + DateTimeToStr(e.FEventTime);
}

int EventImage(const TEventItem &e)
{
    return e.FIsError ? 0 : -1;
}

}  // namespace

void TWardrunLists::AddEvent(std::unique_ptr<TEventItem> event)
{
    // An event that comes before the event list exists is dropped, not kept for later.
    if (!event || !FWindow.MonitorEventList)
        return;
    // Title, text and image are read while the event is still held here; the call below gives it
    // away.
    const QString title = EventTitle(*event), text = EventText(*event);
    const int image = EventImage(*event);
    InsertOwned(FEventRows, std::move(event), title, text, image, QColor(), kCallAlarmEventLimit);
}

// Adds a finished call if the pressed filter button lets it through: button 1 passes outgoing
// calls, 2 answered incoming ones, 3 missed incoming ones. A call filtered out is destroyed here,
// which loses nothing stored, since StoreCall works on its own copy. An unanswered outgoing call
// counts as outgoing, not as missed, because missed requires the incoming direction.
void TWardrunLists::AddCallList(std::unique_ptr<TCallListItem> item)
{
    const bool outgoing = item->FCallDir == cdCall;
    const bool missed = !outgoing && item->FMissed;
    if ((FWindow.CallListButtons[1]->isChecked() && !outgoing) ||
        (FWindow.CallListButtons[2]->isChecked() && (outgoing || missed)) ||
        (FWindow.CallListButtons[3]->isChecked() && !missed))
        return;
    const QString title = outgoing ? APP_Wardrun_Label_Call : APP_Wardrun_Label_InComing;
    const QString text =
        item->FDispName + kCRLF + DateTimeToStr(item->FCallTime) + kCRLF + item->TimeLenStr();
    InsertOwned(FCallRows, std::move(item), title, text,
                outgoing ? 0
                : missed ? 2
                         : 1,
                QColor(), kCallAlarmEventLimit);
}

// Shared by new and loaded alarms, so both look alike. There are three looks: an event has image 1
// in green, a viewed alarm image 0 in orange, an unviewed alarm image 2 in red. The device name is
// looked up for each entry by IP and address.
void TWardrunLists::AlarmEntryText(TMyListItem &entry, const TAlarmItem &a)
{
    if (auto *m = dynamic_cast<TMyListMultiLineItem *>(&entry))
        m->SetTitle(a.FIsAlarm ? APP_Wardrun_Label_Alarm : APP_Wardrun_Label_Event);
    // Device names and descriptions are drawn as plain text by the list.
    const QString name = DeviceOrTemp(a.FIP, a.UnifyAddr())->GetDeviceIPName();
    entry.SetText(name + kCRLF + a.FAlarmDesc + kCRLF + DateTimeToStr(a.FAlarmTime));
    entry.SetImageIndex(!a.FIsAlarm ? 1 : a.FViewed ? 0 : 2);
    entry.SetFontColor(ListColor(!a.FIsAlarm ? 0xC600 : a.FViewed ? 0x80FF : 0xDD));
}

void TWardrunLists::AddAlarm(std::unique_ptr<TAlarmItem> item)
{
    // The count goes up before the filter is checked, so an alarm hidden by the pressed button is
    // still announced in the header.
    if (item->FTip) {
        ++FAlarmCount;
        FWindow.Label_UnviewAlarmCount->setText(APP_Wardrun_Hint_Alarm_Missed + QLatin1Char(':') +
                                                QString::number(FAlarmCount));
        // The label's text has just changed in length, so the header labels are laid out anew.
        FWindow.LayoutHeaderLabels();
        FTipAlarm = true;
    }
    // Button 3 shows only alarms not yet viewed; an event does not pass it, whatever its viewed
    // flag says.
    const bool unviewedAlarm = item->FIsAlarm && !item->FViewed;
    if ((FWindow.AlarmListButtons[1]->isChecked() && !item->FIsAlarm) ||
        (FWindow.AlarmListButtons[2]->isChecked() && item->FIsAlarm) ||
        (FWindow.AlarmListButtons[3]->isChecked() && !unviewedAlarm))
        return;
    // The record moves into the rows before the entry exists, while AlarmEntryText needs both
    // entry and record, hence the copy.
    const TAlarmItem copy = *item;
    TMyListItem *entry = FAlarmRows.AddFirst(QString(), std::move(item));
    AlarmEntryText(*entry, copy);
    FWindow.MonitorAlarmList->SetFirstVisibleItem(entry);
    FWindow.MonitorAlarmList->SetSelected(entry);
    FAlarmRows.Trim(kCallAlarmEventLimit);
}

void TWardrunLists::AddRecord(std::unique_ptr<TRecordItem> item)
{
    // The reference points into the record and not into the unique_ptr, so it stays good while the
    // pointer is moved in the InsertOwned call below.
    const QString &t = item->FMediaType;
    if ((FWindow.RecordListButtons[1]->isChecked() && t != QLatin1String("Audio")) ||
        (FWindow.RecordListButtons[2]->isChecked() && t != QLatin1String("Video")) ||
        (FWindow.RecordListButtons[3]->isChecked() && t != QLatin1String("AV")))
        return;
    const QString title = item->FDispAddr;
    const QString text = DateTimeToStr(item->FRecordTime) + kCRLF + item->TimeLen();
    InsertOwned(FRecordRows, std::move(item), title, text, RecordImage(t), QColor(), kRecordLimit);
}

// InsertOwned gets a limit one higher than the real one, so that it does not free a record the
// gallery still uses. With 1000 snapshots present, the new one makes 1001, InsertOwned leaves them
// all, and TrimCaps then takes the oldest out of the gallery and the list, in that order.
void TWardrunLists::AddCap(std::unique_ptr<TRecordItem> item)
{
    const QString title = item->FDispAddr;
    const QString text = DateTimeToStr(item->FRecordTime);
    // The gallery still shows the oldest records: they leave it with the list.
    InsertOwned(FCapRows, std::move(item), title, text, -1, QColor(), kRecordLimit + 1);
    TrimCaps();
}

// ---- storing for the call windows and tiles

namespace {

// Describes an answered call by default, under a new record key; RecordMissCall changes the times
// and the two flags afterwards. The device address is kept as hex text here, unlike the raw bytes
// in FileRecord.
std::unique_ptr<TCallListItem> CallRecord(const TWardrunCallItem &item)
{
    auto c = std::make_unique<TCallListItem>();
    c->FIP = item.IP();
    c->FDevAddr = QString::fromLatin1(DevAddrToHex(item.DevAddr()));
    c->FCallID = QString::fromLatin1(GetNextRecordKey());
    c->FCallTime = item.CallTime();
    c->FStartTime = item.StartTime();
    c->FEndTime = item.EndTime();
    c->FCallDir = item.Direction() == acdCallIn ? cdInComing : cdCall;
    c->FMissed = false;
    c->FProcessed = true;
    c->FDispName = item.DispName();
    c->FComputerName = GetComputerNameStr();
    return c;
}

}  // namespace

void TWardrunLists::StoreCall(std::unique_ptr<TCallListItem> c)
{
    // The call has ended on the devices already; its row follows, to the
    // database or, while that cannot take it, to the event journal. No box
    // holds a call's end.
    auto stored = std::make_shared<TCallListItem>(*c);
    // The task shares ownership of its own copy, so the store can run after the list entry has
    // been filtered out, trimmed or cleared. The journal entry is made from the same copy and so
    // carries the same call ID.
    FPump.StoreThenAnswer([stored](TMyADOConnection &db) { TWardrun_BizObject(&db).SaveCallList(*stored); },
                          {}, {}, WardrunJournalEntry(*stored),
                          QStringLiteral("call %1").arg(stored->FCallID));
    AddCallList(std::move(c));
}

void TWardrunLists::RecordCall(TWardrunCallItem &item)
{
    StoreCall(CallRecord(item));
}

void TWardrunLists::RecordMissCall(TWardrunCallItem &item)
{
    // Only incoming calls raise the missed counter; an outgoing call nobody answered is stored as
    // missed but not announced.
    if (item.Direction() == acdCallIn) {
        ++FMissIncomingCount;
        FWindow.Label_MissIncommingCount->setText(APP_Wardrun_Hint_CallList_Miss + QLatin1Char(':') +
                                                  QString::number(FMissIncomingCount));
        FWindow.LayoutHeaderLabels();
        FTipMissIncoming = true;
    }
    std::unique_ptr<TCallListItem> c = CallRecord(item);
    // A missed call has no talk time: the item's start time becomes the call time, and the
    // record's start time is left empty.
    c->FCallTime = item.StartTime();
    c->FStartTime = QDateTime();
    c->FMissed = true;
    c->FProcessed = false;
    StoreCall(std::move(c));
}

namespace {

// Builds the record of a finished media file, saves it to the database and returns it for the
// list. The save comes first, so the record is written even when AddRecord then filters it out.
std::unique_ptr<TRecordItem> FileRecord(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                                        const QDateTime &startTime, const QString &fileName,
                                        const QString &mediaType)
{
    auto r = std::make_unique<TRecordItem>();
    r->FRecordID = QString::fromLatin1(GetNextRecordKey());
    r->FRecordTime = startTime;
    r->FIP = ip;
    r->FDevAddr = devAddr;
    r->FDispAddr = dispAddr;
    r->FMediaType = mediaType;
    r->FFileName = fileName;
    r->FComputerName = GetComputerNameStr();
    // The end time is the moment of this call, so a recording has to be saved as soon as it stops
    // for its length to be right.
    r->FEndTime = QDateTime::currentDateTime();
    Wardrun_BizObject().SaveRecord(*r);
    return r;
}

}  // namespace

void TWardrunLists::SaveRecord(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                               const QDateTime &startTime, const QString &fileName, const QString &mediaType)
{
    AddRecord(FileRecord(ip, devAddr, dispAddr, startTime, fileName, mediaType));
}

void TWardrunLists::SaveCap(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                            const QDateTime &startTime, const QString &fileName, const QString &mediaType)
{
    AddCap(FileRecord(ip, devAddr, dispAddr, startTime, fileName, mediaType));
}

// Returns a callback for the windows that record or take snapshots. It holds a plain pointer to
// this object, so it must not be called after the lists are gone. The callback and the Save
// methods take their arguments in different orders, and several of them are strings the compiler
// cannot tell apart.
TWardrunMediaSaver TWardrunLists::MediaSaver(bool snapshot)
{
    return [this, snapshot](const QString &ip, const ByteString &addr, const QString &mediaType,
                            const QString &fileName, const QDateTime &time, const QString &dispName) {
        if (snapshot)
            SaveCap(ip, addr, dispName, time, fileName, mediaType);
        else
            SaveRecord(ip, addr, dispName, time, fileName, mediaType);
    };
}

// ---- loading

namespace {

// The instance is tested first, so the database is asked only when an application object exists.
// When this is false the device loaders return early and the lists keep their present entries.
bool DeviceTableOpen()
{
    return TMyApplication::Instance() && MyApp().MainDB.Connected();
}

// A device list entry's text: the IP name or the device name, by "Show IP".
QString DeviceEntryText(const TDeviceItem &d)
{
    return WardrunSettings().OSD_ShowIP ? d.GetDeviceIPName() : d.FDeviceName;
}

}  // namespace

// Replaces a device list's rows, taking the devices over one by one from the front. Both the
// single loaders and LoadDeviceLists end here, so the call and monitor icons are restored the same
// way for each.
void TWardrunLists::FillDeviceList(TMyListRecords<TMonitorDevItem> &rows, TDeviceNameList devices)
{
    TMyList *list = rows.List();
    const bool doorStations = list == FWindow.MonitorDSList, camera = list == FWindow.MonitorCameraList;
    const TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    rows.Clear();
    list->BeginUpdate();
    while (!devices.IsEmpty()) {
        std::unique_ptr<TDeviceItem> d = devices.Take(0);
        // The console's own row is not listed among the guard stations; its name goes to the
        // project label instead, together with the project name.
        if (list == FWindow.MonitorGLList && d->FIP == SysIP()) {
            FWindow.SetProjectLabel(DeviceBiz().GetProjectInfo().ProjectName + QStringLiteral("  ") +
                                    d->GetDeviceIPName());
            continue;
        }
        // A reload keeps the icons of a running call or watch, so that a
        // click on them ends it rather than starting another.
        const ByteString addr = d->GetUnifyAddr2();
        const int monIcon = FWindow.MonitorTileOf(d->FIP, addr) ? icMonOn : icMonOff;
        // Only a call, not a monitor session, sets the busy icon, and both IP and address must
        // match, since several devices can share one IP.
        const bool inCall = main->State() != acsNone && main->ItemType() == actCall && main->IP() == d->FIP &&
                            main->DevAddr() == addr;
        const QString text = DeviceEntryText(*d);
        // The online state is read before the device is moved into its row in the next statement.
        const int online = d->FOnline;
        TMyListItem *entry = rows.Add(text, std::make_unique<TMonitorDevItem>(std::move(d)));
        entry->SetImageIndex(online);
        // A camera has no call icon, so its first state icon shows monitoring. A door station
        // shows the call in the first and monitoring in the second; the other lists use the call
        // icon only.
        entry->SetStateImageIndex(camera ? monIcon : inCall ? icCallBusy : icCallIdle);
        if (doorStations)
            entry->SetStateImageIndex2(monIcon);
    }
    list->EndUpdate();
    if (list->Count() > 0)
        list->SetItemIndex(0);
}

void TWardrunLists::LoadGLList()
{
    if (DeviceTableOpen())
        FillDeviceList(FGLRows, DeviceBiz().LoadGLandPC());
}

void TWardrunLists::LoadDSList()
{
    if (DeviceTableOpen())
        FillDeviceList(FDSRows, DeviceBiz().LoadAllDSs(FWindow.Edit_DSSearch->text()));
}

void TWardrunLists::LoadIMList()
{
    if (!DeviceTableOpen())
        return;
    // Indoor monitors are listed for one building at a time, by the IP stored with the combo box
    // entry; with no building chosen the list is emptied.
    if (FWindow.CB_BuildingList->currentIndex() >= 0)
        FillDeviceList(FIMRows, DeviceBiz().LoadIMs(FWindow.CB_BuildingList->currentData().toString(),
                                                    FWindow.Edit_IMSearch->text()));
    else
        FIMRows.Clear();
}

void TWardrunLists::LoadCameraList()
{
    if (DeviceTableOpen())
        FillDeviceList(FCameraRows, DeviceBiz().LoadCamera());
}

// Applies a changed "Show IP" setting from the devices the rows already hold, without a database
// read and without touching the icons.
void TWardrunLists::RelabelDeviceLists()
{
    for (TMyList *list :
         {FWindow.MonitorGLList, FWindow.MonitorDSList, FWindow.MonitorIMList, FWindow.MonitorCameraList}) {
        list->BeginUpdate();
        for (int i = 0; i < list->Count(); ++i)
            if (const auto *m = list->Item(i)->Ref<const TMonitorDevItem>(); m && m->FDevItem)
                list->Item(i)->SetText(DeviceEntryText(*m->FDevItem));
        list->EndUpdate();
    }
}

namespace {

// The console's one read of the device rows, and the rows of each device
// list out of it as the list's own loader gives them.
class TDeviceRead {
public:
    // Takes over the devices and indexes them by ID for the parent lookups. The index holds plain
    // pointers into FRead, so it is valid only until TakeEnabled.
    explicit TDeviceRead(TDeviceItemList read) : FRead(read.TakeAll())
    {
        for (const std::unique_ptr<TDeviceItem> &d : FRead)
            FByID.insert(d->FDeviceID, d.get());
    }
    // Enabled top devices of these types, by IntIP.
    TDeviceNameList Tops(std::initializer_list<const char *> types) const
    {
        // Capturing an initializer_list copies only a view of the names, which is enough because
        // List runs the filter before this call returns.
        return List(
            [types](const TDeviceItem &d) {
                return d.FDevLevel == 0 && std::any_of(types.begin(), types.end(), [&d](const char *t) {
                           return d.FDevType == QLatin1String(t);
                       });
            },
            [](const TDeviceItem &a, const TDeviceItem &b) { return a.FIntIP < b.FIntIP; }, false);
    }
    // Enabled members of a group whose parent row is enabled, with the
    // parent's name: every door station by IntIP, then index; the indoor
    // monitors of one IP by index.
    TDeviceNameList DoorStations() const
    {
        return List([this](const TDeviceItem &d) { return Member(d, kGroupDS); },
                    [](const TDeviceItem &a, const TDeviceItem &b) {
                        return a.FIntIP != b.FIntIP ? a.FIntIP < b.FIntIP : ByIndex(a, b);
                    },
                    true);
    }
    TDeviceNameList Monitors(const QString &ip) const
    {
        return List([&](const TDeviceItem &d) { return Member(d, kGroupIM) && d.FIP == ip; }, ByIndex, true);
    }
    // Every top device, enabled or not, by IntIP and address.
    template <class Visit>
    void ForEachTop(Visit visit) const
    {
        for (const std::unique_ptr<TDeviceItem> &d : FRead)
            if (d->FDevLevel == 0)
                visit(*d);
    }
    // The enabled devices, by IntIP and address; the read is spent.
    std::vector<std::unique_ptr<TDeviceItem>> TakeEnabled()
    {
        // The index goes first, since the next line frees disabled devices it points to. The lists
        // must be built before this call: afterwards no devices are left to build them from.
        FByID.clear();
        std::erase_if(FRead, [](const std::unique_ptr<TDeviceItem> &d) { return !d->FEnabled; });
        return std::move(FRead);
    }

private:
    bool Member(const TDeviceItem &d, const QString &group) const
    {
        // A disabled parent below the top level is not in the read.
        const TDeviceItem *parent = FByID.value(d.FParentID);
        // The lookup gives null for a parent that was not read, and its children are then left
        // out, as they are under a disabled parent.
        return parent && parent->FEnabled && d.FGroupType == group;
    }
    static bool ByIndex(const TDeviceItem &a, const TDeviceItem &b)
    {
        // Devices with the same index are ordered by their ID, so the order does not change
        // between loads.
        return std::tie(a.FDevIndex, a.FDeviceID) < std::tie(b.FDevIndex, b.FDeviceID);
    }
    // Copies the enabled devices that pass the filter, sorts them and returns them keyed by IP.
    // Working on copies leaves the read whole for the next list. With withParent set, the parent
    // is used without a null check, so the filter must have made sure of it, as Member does.
    template <class Take, class Before>
    TDeviceNameList List(Take take, Before before, bool withParent) const
    {
        std::vector<std::unique_ptr<TDeviceItem>> devices;
        for (const std::unique_ptr<TDeviceItem> &d : FRead) {
            if (!d->FEnabled || !take(*d))
                continue;
            devices.push_back(std::make_unique<TDeviceItem>(*d));
            if (withParent)
                devices.back()->FParentName = FByID.value(d->FParentID)->FDeviceName;
        }
        // The stable sort keeps devices that compare equal in the order of the read.
        std::stable_sort(devices.begin(), devices.end(),
                         [&before](const auto &a, const auto &b) { return before(*a, *b); });
        TDeviceNameList list;
        for (std::unique_ptr<TDeviceItem> &d : devices) {
            // The IP is copied out first because the device is moved in the same call that takes
            // the IP as its key.
            const QString ip = d->FIP;
            list.Add(ip, std::move(d));
        }
        return list;
    }

    std::vector<std::unique_ptr<TDeviceItem>> FRead;
    QHash<QString, const TDeviceItem *> FByID;
};

}  // namespace

// Fills the four device lists and the project's device table from one database read. The lists are
// taken out of the read first, then the rest is handed to the project devices, and the widgets are
// filled last.
void TWardrunLists::LoadDeviceLists()
{
    if (!DeviceTableOpen())
        return;
    // One read for every list and for the project's devices; a search typed
    // already keeps its list's own loader.
    TDeviceRead read(DeviceBiz().LoadAllDevAndTops());
    TDeviceNameList gl = read.Tops({"GL", "PC"}), cameras = read.Tops({"CM-IPC"});
    // An unset value means the list needs its own loader, because a search text is typed or no
    // building is chosen. That differs from a set but empty list, which simply shows no devices.
    std::optional<TDeviceNameList> ds, ims;
    if (FWindow.Edit_DSSearch->text().isEmpty())
        ds = read.DoorStations();
    // The buildings are filled in only while the combo box is empty, so a later reload keeps the
    // guard's choice.
    if (FWindow.CB_BuildingList->count() == 0) {
        // The first item added to an empty combo box becomes current and would signal an index
        // change halfway through the filling; the blocker holds that back.
        const QSignalBlocker block(FWindow.CB_BuildingList);
        read.ForEachTop([this](const TDeviceItem &d) {
            if (d.FDeviceType == dtIPC_DS)
                FWindow.CB_BuildingList->addItem(d.FDeviceName, d.FIP);
        });
        FWindow.CB_BuildingList->setCurrentIndex(FWindow.CB_BuildingList->count() > 0 ? 0 : -1);
    }
    if (FWindow.CB_BuildingList->currentIndex() >= 0 && FWindow.Edit_IMSearch->text().isEmpty())
        ims = read.Monitors(FWindow.CB_BuildingList->currentData().toString());
    // What the senders of calls and reports are checked against while the
    // database cannot be asked.
    WardrunProjectDevices().Reload(MyApp().MainDB, read.TakeEnabled());
    // The lists own copies of their devices, so they can be filled although TakeEnabled has just
    // emptied the read.
    FillDeviceList(FGLRows, std::move(gl));
    if (ds)
        FillDeviceList(FDSRows, std::move(*ds));
    else
        LoadDSList();
    FillDeviceList(FCameraRows, std::move(cameras));
    if (ims)
        FillDeviceList(FIMRows, std::move(*ims));
    else
        LoadIMList();
}

// Rows for the records loaded, each record handed over as it comes.
template <class T, class Fill>
static void LoadInto(TMyListRecords<T> &records, QList<T *> rows, Fill fill)
{
    // Adds the loaded records in the order given and then shows and selects the first. Each plain
    // pointer passes into a unique_ptr owned by the rows, so the caller must not delete it. The
    // entry starts with empty text, which fill then sets from the record.
    TMyList *list = records.List();
    list->BeginUpdate();
    for (T *row : rows) {
        TMyListItem *entry = records.Add(QString(), std::unique_ptr<T>(row));
        fill(*entry, *row);
    }
    list->EndUpdate();
    if (list->Count() > 0) {
        list->SetFirstVisibleItem(list->Item(0));
        list->SetItemIndex(0);
    }
}

void TWardrunLists::LoadCallList(TCallListType type)
{
    FCallRows.Clear();
    LoadInto(FCallRows, Wardrun_BizObject().GetCallList(type), [](TMyListItem &e, const TCallListItem &c) {
        // The same three cases as in AddCallList, with outgoing tested before missed. Loaded calls
        // are also coloured: outgoing green, missed red, other incoming orange.
        const bool outgoing = c.FCallDir == cdCall;
        // The cast is unchecked, so the call list must be set up to make multi-line entries; the
        // event, record and snapshot loaders rely on the same for theirs.
        auto *m = static_cast<TMyListMultiLineItem *>(&e);
        m->SetTitle(outgoing    ? APP_Wardrun_Label_CallType_Call
                    : c.FMissed ? App_Wardrun_Label_CallType_MissedInComing
                                : APP_Wardrun_Label_CallType_InComing);
        e.SetText(c.FDispName + kCRLF + DateTimeToStr(c.FCallTime) + kCRLF + c.TimeLenStr());
        e.SetImageIndex(outgoing ? 0 : c.FMissed ? 2 : 1);
        e.SetFontColor(ListColor(outgoing ? 0xC600 : c.FMissed ? 0xDD : 0x80FF));
    });
}

void TWardrunLists::LoadAlarmList(TAlarmType type)
{
    FAlarmRows.Clear();
    LoadInto(FAlarmRows, Wardrun_BizObject().GetAlarmList(type),
             [this](TMyListItem &e, const TAlarmItem &a) { AlarmEntryText(e, a); });
}

void TWardrunLists::LoadEventList()
{
    FEventRows.Clear();
    LoadInto(FEventRows, Wardrun_BizObject().GetEventList(etAll), [](TMyListItem &e, const TEventItem &ev) {
        static_cast<TMyListMultiLineItem &>(e).SetTitle(EventTitle(ev));
        e.SetText(EventText(ev));
        e.SetImageIndex(EventImage(ev));
    });
}

// The type narrows the records by media, and FRecordFilter, kept from the last filter dialog,
// applies on top of it.
void TWardrunLists::LoadRecordList(const QString &type)
{
    FRecordRows.Clear();
    LoadInto(FRecordRows, Wardrun_BizObject().GetRecordList(type, FRecordFilter),
             [](TMyListItem &e, const TRecordItem &r) {
                 static_cast<TMyListMultiLineItem &>(e).SetTitle(r.FDispAddr);
                 e.SetText(DateTimeToStr(r.FRecordTime) + kCRLF + r.TimeLen());
                 e.SetImageIndex(RecordImage(r.FMediaType));
             });
}

void TWardrunLists::LoadCapList()
{
    // ClearCaps empties the gallery together with the list, so no gallery item is left pointing at
    // a record freed here.
    ClearCaps();
    LoadInto(FCapRows, Wardrun_BizObject().GetCapList(QStringLiteral("CAP"), FCapFilter),
             [](TMyListItem &e, const TRecordItem &r) {
                 static_cast<TMyListMultiLineItem &>(e).SetTitle(r.FDispAddr);
                 e.SetText(DateTimeToStr(r.FRecordTime));
             });
    FWindow.CapViewPanel->BeginUpdate();
    for (int i = 0; i < FWindow.MyList_Cap->Count(); ++i) {
        // Row i of the list and record i belong together. The gallery item gets only a pointer to
        // the record, which is also what SyncCapSelection and TrimCaps compare to pair the two
        // views.
        TRecordItem *r = FCapRows.At(i);
        FWindow.CapViewPanel->AddObject(r->FFileName, r->FDispAddr + kCRLF + DateTimeToStr(r->FRecordTime),
                                        r);
    }
    FWindow.CapViewPanel->EndUpdate();
    // LoadInto has selected the first list row; this brings the gallery to the same snapshot.
    SyncCapSelection(true);
}

void TWardrunLists::ClearCaps()
{
    // The gallery only points at the list's records: it goes first.
    FWindow.CapViewPanel->Clear();
    FCapRows.Clear();
}

// Drops the oldest snapshots over the limit. In each round the last row's record is looked up in
// the gallery, its items there are deleted, and only then does the list free the record.
void TWardrunLists::TrimCaps()
{
    while (FWindow.MyList_Cap->Count() > kRecordLimit) {
        const TRefObj gone = FWindow.MyList_Cap->Item(FWindow.MyList_Cap->Count() - 1)->RefObj();
        // Runs backwards because deleting an item shifts those after it.
        for (int i = FWindow.CapViewPanel->Count() - 1; i >= 0; --i)
            if (FWindow.CapViewPanel->Item(i)->RefObj() == gone)
                FWindow.CapViewPanel->Delete(i);
        // Trimming to one less than the present count removes just the last row, the one whose
        // gallery items are already gone.
        FCapRows.Trim(FWindow.MyList_Cap->Count() - 1);
    }
}

void TWardrunLists::SyncCapSelection(bool fromList)
{
    // Selecting an entry in one view can report back as a selection there and call this again; the
    // flag ends that loop.
    if (FWindow.Closing() || FSyncingCaps)
        return;
    FSyncingCaps = true;
    // The other view selects, and scrolls to, the entry of the same record.
    auto follow = [](auto *from, auto *to) {
        const auto *selected = from->Selected();
        // The views are matched by record and not by position. With nothing selected the reference
        // is empty, the loop does not run, and the other view keeps its selection.
        const TRefObj rec = selected ? selected->RefObj() : TRefObj();
        for (int i = 0; rec && i < to->Count(); ++i)
            if (auto *match = to->Item(i); match->RefObj() == rec) {
                to->SetSelected(match);
                to->MakeItemVisible(match);
                break;
            }
    };
    if (fromList)
        follow(FWindow.MyList_Cap, FWindow.CapViewPanel);
    else
        follow(FWindow.CapViewPanel, FWindow.MyList_Cap);
    FSyncingCaps = false;
}

namespace {

// The index of the pressed filter button; with none pressed it is 0, which the callers map to
// "all".
int Pressed(const QList<QToolButton *> &buttons)
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    return 0;
}

}  // namespace

// Reloads the lists for the filter buttons pressed now. The event list is only emptied here, not
// read back.
void TWardrunLists::ReloadLists()
{
    FEventRows.Clear();
    // The order of these arrays must follow the buttons: button 3 of the calls, for instance, has
    // to be cltMissed, as AddCallList tests that same button for missed calls.
    const TCallListType callTypes[] = {cltAll, cltCallOut, cltInComing, cltMissed};
    const TAlarmType alarmTypes[] = {atAll, atAlarm, atEvent, atUnViewed};
    LoadAlarmList(alarmTypes[Pressed(FWindow.AlarmListButtons)]);
    LoadCallList(callTypes[Pressed(FWindow.CallListButtons)]);
    ReloadRecordList();
    LoadCapList();
}

void TWardrunLists::ReloadRecordList()
{
    const char *recTypes[] = {"ALL", "Audio", "Video", "AV"};
    LoadRecordList(QString::fromLatin1(recTypes[Pressed(FWindow.RecordListButtons)]));
}

// Edits one of the two filters and reloads its list if the dialog is accepted. The button's
// checked state is set from the filter in either case, so after a cancel it still shows whether a
// filter is active.
void TWardrunLists::OpenRecordFilter(bool capture)
{
    // A reference to the member, so the accepted values are in place before the reload reads them.
    TRecordFilter &filter = capture ? FCapFilter : FRecordFilter;
    {
        TWardrunRecordFilterForm form(&MyApp().MainDB, &FWindow);
        form.SetRecordFilter(filter);
        if (form.exec() == QDialog::Accepted) {
            form.GetRecordFilter(filter);
            if (capture) {
                LoadCapList();
            } else {
                ReloadRecordList();
            }
        }
    }
    (capture ? FWindow.Btn_CapFilter : FWindow.Btn_RecordFilter)->setChecked(filter.IsActive());
}

// Finds the row of a device by IP and address, or gives null when it is not listed, for example
// because a search or another building hides it. Cameras are not searched here; UpdateDSMonState
// looks through their list itself.
TMyListItem *TWardrunLists::FindDeviceEntry(const QString &ip, const ByteString &devAddr) const
{
    if (!FWindow.MonitorGLList)
        return nullptr;
    TMyList *list = nullptr;
    // A last IP part above 240 means the guard station list, whatever the address says: 241 goes
    // there, while 240 is still decided by the address type. A text without a fourth part converts
    // to 0 and is decided by the address too.
    if (ip.section(QLatin1Char('.'), 3, 3).toInt() > 240) {
        list = FWindow.MonitorGLList;
    } else {
        switch (GetDevTypeByUnifyAddr(devAddr)) {
        case dtGL:
        case dtPC:
            list = FWindow.MonitorGLList;
            break;
        case dtDS:
        case dtCDS:
            list = FWindow.MonitorDSList;
            break;
        case dtIM:
            list = FWindow.MonitorIMList;
            break;
        default:
            return nullptr;
        }
    }
    for (int i = 0; i < list->Count(); ++i) {
        auto *m = list->Item(i)->Ref<TMonitorDevItem>();
        if (m && m->FDevItem->FIP == ip && m->FDevItem->GetUnifyAddr2() == devAddr)
            return list->Item(i);
    }
    return nullptr;
}

// Sets a row's icons from a call item. A live monitor session on a door station, for example,
// gives the idle call icon and the monitor-on icon; once the state is acsNone, both go back to
// idle and off.
void TWardrunLists::OnCallItemStateChange(TWardrunCallItem *item)
{
    TMyListItem *entry = FindDeviceEntry(item->IP(), item->DevAddr());
    if (!entry)
        return;
    const bool live = item->State() != acsNone;
    entry->SetStateImageIndex(live && item->ItemType() == actCall ? icCallBusy : icCallIdle);
    if (entry->List() == FWindow.MonitorDSList)
        entry->SetStateImageIndex2(live && item->ItemType() == actMon ? icMonOn : icMonOff);
}

void TWardrunLists::UpdateCallState(const QString &ip, const ByteString &devAddr, int callState)
{
    if (FWindow.Closing())
        return;
    if (TMyListItem *entry = FindDeviceEntry(ip, devAddr))
        entry->SetStateImageIndex(callState != acsNone ? icCallBusy : icCallIdle);
}

// Shows whether a door station or camera is being watched. A device not found in the door station
// list is looked for among the cameras, where each row with the same IP and address is updated.
void TWardrunLists::UpdateDSMonState(const QString &ip, const ByteString &devAddr, int callState)
{
    if (FWindow.Closing())
        return;
    const int icon = callState != acsNone ? icMonOn : icMonOff;
    TMyListItem *entry = FindDeviceEntry(ip, devAddr);
    if (entry && entry->List() == FWindow.MonitorDSList) {
        entry->SetStateImageIndex2(icon);
    } else {
        for (int i = 0; i < FWindow.MonitorCameraList->Count(); ++i) {
            auto *m = FWindow.MonitorCameraList->Item(i)->Ref<TMonitorDevItem>();
            if (m && m->FDevItem->FIP == ip && m->FDevItem->GetUnifyAddr2() == devAddr)
                FWindow.MonitorCameraList->Item(i)->SetStateImageIndex(icon);
        }
    }
    // Runs whether or not a row was found, so the button follows the state of devices that are not
    // listed too.
    FWindow.UpdateMonitorButton();
}
