// The main window's lists: devices, calls, alarms, call events, recordings
// and snapshots; what the call windows store through it, the list icons
// that follow the calls, and the left column's splitters.
#include "guardedslot.h"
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

namespace {

constexpr int kCallAlarmEventLimit = 500;
constexpr int kRecordLimit = 1000;
const QString kCRLF = QStringLiteral("\r\n");

enum : int {
    icCallBusy = 5,
    icCallIdle = 6,
    icMonOn = 7,
    icMonOff = 8,
};

// Colours as the lists store them: red in the low byte.
QColor ListColor(uint32_t v)
{
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

struct TGlyph {
    QColor Color;
    QChar Ch;
};

TMyImageList *MakeIcons(QObject *owner, std::initializer_list<TGlyph> glyphs)
{
    auto *images = new TMyImageList(16, 16, owner);
    for (const TGlyph &gl : glyphs) {
        QPixmap pm(16, 16);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(true);
        // A dark rim keeps each picture apart from whatever row colour lies
        // under it: the selected and hot rows are blue, like some pictures.
        const QString ch(gl.Ch);
        const QRectF box = QFontMetricsF(f).boundingRect(ch);
        QPainterPath path;
        path.addText(QPointF(8 - box.center().x(), 8 - box.center().y()), f, ch);
        p.strokePath(path, QPen(QColor(16, 16, 16), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, gl.Color);
        p.end();
        images->Add(pm);
    }
    return images;
}

// The call list's pictures: 0..2 outgoing / incoming / missed.
TMyImageList *MakeIcons(QObject *owner)
{
    return MakeIcons(owner, {{QColor(0, 160, 80), QChar(0x2197)},
                             {QColor(230, 140, 0), QChar(0x2199)},
                             {QColor(210, 30, 30), QChar(0x2715)}});
}

// The recording list's, as its filter buttons show them: 0..2 audio /
// video / a call's audio and video ("AV").
TMyImageList *MakeRecordIcons(QObject *owner)
{
    return MakeIcons(owner, {{QColor(0, 170, 200), QChar(0x266a)},
                             {QColor(230, 140, 0), QChar(0x25a3)},
                             {QColor(0, 170, 90), QChar(0x260e)}});
}

int RecordImage(const QString &mediaType)
{
    return mediaType == QLatin1String("Audio") ? 0 : mediaType == QLatin1String("AV") ? 2 : 1;
}

// The device lists' pictures: 0 not yet asked, 1 online, 2 offline, 3 the
// IP answers but the device does not, 4 another model; 5..8 the call and
// monitor buttons.
TMyImageList *MakeDeviceIcons(QObject *owner)
{
    return MakeIcons(owner, {{QColor(120, 120, 120), QChar(0x25cb)},
                             {QColor(0, 190, 90), QChar(0x25cf)},
                             {QColor(150, 150, 150), QChar(0x25cf)},
                             {QColor(240, 160, 0), QChar(0x25cf)},
                             {QColor(200, 60, 200), QChar(0x25cf)},
                             {QColor(30, 110, 220), QChar(0x260e)},
                             {QColor(0, 160, 80), QChar(0x260e)},
                             {QColor(210, 30, 30), QChar(0x25c9)},
                             {QColor(120, 120, 120), QChar(0x25ce)}});
}

// The alarm list's: alarm viewed, event, alarm not yet viewed.
TMyImageList *MakeAlarmIcons(QObject *owner)
{
    return MakeIcons(owner, {{QColor(230, 140, 0), QChar(0x26a0)},
                             {QColor(0, 170, 90), QChar(0x2139)},
                             {QColor(230, 40, 40), QChar(0x26a0)}});
}

// The event list's: 0 an event that reports an error.
TMyImageList *MakeEventIcons(QObject *owner)
{
    return MakeIcons(owner, {{QColor(220, 30, 30), QLatin1Char('!')}});
}

// textLines: the lines under a title (0: one line, no title).
TMyList *MakeList(QWidget *parent, TMyImageList *icons, int textLines)
{
    auto *list = new TMyList(parent);
    if (textLines > 0) {
        list->SetItemClass<TMyListMultiLineItem>();
        const QFontMetrics fm(list->font());
        list->SetItemHeight(QFontMetrics(list->TitleFont()).height() + 6 + textLines * fm.lineSpacing());
    } else {
        list->SetItemHeight(22);
    }
    list->SetImages(icons);
    list->SetStateImages(icons);
    list->SetColor(QColor(34, 34, 34));
    list->SetFontColor(QColor(220, 220, 220));
    list->SetBorderWidth(0);
    return list;
}

QToolButton *FilterButton(QWidget *parent, const QString &glyph, bool checkable = true)
{
    auto *b = new QToolButton(parent);
    b->setText(glyph);
    b->setCheckable(checkable);
    b->setAutoExclusive(checkable);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(26, 22);
    return b;
}

QWidget *Body(TMyCaptionPanel *panel, QWidget *top, TMyList *list)
{
    auto *body = new QWidget(panel);
    body->setObjectName(QStringLiteral("PanelBody"));
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(2, 2, 2, 2);
    v->setSpacing(2);
    if (top)
        v->addWidget(top);
    v->addWidget(list, 1);
    return body;
}

QWidget *ButtonRow(QWidget *parent, const QList<QToolButton *> &buttons, QToolButton *extra = nullptr)
{
    auto *row = new QWidget(parent);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    for (QToolButton *b : buttons)
        h->addWidget(b);
    h->addStretch(1);
    if (extra)
        h->addWidget(extra);
    return row;
}

// The bar under an expanded caption panel: dragging it sets the panel's height.
class TLeftSplitter : public QFrame {
public:
    TLeftSplitter(TMyCaptionPanel *panel, std::function<void()> relayout, QWidget *parent)
        : QFrame(parent), FPanel(panel), FRelayout(std::move(relayout))
    {
        setObjectName(QStringLiteral("LeftSplitter"));
        setCursor(Qt::SplitVCursor);
        setFixedHeight(3);
        setStyleSheet(QStringLiteral("background: #4a4a4a;"));
    }

protected:
    void mousePressEvent(QMouseEvent *e) override
    {
        FStartY = e->globalPosition().toPoint().y();
        FStartH = FPanel->height();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        const int h = FStartH + e->globalPosition().toPoint().y() - FStartY;
        FPanel->SetHeight(qMax(FPanel->CollapsedHeight() + 40, h));
        FRelayout();
    }

private:
    TMyCaptionPanel *FPanel;
    std::function<void()> FRelayout;
    int FStartY = 0, FStartH = 0;
};

TDM_BizObject DeviceBiz()
{
    return TDM_BizObject(&MyApp().MainDB);
}

}  // namespace

std::unique_ptr<TDeviceItem> DeviceOrTemp(const QString &ip, const ByteString &addr)
{
    TDM_BizObject dm = DeviceBiz();
    std::unique_ptr<TDeviceItem> dev;
    try {
        dev = dm.GetDeviceByAddr(ip, addr);
    } catch (const std::exception &e) {
        // Named from the devices as last read: an alarm is listed whatever
        // the database does.
        qCDebug(lcWardrun) << "device" << ip << "looked up without the database:" << e.what();
        dev = WardrunProjectDevices().Find(ip, addr);
    }
    return dev ? std::move(dev) : dm.GetTmpDevice(ip, addr);
}

TMonitorDevItem::TMonitorDevItem(std::unique_ptr<TDeviceItem> dev) : FDevItem(std::move(dev)) {}
TMonitorDevItem::~TMonitorDevItem() = default;

template <class T>
void TWardrunMainForm::InsertOwned(TMyListRecords<T> &rows, std::unique_ptr<T> obj, const QString &title,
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

void TWardrunMainForm::BuildLists()
{
    TMyImageList *icons = MakeIcons(this);
    TMyImageList *devIcons = MakeDeviceIcons(this);
    auto panelBody = [this](int index, QWidget *body) {
        TMyCaptionPanel *p = LeftPanels[index];
        body->setParent(p);
        body->setProperty("panelIndex", index);
    };

    // Device panels.
    MonitorGLList = MakeList(LeftPanels[0], devIcons, 0);
    FGLRows.SetList(MonitorGLList);
    panelBody(0, Body(LeftPanels[0], nullptr, MonitorGLList));
    Edit_DSSearch = new QLineEdit(LeftPanels[1]);
    Edit_DSSearch->setClearButtonEnabled(true);
    MonitorDSList = MakeList(LeftPanels[1], devIcons, 0);
    FDSRows.SetList(MonitorDSList);
    panelBody(1, Body(LeftPanels[1], Edit_DSSearch, MonitorDSList));
    auto *imTop = new QWidget(LeftPanels[2]);
    auto *imV = new QVBoxLayout(imTop);
    imV->setContentsMargins(0, 0, 0, 0);
    imV->setSpacing(2);
    CB_BuildingList = new QComboBox(imTop);
    Edit_IMSearch = new QLineEdit(imTop);
    Edit_IMSearch->setClearButtonEnabled(true);
    imV->addWidget(CB_BuildingList);
    imV->addWidget(Edit_IMSearch);
    MonitorIMList = MakeList(LeftPanels[2], devIcons, 0);
    FIMRows.SetList(MonitorIMList);
    panelBody(2, Body(LeftPanels[2], imTop, MonitorIMList));
    MonitorCameraList = MakeList(LeftPanels[3], devIcons, 0);
    FCameraRows.SetList(MonitorCameraList);
    panelBody(3, Body(LeftPanels[3], nullptr, MonitorCameraList));

    // Calls, alarms and events.
    for (const char *g : {"\u2261", "\u2197", "\u2199", "\u2715"})
        CallListButtons << FilterButton(LeftPanels[4], QString::fromUtf8(g));
    MonitorCallList = MakeList(LeftPanels[4], icons, 3);
    FCallRows.SetList(MonitorCallList);
    panelBody(4, Body(LeftPanels[4], ButtonRow(LeftPanels[4], CallListButtons), MonitorCallList));
    for (const char *g : {"\u2261", "\u26a0", "\u2139", "\u2709"})
        AlarmListButtons << FilterButton(LeftPanels[5], QString::fromUtf8(g));
    MonitorAlarmList = MakeList(LeftPanels[5], MakeAlarmIcons(this), 3);
    FAlarmRows.SetList(MonitorAlarmList);
    panelBody(5, Body(LeftPanels[5], ButtonRow(LeftPanels[5], AlarmListButtons), MonitorAlarmList));
    MonitorEventList = MakeList(LeftPanels[6], MakeEventIcons(this), 2);
    FEventRows.SetList(MonitorEventList);
    panelBody(6, Body(LeftPanels[6], nullptr, MonitorEventList));
    CallListButtons[0]->setChecked(true);
    AlarmListButtons[0]->setChecked(true);
    const TCallListType callTypes[] = {cltAll, cltCallOut, cltInComing, cltMissed};
    for (int i = 0; i < 4; ++i)
        Connect(CallListButtons[i], &QToolButton::clicked, this,
                [this, t = callTypes[i]] { LoadCallList(t); });
    const TAlarmType alarmTypes[] = {atAll, atAlarm, atEvent, atUnViewed};
    for (int i = 0; i < 4; ++i)
        Connect(AlarmListButtons[i], &QToolButton::clicked, this,
                [this, t = alarmTypes[i]] { LoadAlarmList(t); });

    // Recordings (record page) and snapshots (capture page).
    QWidget *recLeft = FPages[1].Left;
    for (const char *g : {"\u2261", "\u266a", "\u25a3", "\u260e"})
        RecordListButtons << FilterButton(recLeft, QString::fromUtf8(g));
    RecordListButtons[0]->setChecked(true);
    Btn_RecordFilter = FilterButton(recLeft, QStringLiteral("\u25bd"), false);
    Btn_RecordFilter->setCheckable(true);
    Btn_RecordFilter->setAutoExclusive(false);
    MyList_Record = MakeList(recLeft, MakeRecordIcons(this), 2);
    FRecordRows.SetList(MyList_Record);
    auto *recV = new QVBoxLayout(recLeft);
    recV->setContentsMargins(4, 4, 4, 4);
    recV->addWidget(ButtonRow(recLeft, RecordListButtons, Btn_RecordFilter));
    recV->addWidget(MyList_Record, 1);
    const char *recTypes[] = {"ALL", "Audio", "Video", "AV"};
    for (int i = 0; i < 4; ++i)
        Connect(RecordListButtons[i], &QToolButton::clicked, this,
                [this, t = QString::fromLatin1(recTypes[i])] { LoadRecordList(t); });
    QWidget *capLeft = FPages[2].Left;
    Btn_CapFilter = FilterButton(capLeft, QStringLiteral("\u25bd"), false);
    Btn_CapFilter->setCheckable(true);
    Btn_CapFilter->setAutoExclusive(false);
    MyList_Cap = MakeList(capLeft, icons, 1);
    FCapRows.SetList(MyList_Cap);
    Slider_CapSize = new QSlider(Qt::Horizontal, capLeft);
    Slider_CapSize->setObjectName(QStringLiteral("Slider_CapSize"));
    Slider_CapSize->setRange(0, 20);
    Slider_CapSize->setFocusPolicy(Qt::NoFocus);
    auto *capRow = new QWidget(capLeft);
    auto *capH = new QHBoxLayout(capRow);
    capH->setContentsMargins(0, 0, 0, 0);
    capH->addWidget(Slider_CapSize, 1);
    capH->addSpacing(8);
    capH->addWidget(Btn_CapFilter);
    auto *capV = new QVBoxLayout(capLeft);
    capV->setContentsMargins(4, 4, 4, 4);
    capV->addWidget(capRow);
    capV->addWidget(MyList_Cap, 1);
    // The gallery fills the capture page's picture area.
    CapViewPanel = new TMyImagePanel(FPages[2].Area);
    CapViewPanel->setObjectName(QStringLiteral("CapViewPanel"));
    CapViewPanel->SetColor(QColor(16, 16, 16));
    CapViewPanel->SetFontColor(QColor(210, 210, 210));
    CapViewPanel->SetNormalBorderColor(QColor(70, 70, 70));
    CapViewPanel->SetHotBorderColor(QColor(140, 140, 140));
    CapViewPanel->SetSelectedBorderColor(QColor(0, 160, 255));
    CapViewPanel->SetSelectedFontColor(QColor(255, 255, 255));
    CapViewPanel->SetTextHeight(2 * QFontMetrics(CapViewPanel->font()).lineSpacing() + 4);
    auto *galleryV = new QVBoxLayout(FPages[2].Area);
    galleryV->setContentsMargins(0, 0, 0, 0);
    galleryV->addWidget(CapViewPanel);
    Connect(Slider_CapSize, &QSlider::valueChanged, this, &TWardrunMainForm::SetCapViewSize);
    Slider_CapSize->setValue(7);
    SetCapViewSize(7);
    Connect(MyList_Cap, &TMyList::Change, this, [this] { SyncCapSelection(true); });
    Connect(CapViewPanel, &TMyImagePanel::Change, this, [this] { SyncCapSelection(false); });
    Connect(CapViewPanel, &TMyImagePanel::ItemDblClick, this, [this](TMyImagePanelItem *) {
        CapViewPanel->SetViewType(CapViewPanel->ViewType() == mipvtGallery ? mipvtSingle : mipvtGallery);
    });
    Connect(Btn_RecordFilter, &QToolButton::clicked, this, [this] { OpenRecordFilter(false); });
    Connect(Btn_CapFilter, &QToolButton::clicked, this, [this] { OpenRecordFilter(true); });

    // Header counters (hidden until something is counted).
    Label_UnviewAlarmCount = new QLabel(this);
    Label_MissIncommingCount = new QLabel(this);
    Label_MyName = new QLabel(this);
    Label_HSStatu = new QLabel(this);
    for (QLabel *l : {Label_UnviewAlarmCount, Label_MissIncommingCount, Label_MyName, Label_HSStatu}) {
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(QStringLiteral("UserLabel"));
    }
    Label_UnviewAlarmCount->setStyleSheet(QStringLiteral("color: #ff5050; font-weight: bold;"));
    Label_MissIncommingCount->setStyleSheet(QStringLiteral("color: #ffa040; font-weight: bold;"));
    Label_UnviewAlarmCount->hide();
    Label_MissIncommingCount->hide();
    Label_HSStatu->setVisible(WardrunSettings().UseHS);
    // The handset's pictures: green online, red offline (grey would vanish
    // on the header's grey); the pump shows the state from its first tick on.
    FHSIcons = MakeIcons(this, {{QColor(0, 190, 90), QChar(0x260e)}, {QColor(230, 60, 60), QChar(0x260e)}});
    Label_HSStatu->setPixmap(FHSIcons->Image(1));
    Label_HSStatu->setFixedSize(FHSIcons->Width(), FHSIcons->Height());
    Label_UnviewAlarmCount->installEventFilter(this);
    Label_MissIncommingCount->installEventFilter(this);

    // A splitter under each panel, shown while the panel is expanded.
    for (TMyCaptionPanel *p : LeftPanels) {
        auto *s = new TLeftSplitter(
            p, [this] { LayoutLeftColumn(); }, FLeftContent);
        s->hide();
        LeftSplitters << s;
    }

    // Entry actions.
    Connect(MonitorAlarmList, &TMyList::ItemDblClick, this, [this](TMyListItem *entry) {
        auto *a = entry ? entry->Ref<TAlarmItem>() : nullptr;
        if (!a)
            return;
        if (a->FTip && !a->FViewed)
            ShowAlarm(a->FAlarmID);
        else
            ShowAlarm2(a->FAlarmID);
    });
    Connect(MonitorCallList, &TMyList::ItemDblClick, this, [this](TMyListItem *entry) {
        auto *c = entry ? entry->Ref<TCallListItem>() : nullptr;
        if (!c || WardrunCallManager().MainCallItem()->State() != acsNone)
            return;
        CallDevice(*DeviceOrTemp(c->FIP, c->UnifyAddr()), entry);
    });
    auto deviceIcon = [this](TMyListItem *entry, int iconIndex) {
        auto *m = entry ? entry->Ref<TMonitorDevItem>() : nullptr;
        if (!m)
            return;
        // The door stations' second icon is their monitor button.
        if (iconIndex == 2 && entry->List() == MonitorDSList) {
            MonitorEntryClick(entry);
            return;
        }
        if (iconIndex != 1)
            return;
        TWardrunCallItem *main = WardrunCallManager().MainCallItem();
        if (entry->StateImageIndex() == icCallIdle && main->State() == acsNone) {
            CallDevice(*m->FDevItem, entry);
        } else if (entry->StateImageIndex() == icCallBusy && main->State() != acsNone && FTalkForm &&
                   main->IP() == m->FDevItem->FIP && main->DevAddr() == m->FDevItem->GetUnifyAddr2()) {
            FTalkForm->CloseTalk(true);
        }
    };
    for (TMyList *l : {MonitorGLList, MonitorDSList, MonitorIMList})
        Connect(l, &TMyList::ItemIconClick, this, deviceIcon);
    Connect(MonitorCameraList, &TMyList::ItemIconClick, this, [this](TMyListItem *entry, int iconIndex) {
        if (entry && entry->RefObj() && iconIndex == 1)
            MonitorEntryClick(entry);
    });
    Connect(MonitorIMList, &TMyList::ItemDblClick, this, [this](TMyListItem *entry) {
        auto *m = entry ? entry->Ref<TMonitorDevItem>() : nullptr;
        if (m)
            CallDevice(*m->FDevItem, entry);
    });
    Connect(MyList_Record, &TMyList::ItemDblClick, this, &TWardrunMainForm::OpenRecordEntry);
    // The Down key leaves the search text for the list.
    Edit_DSSearch->installEventFilter(this);
    // Each search reloads only its own list: the others keep their call and
    // monitor icons.
    Connect(Edit_DSSearch, &QLineEdit::textChanged, this, &TWardrunMainForm::LoadDSList);
    Connect(CB_BuildingList, &QComboBox::currentIndexChanged, this, [this] {
        const QSignalBlocker block(Edit_IMSearch);
        Edit_IMSearch->clear();
        LoadIMList();
    });
    Connect(Edit_IMSearch, &QLineEdit::textChanged, this, &TWardrunMainForm::LoadIMList);
}

void TWardrunMainForm::FreeLists()
{
    for (TMyListRecords<TMonitorDevItem> *rows : {&FGLRows, &FDSRows, &FIMRows, &FCameraRows})
        rows->Clear();
    FCallRows.Clear();
    FAlarmRows.Clear();
    FEventRows.Clear();
    FRecordRows.Clear();
    ClearCaps();
}

void TWardrunMainForm::LayoutListPanels()
{
    for (TMyCaptionPanel *p : LeftPanels) {
        for (QObject *o : p->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w->objectName() != QLatin1String("PanelBody"))
                continue;
            const int top = p->PanelCaption()->Height();
            w->setGeometry(2, top, p->width() - 4, qMax(0, p->height() - top - 2));
            w->setVisible(!p->Collaps());
        }
    }
    // The refresh buttons 5 pixels from the panels' right edges, the
    // "Search..." labels beside them, both in the caption bar.
    const QList<QToolButton *> refresh = {Btn_RefreshGL, Btn_RefreshDS, Btn_RefreshIM, Btn_RefreshCamera};
    for (int i = 0; i < refresh.size(); ++i) {
        if (!refresh[i])
            continue;
        TMyCaptionPanel *p = LeftPanels[i];
        const int barH = p->PanelCaption()->Height();
        refresh[i]->move(p->width() - 5 - refresh[i]->width(), (barH - refresh[i]->height()) / 2);
        refresh[i]->raise();
        if (QLabel *label = SearchLabels.value(i))
            label->move(refresh[i]->x() - 6 - label->width(), (barH - label->height()) / 2);
    }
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

void TWardrunMainForm::AddEvent(std::unique_ptr<TEventItem> event)
{
    if (!event || !MonitorEventList)
        return;
    const QString title = EventTitle(*event), text = EventText(*event);
    const int image = EventImage(*event);
    InsertOwned(FEventRows, std::move(event), title, text, image, QColor(), kCallAlarmEventLimit);
}

void TWardrunMainForm::AddCallList(std::unique_ptr<TCallListItem> item)
{
    const bool outgoing = item->FCallDir == cdCall;
    const bool missed = !outgoing && item->FMissed;
    if ((CallListButtons[1]->isChecked() && !outgoing) ||
        (CallListButtons[2]->isChecked() && (outgoing || missed)) ||
        (CallListButtons[3]->isChecked() && !missed))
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

void TWardrunMainForm::AlarmEntryText(TMyListItem &entry, const TAlarmItem &a)
{
    if (auto *m = dynamic_cast<TMyListMultiLineItem *>(&entry))
        m->SetTitle(a.FIsAlarm ? APP_Wardrun_Label_Alarm : APP_Wardrun_Label_Event);
    // Device names and descriptions are drawn as plain text by the list.
    const QString name = DeviceOrTemp(a.FIP, a.UnifyAddr())->GetDeviceIPName();
    entry.SetText(name + kCRLF + a.FAlarmDesc + kCRLF + DateTimeToStr(a.FAlarmTime));
    entry.SetImageIndex(!a.FIsAlarm ? 1 : a.FViewed ? 0 : 2);
    entry.SetFontColor(ListColor(!a.FIsAlarm ? 0xC600 : a.FViewed ? 0x80FF : 0xDD));
}

void TWardrunMainForm::AddAlarm(std::unique_ptr<TAlarmItem> item)
{
    FLastAlarm = std::make_unique<TAlarmItem>(*item);
    FLastAlarm->FTimeTick = GetTickCount32();
    if (item->FTip) {
        ++FAlarmCount;
        Label_UnviewAlarmCount->setText(APP_Wardrun_Hint_Alarm_Missed + QLatin1Char(':') +
                                        QString::number(FAlarmCount));
        LayoutHeaderLabels();
        FTipAlarm = true;
    }
    const bool unviewedAlarm = item->FIsAlarm && !item->FViewed;
    if ((AlarmListButtons[1]->isChecked() && !item->FIsAlarm) ||
        (AlarmListButtons[2]->isChecked() && item->FIsAlarm) ||
        (AlarmListButtons[3]->isChecked() && !unviewedAlarm))
        return;
    const TAlarmItem copy = *item;
    TMyListItem *entry = FAlarmRows.AddFirst(QString(), std::move(item));
    AlarmEntryText(*entry, copy);
    MonitorAlarmList->SetFirstVisibleItem(entry);
    MonitorAlarmList->SetSelected(entry);
    FAlarmRows.Trim(kCallAlarmEventLimit);
}

void TWardrunMainForm::AddRecord(std::unique_ptr<TRecordItem> item)
{
    const QString &t = item->FMediaType;
    if ((RecordListButtons[1]->isChecked() && t != QLatin1String("Audio")) ||
        (RecordListButtons[2]->isChecked() && t != QLatin1String("Video")) ||
        (RecordListButtons[3]->isChecked() && t != QLatin1String("AV")))
        return;
    const QString title = item->FDispAddr;
    const QString text = DateTimeToStr(item->FRecordTime) + kCRLF + item->TimeLen();
    InsertOwned(FRecordRows, std::move(item), title, text, RecordImage(t), QColor(), kRecordLimit);
}

void TWardrunMainForm::AddCap(std::unique_ptr<TRecordItem> item)
{
    const QString title = item->FDispAddr;
    const QString text = DateTimeToStr(item->FRecordTime);
    // The gallery still shows the oldest records: they leave it with the list.
    InsertOwned(FCapRows, std::move(item), title, text, -1, QColor(), kRecordLimit + 1);
    TrimCaps();
}

// ---- storing for the call windows and tiles

namespace {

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

void TWardrunMainForm::StoreCall(std::unique_ptr<TCallListItem> c)
{
    // The call has ended on the devices already; its row follows, to the
    // database or, while that cannot take it, to the event journal. No box
    // holds a call's end.
    auto stored = std::make_shared<TCallListItem>(*c);
    StoreThenAnswer([stored] { Wardrun_BizObject().SaveCallList(*stored); }, {},
                    [id = stored->FCallID](const QString &why) {
                        qCWarning(lcWardrun).noquote() << "call" << id << "not stored:" << why;
                    },
                    WardrunJournalEntry(*stored));
    AddCallList(std::move(c));
}

void TWardrunMainForm::RecordCall(TWardrunCallItem &item)
{
    StoreCall(CallRecord(item));
}

void TWardrunMainForm::RecordMissCall(TWardrunCallItem &item)
{
    if (item.Direction() == acdCallIn) {
        ++FMissIncomingCount;
        Label_MissIncommingCount->setText(APP_Wardrun_Hint_CallList_Miss + QLatin1Char(':') +
                                          QString::number(FMissIncomingCount));
        LayoutHeaderLabels();
        FTipMissIncoming = true;
    }
    std::unique_ptr<TCallListItem> c = CallRecord(item);
    c->FCallTime = item.StartTime();
    c->FStartTime = QDateTime();
    c->FMissed = true;
    c->FProcessed = false;
    StoreCall(std::move(c));
}

namespace {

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
    r->FEndTime = QDateTime::currentDateTime();
    Wardrun_BizObject().SaveRecord(*r);
    return r;
}

}  // namespace

void TWardrunMainForm::SaveRecord(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                                  const QDateTime &startTime, const QString &fileName,
                                  const QString &mediaType)
{
    AddRecord(FileRecord(ip, devAddr, dispAddr, startTime, fileName, mediaType));
}

void TWardrunMainForm::SaveCap(const QString &ip, const ByteString &devAddr, const QString &dispAddr,
                               const QDateTime &startTime, const QString &fileName, const QString &mediaType)
{
    AddCap(FileRecord(ip, devAddr, dispAddr, startTime, fileName, mediaType));
}

TWardrunMediaSaver TWardrunMainForm::MediaSaver(bool snapshot)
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

void TWardrunMainForm::FillDeviceList(TMyListRecords<TMonitorDevItem> &rows, TDeviceNameList devices)
{
    TMyList *list = rows.List();
    const bool doorStations = list == MonitorDSList, camera = list == MonitorCameraList;
    const TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    rows.Clear();
    list->BeginUpdate();
    while (!devices.IsEmpty()) {
        std::unique_ptr<TDeviceItem> d = devices.Take(0);
        if (list == MonitorGLList && d->FIP == SysIP()) {
            SetProjectLabel(DeviceBiz().GetProjectInfo().ProjectName + QStringLiteral("  ") +
                            d->GetDeviceIPName());
            continue;
        }
        // A reload keeps the icons of a running call or watch, so that a
        // click on them ends it rather than starting another.
        const ByteString addr = d->GetUnifyAddr2();
        const int monIcon = MonitorTileOf(d->FIP, addr) ? icMonOn : icMonOff;
        const bool inCall = main->State() != acsNone && main->ItemType() == actCall && main->IP() == d->FIP &&
                            main->DevAddr() == addr;
        const QString text = DeviceEntryText(*d);
        const int online = d->FOnline;
        TMyListItem *entry = rows.Add(text, std::make_unique<TMonitorDevItem>(std::move(d)));
        entry->SetImageIndex(online);
        entry->SetStateImageIndex(camera ? monIcon : inCall ? icCallBusy : icCallIdle);
        if (doorStations)
            entry->SetStateImageIndex2(monIcon);
    }
    list->EndUpdate();
    if (list->Count() > 0)
        list->SetItemIndex(0);
}

void TWardrunMainForm::LoadGLList()
{
    if (DeviceTableOpen())
        FillDeviceList(FGLRows, DeviceBiz().LoadGLandPC());
}

void TWardrunMainForm::LoadDSList()
{
    if (DeviceTableOpen())
        FillDeviceList(FDSRows, DeviceBiz().LoadAllDSs(Edit_DSSearch->text()));
}

void TWardrunMainForm::LoadIMList()
{
    if (!DeviceTableOpen())
        return;
    if (CB_BuildingList->currentIndex() >= 0)
        FillDeviceList(FIMRows,
                       DeviceBiz().LoadIMs(CB_BuildingList->currentData().toString(), Edit_IMSearch->text()));
    else
        FIMRows.Clear();
}

void TWardrunMainForm::LoadCameraList()
{
    if (DeviceTableOpen())
        FillDeviceList(FCameraRows, DeviceBiz().LoadCamera());
}

void TWardrunMainForm::RelabelDeviceLists()
{
    for (TMyList *list : {MonitorGLList, MonitorDSList, MonitorIMList, MonitorCameraList}) {
        list->BeginUpdate();
        for (int i = 0; i < list->Count(); ++i)
            if (const auto *m = list->Item(i)->Ref<const TMonitorDevItem>(); m && m->FDevItem)
                list->Item(i)->SetText(DeviceEntryText(*m->FDevItem));
        list->EndUpdate();
    }
}

void TWardrunMainForm::LoadDeviceLists()
{
    if (!DeviceTableOpen())
        return;
    // What the senders of calls and reports are checked against while the
    // database cannot be asked.
    WardrunProjectDevices().Reload(MyApp().MainDB);
    LoadGLList();
    LoadDSList();
    LoadCameraList();
    if (CB_BuildingList->count() == 0) {
        const QSignalBlocker block(CB_BuildingList);
        TDeviceNameList tops = DeviceBiz().LoadTopDeviceToList(true);
        for (int i = 0; i < tops.Count(); ++i) {
            const TDeviceItem *d = tops.Items(i);
            if (d->FDeviceType == dtIPC_DS)
                CB_BuildingList->addItem(d->FDeviceName, d->FIP);
        }
        CB_BuildingList->setCurrentIndex(CB_BuildingList->count() > 0 ? 0 : -1);
    }
    LoadIMList();
}

// Rows for the records loaded, each record handed over as it comes.
template <class T, class Fill>
static void LoadInto(TMyListRecords<T> &records, QList<T *> rows, Fill fill)
{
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

void TWardrunMainForm::LoadCallList(TCallListType type)
{
    FCallRows.Clear();
    LoadInto(FCallRows, Wardrun_BizObject().GetCallList(type), [](TMyListItem &e, const TCallListItem &c) {
        const bool outgoing = c.FCallDir == cdCall;
        auto *m = static_cast<TMyListMultiLineItem *>(&e);
        m->SetTitle(outgoing    ? APP_Wardrun_Label_CallType_Call
                    : c.FMissed ? App_Wardrun_Label_CallType_MissedInComing
                                : APP_Wardrun_Label_CallType_InComing);
        e.SetText(c.FDispName + kCRLF + DateTimeToStr(c.FCallTime) + kCRLF + c.TimeLenStr());
        e.SetImageIndex(outgoing ? 0 : c.FMissed ? 2 : 1);
        e.SetFontColor(ListColor(outgoing ? 0xC600 : c.FMissed ? 0xDD : 0x80FF));
    });
}

void TWardrunMainForm::LoadAlarmList(TAlarmType type)
{
    FAlarmRows.Clear();
    LoadInto(FAlarmRows, Wardrun_BizObject().GetAlarmList(type),
             [this](TMyListItem &e, const TAlarmItem &a) { AlarmEntryText(e, a); });
}

void TWardrunMainForm::LoadEventList()
{
    FEventRows.Clear();
    LoadInto(FEventRows, Wardrun_BizObject().GetEventList(etAll), [](TMyListItem &e, const TEventItem &ev) {
        static_cast<TMyListMultiLineItem &>(e).SetTitle(EventTitle(ev));
        e.SetText(EventText(ev));
        e.SetImageIndex(EventImage(ev));
    });
}

void TWardrunMainForm::LoadRecordList(const QString &type)
{
    FRecordRows.Clear();
    LoadInto(FRecordRows, Wardrun_BizObject().GetRecordList(type, FRecordFilter),
             [](TMyListItem &e, const TRecordItem &r) {
                 static_cast<TMyListMultiLineItem &>(e).SetTitle(r.FDispAddr);
                 e.SetText(DateTimeToStr(r.FRecordTime) + kCRLF + r.TimeLen());
                 e.SetImageIndex(RecordImage(r.FMediaType));
             });
}

void TWardrunMainForm::LoadCapList()
{
    ClearCaps();
    LoadInto(FCapRows, Wardrun_BizObject().GetCapList(QStringLiteral("CAP"), FCapFilter),
             [](TMyListItem &e, const TRecordItem &r) {
                 static_cast<TMyListMultiLineItem &>(e).SetTitle(r.FDispAddr);
                 e.SetText(DateTimeToStr(r.FRecordTime));
             });
    CapViewPanel->BeginUpdate();
    for (int i = 0; i < MyList_Cap->Count(); ++i) {
        TRecordItem *r = FCapRows.At(i);
        CapViewPanel->AddObject(r->FFileName, r->FDispAddr + kCRLF + DateTimeToStr(r->FRecordTime), r);
    }
    CapViewPanel->EndUpdate();
    SyncCapSelection(true);
}

void TWardrunMainForm::ClearCaps()
{
    // The gallery only points at the list's records: it goes first.
    CapViewPanel->Clear();
    FCapRows.Clear();
}

void TWardrunMainForm::TrimCaps()
{
    while (MyList_Cap->Count() > kRecordLimit) {
        const TRefObj gone = MyList_Cap->Item(MyList_Cap->Count() - 1)->RefObj();
        for (int i = CapViewPanel->Count() - 1; i >= 0; --i)
            if (CapViewPanel->Item(i)->RefObj() == gone)
                CapViewPanel->Delete(i);
        FCapRows.Trim(MyList_Cap->Count() - 1);
    }
}

void TWardrunMainForm::SyncCapSelection(bool fromList)
{
    if (FCloseing || FSyncingCaps)
        return;
    FSyncingCaps = true;
    // The other view selects, and scrolls to, the entry of the same record.
    auto follow = [](auto *from, auto *to) {
        const auto *selected = from->Selected();
        const TRefObj rec = selected ? selected->RefObj() : TRefObj();
        for (int i = 0; rec && i < to->Count(); ++i)
            if (auto *match = to->Item(i); match->RefObj() == rec) {
                to->SetSelected(match);
                to->MakeItemVisible(match);
                break;
            }
    };
    if (fromList)
        follow(MyList_Cap, CapViewPanel);
    else
        follow(CapViewPanel, MyList_Cap);
    FSyncingCaps = false;
}

void TWardrunMainForm::SetCapViewSize(int position)
{
    CapViewPanel->SetGalleryImageWidth(72 + 16 * position);
    CapViewPanel->SetThumbeImageWidth(48 + 8 * position);
}

namespace {

int Pressed(const QList<QToolButton *> &buttons)
{
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i]->isChecked())
            return i;
    return 0;
}

}  // namespace

void TWardrunMainForm::ReloadLists()
{
    FEventRows.Clear();
    const TCallListType callTypes[] = {cltAll, cltCallOut, cltInComing, cltMissed};
    const TAlarmType alarmTypes[] = {atAll, atAlarm, atEvent, atUnViewed};
    LoadAlarmList(alarmTypes[Pressed(AlarmListButtons)]);
    LoadCallList(callTypes[Pressed(CallListButtons)]);
    ReloadRecordList();
    LoadCapList();
}

void TWardrunMainForm::ReloadRecordList()
{
    const char *recTypes[] = {"ALL", "Audio", "Video", "AV"};
    LoadRecordList(QString::fromLatin1(recTypes[Pressed(RecordListButtons)]));
}

void TWardrunMainForm::OpenRecordFilter(bool capture)
{
    TRecordFilter &filter = capture ? FCapFilter : FRecordFilter;
    {
        TWardrunRecordFilterForm form(&MyApp().MainDB, this);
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
    (capture ? Btn_CapFilter : Btn_RecordFilter)->setChecked(filter.IsActive());
}

// ---- calls from the lists and the icons that follow them

bool TWardrunMainForm::IsBusyIP(const QString &ip) const
{
    const TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    if (main->State() != acsNone && main->IP() == ip)
        return true;
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles()) {
        auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
        if (tile && tile->FCallItem && tile->FCallItem->State() != acsNone && tile->FCallItem->IP() == ip)
            return true;
    }
    return false;
}

void TWardrunMainForm::CallDevice(const TDeviceItem &dev, TMyListItem *entry)
{
    TWardrunCallItem *main = WardrunCallManager().MainCallItem();
    if (main->State() != acsNone)
        return;
    // The entry's icon follows the call through OnCallItemStateChange, which
    // finds it again by IP and address (a list reload frees entries).
    Q_UNUSED(entry);
    // The call takes the device's line: a watch of its IP ends first.
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles())
        if (auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
            tile && !tile->Idle() && tile->FCallItem->IP() == dev.FIP)
            tile->CloseMon(true);
    PausePlayback();
    TalkFormNeeded();
    FTalkForm->DoCallDev(dev);
}

TMyListItem *TWardrunMainForm::FindDeviceEntry(const QString &ip, const ByteString &devAddr) const
{
    if (!MonitorGLList)
        return nullptr;
    TMyList *list = nullptr;
    if (ip.section(QLatin1Char('.'), 3, 3).toInt() > 240) {
        list = MonitorGLList;
    } else {
        switch (GetDevTypeByUnifyAddr(devAddr)) {
        case dtGL:
        case dtPC:
            list = MonitorGLList;
            break;
        case dtDS:
        case dtCDS:
            list = MonitorDSList;
            break;
        case dtIM:
            list = MonitorIMList;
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

void TWardrunMainForm::OnCallItemStateChange(TWardrunCallItem *item)
{
    TMyListItem *entry = FindDeviceEntry(item->IP(), item->DevAddr());
    if (!entry)
        return;
    const bool live = item->State() != acsNone;
    entry->SetStateImageIndex(live && item->ItemType() == actCall ? icCallBusy : icCallIdle);
    if (entry->List() == MonitorDSList)
        entry->SetStateImageIndex2(live && item->ItemType() == actMon ? icMonOn : icMonOff);
}

void TWardrunMainForm::UpdateCallState(const QString &ip, const ByteString &devAddr, int callState)
{
    if (FCloseing)
        return;
    if (TMyListItem *entry = FindDeviceEntry(ip, devAddr))
        entry->SetStateImageIndex(callState != acsNone ? icCallBusy : icCallIdle);
}

void TWardrunMainForm::UpdateDSMonState(const QString &ip, const ByteString &devAddr, int callState)
{
    if (FCloseing)
        return;
    const int icon = callState != acsNone ? icMonOn : icMonOff;
    TMyListItem *entry = FindDeviceEntry(ip, devAddr);
    if (entry && entry->List() == MonitorDSList) {
        entry->SetStateImageIndex2(icon);
    } else {
        for (int i = 0; i < MonitorCameraList->Count(); ++i) {
            auto *m = MonitorCameraList->Item(i)->Ref<TMonitorDevItem>();
            if (m && m->FDevItem->FIP == ip && m->FDevItem->GetUnifyAddr2() == devAddr)
                MonitorCameraList->Item(i)->SetStateImageIndex(icon);
        }
    }
    UpdateMonitorButton();
}

// ---- the dial pad

void TWardrunMainForm::OpenInputForm()
{
    auto pad = std::make_unique<TWardrunInputKBForm>(this);
    FInputForm = pad.get();
    const TInputResult result = pad->DoInput();
    const QString padIP = pad->FIP;
    std::unique_ptr<TDeviceItem> dev;
    if (result != TInputResult::irCancel)
        dev = pad->FDevItem ? pad->FDevItem->Clone() : DeviceOrTemp(pad->FIP, pad->FDevAddr);
    FInputForm = nullptr;
    pad.reset();
    TWardrunCmdSender &sender = WardrunCmdSender();
    constexpr int kTipMs = 3000;
    switch (result) {
    case TInputResult::irCall:
        CallDevice(*dev, FindDeviceEntry(dev->FIP, dev->GetUnifyAddr2()));
        break;
    case TInputResult::irUnLock1:
    case TInputResult::irUnlock2: {
        const int lock = result == TInputResult::irUnLock1 ? 1 : 2;
        const bool ok = sender.UnLock(dev->FIP, dev->GetUnifyAddr2(), lock);
        ShowWardrunTip(ok ? APP_Wardrun_Tip_UnLockSucc : APP_Wardrun_Tip_UnLockFail, kTipMs);
        break;
    }
    case TInputResult::irResetIPC:
        ShowWardrunTip(sender.ResetIPC(padIP) ? APP_Wardrun_Tip_ResetIPCSucc : APP_Wardrun_Tip_ResetIPCFail,
                       kTipMs);
        break;
    case TInputResult::irResetX470:
        ShowWardrunTip(
            sender.ResetX470(padIP) ? APP_Wardrun_Tip_ResetX470Succ : APP_Wardrun_Tip_ResetX470Fail, kTipMs);
        break;
    case TInputResult::irMon:
        if (TWardrunMonitorFrame *tile = MonitorTileOf(dev->FIP, dev->GetUnifyAddr2()))
            FMonitorPane->Select(tile);
        else if (!IsBusyIP(dev->FIP))
            StartMonitorIn(*dev);
        break;
    case TInputResult::irCancel:
        break;
    }
}

// ---- monitoring and playback from the lists

TWardrunMonitorFrame *TWardrunMainForm::MonitorTileOf(const QString &ip, const ByteString &devAddr) const
{
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles())
        if (auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
            tile && !tile->Idle() && tile->FCallItem->IP() == ip && tile->FCallItem->DevAddr() == devAddr)
            return tile;
    return nullptr;
}

bool TWardrunMainForm::StartMonitorIn(const TDeviceItem &dev)
{
    TWardrunChannelFrame *t = FMonitorPane->Selected();
    if (!t || !t->Idle())
        t = FMonitorPane->FirstFree();
    auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
    if (!tile)
        return false;
    tile->StartMon(dev);
    UpdateMonitorButton();
    return true;
}

void TWardrunMainForm::MonitorEntryClick(TMyListItem *entry)
{
    auto *m = entry->Ref<TMonitorDevItem>();
    const TDeviceItem &dev = *m->FDevItem;
    const int icon = entry->List() == MonitorDSList ? entry->StateImageIndex2() : entry->StateImageIndex();
    if (icon == icMonOn) {
        if (TWardrunMonitorFrame *tile = MonitorTileOf(dev.FIP, dev.GetUnifyAddr2()))
            tile->CloseMon(false);
        UpdateMonitorButton();
    } else if (icon == icMonOff) {
        if (IsBusyIP(dev.FIP))
            ShowWardrunTip(APP_Wardrun_Tip_LineBusy, 3000);
        else
            StartMonitorIn(dev);
    }
}

void TWardrunMainForm::OpenRecordEntry(TMyListItem *entry)
{
    auto *rec = entry ? entry->Ref<TRecordItem>() : nullptr;
    if (!rec)
        return;
    for (TWardrunChannelFrame *t : FRecordPane->Tiles()) {
        auto *tile = qobject_cast<TWardrunRecordPlayFrame *>(t);
        if (tile && tile->RecordItem() && tile->RecordItem()->FRecordID == rec->FRecordID) {
            FRecordPane->Select(tile);
            UpdateRecordButton();
            return;
        }
    }
    if (!QFileInfo::exists(rec->FFileName)) {
        ShowInfo(APP_Wardrun_Tip_MissFile);
        return;
    }
    TWardrunChannelFrame *t = FRecordPane->Selected();
    if (!t || !t->Idle())
        t = FRecordPane->FirstFree();
    auto *tile = qobject_cast<TWardrunRecordPlayFrame *>(t);
    if (!tile)
        return;
    tile->OpenRecord(*rec);
    FRecordPane->Select(tile);
    UpdateRecordButton();
}
