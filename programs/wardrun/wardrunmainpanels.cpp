// The main window's list panels: the device, call, alarm and event lists
// of the monitor page, the recordings and snapshots of the other pages,
// their buttons, the header counters and the splitters, each wired to the
// lists' records (TWardrunLists); the calls, watches and playback started
// from the lists; the dial pad; the refresh buttons and the aging toggle.
#include "wardrunmainform.h"

#include "appmessage.h"
#include "console_strings.h"
#include "deviceitem.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "mycaptionpanel.h"
#include "myimagelist.h"
#include "myimagepanel.h"
#include "mylist.h"
#include "utils.h"
#include "wardruncallmanager.h"
#include "wardruncmdsender.h"
#include "wardruninputkbform.h"
#include "wardrunpopups.h"
#include "wardrunprojectdevices.h"
#include "wardrunsettings.h"
#include "wardrunmonitorframe.h"
#include "wardrunrecordplayframe.h"
#include "wardruntalkform.h"

#include <QComboBox>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One picture of an icon list: a character and its fill colour. A picture has no name; its
// position in the braces given to MakeIcons is the index by which the lists refer to it.
struct TGlyph {
    QColor Color;
    QChar Ch;
};

// Draws each character centred on its own transparent 16 by 16 pixmap and adds the pixmaps in the
// order given. Inserting or reordering glyphs in a caller therefore shifts the indices that list
// entries use, so a new picture belongs at the end.
TMyImageList *MakeIcons(QObject *owner, std::initializer_list<TGlyph> glyphs)
{
    auto *images = new TMyImageList(16, 16, owner);
    for (const TGlyph &gl : glyphs) {
        QPixmap pm(16, 16);
        // A new QPixmap has undefined contents, so it must be cleared before the glyph is drawn or
        // stray pixels would show around it.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        QFont f = p.font();
        f.setPixelSize(13);
        f.setBold(true);
        // A dark rim keeps each picture apart from whatever row colour lies
        // under it: the selected and hot rows are blue, like some pictures.
        const QString ch(gl.Ch);
        // The box is measured from the text's baseline origin, so its top is usually negative.
        // Subtracting its centre from 8 puts the glyph in the middle: a box from (1, -10) to (11,
        // 0) has its centre at (6, -5), so the baseline starts at (2, 13).
        const QRectF box = QFontMetricsF(f).boundingRect(ch);
        QPainterPath path;
        path.addText(QPointF(8 - box.center().x(), 8 - box.center().y()), f, ch);
        // The rim goes first because the pen straddles the outline: the fill then covers its inner
        // half and leaves about 1.1 pixels of dark edge outside the glyph.
        p.strokePath(path, QPen(QColor(16, 16, 16), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.fillPath(path, gl.Color);
        // The painter is finished before the pixmap is passed on, so that Add never receives one
        // that is still being painted on.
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
        // Room for the title, the text lines and 6 pixels of padding. With a title 16 high, a line
        // spacing of 15 and three lines this gives 16 + 6 + 45 = 67.
        list->SetItemHeight(QFontMetrics(list->TitleFont()).height() + 6 + textLines * fm.lineSpacing());
    } else {
        list->SetItemHeight(22);
    }
    // Images and state images come from one set, so both kinds of index count through the same
    // pictures. That is why the device pictures hold the online states and the call and monitor
    // buttons in a single list.
    list->SetImages(icons);
    list->SetStateImages(icons);
    list->SetColor(QColor(34, 34, 34));
    list->SetFontColor(QColor(220, 220, 220));
    list->SetBorderWidth(0);
    return list;
}

// Checkable buttons are also made auto-exclusive: among those with the same parent, checking one
// unchecks the others. ButtonRow later moves them to a common row widget, which becomes that
// parent.
QToolButton *FilterButton(QWidget *parent, const QString &glyph, bool checkable = true)
{
    auto *b = new QToolButton(parent);
    b->setText(glyph);
    b->setCheckable(checkable);
    b->setAutoExclusive(checkable);
    // Without focus the button leaves the keyboard with the list or search field that had it.
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(26, 22);
    return b;
}

// Stacks the optional top widget over the list, which takes all remaining height. The layout makes
// both children of the body, whatever parent they were created with.
QWidget *Body(TMyCaptionPanel *panel, QWidget *top, TMyList *list)
{
    auto *body = new QWidget(panel);
    // LayoutListPanels recognises the body among the panel's children by this name; under another
    // name it would never be sized or shown.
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
    // The stretch keeps the buttons at the left and pushes the extra one to the right edge.
    h->addStretch(1);
    if (extra)
        h->addWidget(extra);
    return row;
}

// The bar under an expanded caption panel: dragging it sets the panel's height.
class TLeftSplitter : public QFrame {
public:
    // The panel pointer is not owned and is used on every press and drag, so the panel must
    // outlive the bar. The relayout callback runs after each new height so that the column can be
    // arranged again.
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
        // Screen coordinates are used because the bar itself moves during the drag, which would
        // shift positions measured within it. Start position and height stay fixed until the next
        // press, so each move is computed afresh and rounding or clamping does not add up.
        FStartY = e->globalPosition().toPoint().y();
        FStartH = FPanel->height();
    }
    void mouseMoveEvent(QMouseEvent *e) override
    {
        if (!(e->buttons() & Qt::LeftButton))
            return;
        // Pressed at y 500 on a panel 200 high, a move to 530 gives 230. A move to 320 gives 20,
        // which the next line raises to 64 if the collapsed height is 24, so dragging never makes
        // the panel look collapsed.
        const int h = FStartH + e->globalPosition().toPoint().y() - FStartY;
        FPanel->SetHeight(qMax(FPanel->CollapsedHeight() + 40, h));
        FRelayout();
    }

private:
    TMyCaptionPanel *FPanel;
    std::function<void()> FRelayout;
    int FStartY = 0, FStartH = 0;
};

}  // namespace

// Creates the lists and wires their signals. LeftPanels, FPages, FLeftContent and FLists must
// already exist, and LeftPanels must hold at least seven panels. It is meant to run once: the
// button lists and LeftSplitters are appended to, so a second run would break their pairing by
// position.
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
    panelBody(0, Body(LeftPanels[0], nullptr, MonitorGLList));
    Edit_DSSearch = new QLineEdit(LeftPanels[1]);
    Edit_DSSearch->setClearButtonEnabled(true);
    MonitorDSList = MakeList(LeftPanels[1], devIcons, 0);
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
    panelBody(2, Body(LeftPanels[2], imTop, MonitorIMList));
    MonitorCameraList = MakeList(LeftPanels[3], devIcons, 0);
    panelBody(3, Body(LeftPanels[3], nullptr, MonitorCameraList));

    // Calls, alarms and events.
    for (const char *g : {"\u2261", "\u2197", "\u2199", "\u2715"})
        CallListButtons << FilterButton(LeftPanels[4], QString::fromUtf8(g));
    MonitorCallList = MakeList(LeftPanels[4], icons, 3);
    panelBody(4, Body(LeftPanels[4], ButtonRow(LeftPanels[4], CallListButtons), MonitorCallList));
    for (const char *g : {"\u2261", "\u26a0", "\u2139", "\u2709"})
        AlarmListButtons << FilterButton(LeftPanels[5], QString::fromUtf8(g));
    MonitorAlarmList = MakeList(LeftPanels[5], MakeAlarmIcons(this), 3);
    panelBody(5, Body(LeftPanels[5], ButtonRow(LeftPanels[5], AlarmListButtons), MonitorAlarmList));
    MonitorEventList = MakeList(LeftPanels[6], MakeEventIcons(this), 2);
    panelBody(6, Body(LeftPanels[6], nullptr, MonitorEventList));
    // setChecked does not emit clicked, so this only marks the first button of each row and loads
    // nothing.
    CallListButtons[0]->setChecked(true);
    AlarmListButtons[0]->setChecked(true);
    // Paired with the buttons by position, so this order must match the glyphs above. Each handler
    // copies its own type, because the array and the loop counter are gone by the time of a click.
    const TCallListType callTypes[] = {cltAll, cltCallOut, cltInComing, cltMissed};
    for (int i = 0; i < 4; ++i)
        Connect(CallListButtons[i], &QToolButton::clicked, this,
                [this, t = callTypes[i]] { FLists->LoadCallList(t); });
    const TAlarmType alarmTypes[] = {atAll, atAlarm, atEvent, atUnViewed};
    for (int i = 0; i < 4; ++i)
        Connect(AlarmListButtons[i], &QToolButton::clicked, this,
                [this, t = alarmTypes[i]] { FLists->LoadAlarmList(t); });

    // Recordings (record page) and snapshots (capture page).
    QWidget *recLeft = FPages[1].Left;
    for (const char *g : {"\u2261", "\u266a", "\u25a3", "\u260e"})
        RecordListButtons << FilterButton(recLeft, QString::fromUtf8(g));
    RecordListButtons[0]->setChecked(true);
    // The filter button is checkable but kept out of the exclusive set. It shares a row with the
    // four type buttons, and as one of the set it would uncheck the chosen type when pressed.
    Btn_RecordFilter = FilterButton(recLeft, QStringLiteral("\u25bd"), false);
    Btn_RecordFilter->setCheckable(true);
    Btn_RecordFilter->setAutoExclusive(false);
    MyList_Record = MakeList(recLeft, MakeRecordIcons(this), 2);
    auto *recV = new QVBoxLayout(recLeft);
    recV->setContentsMargins(4, 4, 4, 4);
    recV->addWidget(ButtonRow(recLeft, RecordListButtons, Btn_RecordFilter));
    recV->addWidget(MyList_Record, 1);
    // The type strings handed to LoadRecordList, paired by position with the four buttons created
    // above.
    const char *recTypes[] = {"ALL", "Audio", "Video", "AV"};
    for (int i = 0; i < 4; ++i)
        Connect(RecordListButtons[i], &QToolButton::clicked, this,
                [this, t = QString::fromLatin1(recTypes[i])] { FLists->LoadRecordList(t); });
    QWidget *capLeft = FPages[2].Left;
    Btn_CapFilter = FilterButton(capLeft, QStringLiteral("\u25bd"), false);
    Btn_CapFilter->setCheckable(true);
    Btn_CapFilter->setAutoExclusive(false);
    MyList_Cap = MakeList(capLeft, icons, 1);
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
    // Two text lines plus 4 pixels under each picture: a line spacing of 15 gives 34.
    CapViewPanel->SetTextHeight(2 * QFontMetrics(CapViewPanel->font()).lineSpacing() + 4);
    auto *galleryV = new QVBoxLayout(FPages[2].Area);
    galleryV->setContentsMargins(0, 0, 0, 0);
    galleryV->addWidget(CapViewPanel);
    Connect(Slider_CapSize, &QSlider::valueChanged, this, &TWardrunMainForm::SetCapViewSize);
    // The slider starts at 0, so this change emits valueChanged and already reaches
    // SetCapViewSize, which needs CapViewPanel to exist. The direct call after it sets the same
    // widths, 184 and 104, without depending on the signal.
    Slider_CapSize->setValue(7);
    SetCapViewSize(7);
    // List and gallery show one selection between them. The flag tells SyncCapSelection which side
    // changed: true for the list, false for the gallery.
    Connect(MyList_Cap, &TMyList::Change, this, [this] { FLists->SyncCapSelection(true); });
    Connect(CapViewPanel, &TMyImagePanel::Change, this, [this] { FLists->SyncCapSelection(false); });
    // A double click switches between gallery and single picture; from a view that is neither, it
    // leads back to the gallery.
    Connect(CapViewPanel, &TMyImagePanel::ItemDblClick, this, [this](TMyImagePanelItem *) {
        CapViewPanel->SetViewType(CapViewPanel->ViewType() == mipvtGallery ? mipvtSingle : mipvtGallery);
    });
    // One filter routine serves both pages: false opens it for the recordings, true for the
    // snapshots.
    Connect(Btn_RecordFilter, &QToolButton::clicked, this, [this] { FLists->OpenRecordFilter(false); });
    Connect(Btn_CapFilter, &QToolButton::clicked, this, [this] { FLists->OpenRecordFilter(true); });

    // Header counters (hidden until something is counted).
    Label_UnviewAlarmCount = new QLabel(this);
    Label_MissIncommingCount = new QLabel(this);
    Label_MyName = new QLabel(this);
    Label_HSStatu = new QLabel(this);
    for (QLabel *l : {Label_UnviewAlarmCount, Label_MissIncommingCount, Label_MyName, Label_HSStatu}) {
        // QLabel otherwise guesses the format, and a text that looks like markup would be rendered
        // as rich text instead of shown literally.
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
    // A QLabel has no clicked signal, so mouse events on the two counters can reach the window
    // only through its event filter.
    Label_UnviewAlarmCount->installEventFilter(this);
    Label_MissIncommingCount->installEventFilter(this);

    // A splitter under each panel, shown while the panel is expanded.
    for (TMyCaptionPanel *p : LeftPanels) {
        // Bars are appended in panel order, so LeftSplitters[i] belongs to LeftPanels[i]. They are
        // children of the column's content widget and not of the panel, whose own height they
        // change.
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
        // Only an unviewed alarm with FTip set takes the ShowAlarm way; viewed ones and those
        // without FTip go to ShowAlarm2. Just the ID is passed, so neither call depends on the
        // list entry surviving.
        if (a->FTip && !a->FViewed)
            ShowAlarm(a->FAlarmID);
        else
            ShowAlarm2(a->FAlarmID);
    });
    Connect(MonitorCallList, &TMyList::ItemDblClick, this, [this](TMyListItem *entry) {
        auto *c = entry ? entry->Ref<TCallListItem>() : nullptr;
        if (!c || WardrunCallManager().MainCallItem()->State() != acsNone)
            return;
        // The device object is a temporary that is destroyed at the end of this statement, so
        // CallDevice and what it calls must not keep a reference to it.
        CallDevice(*DeviceOrTemp(c->FIP, c->UnifyAddr()), entry);
    });
    // Shared by the first three device lists. Icon 1 is the call button; icon 2 counts only in the
    // door station list, and other icon numbers are ignored.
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
        // The button works as a toggle. An idle icon with a free main line starts a call; a busy
        // icon ends the call, but only if it is with this very device, matched by IP and address.
        // In all other combinations the click does nothing, so one entry cannot hang up another's
        // call.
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
        // The reference is tested here because MonitorEntryClick uses the entry and its device
        // without checking them.
        if (entry && entry->RefObj() && iconIndex == 1)
            MonitorEntryClick(entry);
    });
    // No test of the main line is needed here: CallDevice returns at once while a call is under
    // way.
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
    Connect(Edit_DSSearch, &QLineEdit::textChanged, this, [this] { FLists->LoadDSList(); });
    Connect(CB_BuildingList, &QComboBox::currentIndexChanged, this, [this] {
        // Clearing the text would emit textChanged and load the list, followed by the load below.
        // With the signal blocked, exactly one load runs, also when the field was already empty.
        const QSignalBlocker block(Edit_IMSearch);
        Edit_IMSearch->clear();
        FLists->LoadIMList();
    });
    Connect(Edit_IMSearch, &QLineEdit::textChanged, this, [this] { FLists->LoadIMList(); });
    // Comes last because the lists, their buttons and the search fields must exist before they are
    // attached.
    FLists->AttachLists();
}

// Places by hand what the caption panels hold, since nothing here gives them a layout. It has to
// run again whenever a panel's size or collapsed state changes.
void TWardrunMainForm::LayoutListPanels()
{
    for (TMyCaptionPanel *p : LeftPanels) {
        for (QObject *o : p->children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w || w->objectName() != QLatin1String("PanelBody"))
                continue;
            const int top = p->PanelCaption()->Height();
            // A panel 240 wide and 200 high with a 24 pixel caption gives a body 236 by 174 at (2,
            // 24). Collapsed to its caption, the height would come out as -2, hence the floor of
            // 0.
            w->setGeometry(2, top, p->width() - 4, qMax(0, p->height() - top - 2));
            w->setVisible(!p->Collaps());
        }
    }
    // The refresh buttons 5 pixels from the panels' right edges, the
    // "Search..." labels beside them, both in the caption bar.
    const QList<QToolButton *> refresh = {Btn_RefreshGL, Btn_RefreshDS, Btn_RefreshIM, Btn_RefreshCamera};
    for (int i = 0; i < refresh.size(); ++i) {
        // The buttons come from BuildOnlineRefresh; the test lets a layout pass run while one is
        // still unset.
        if (!refresh[i])
            continue;
        TMyCaptionPanel *p = LeftPanels[i];
        const int barH = p->PanelCaption()->Height();
        // On a panel 240 wide with a 24 pixel bar, the 22 by 20 button lands at (213, 2), and its
        // label ends 6 pixels to the left, at 207.
        refresh[i]->move(p->width() - 5 - refresh[i]->width(), (barH - refresh[i]->height()) / 2);
        refresh[i]->raise();
        // value(i) yields null for a missing index, so an unfilled label list is no error. Hidden
        // labels are moved too, ready in place for when they are shown.
        if (QLabel *label = SearchLabels.value(i))
            label->move(refresh[i]->x() - 6 - label->width(), (barH - label->height()) / 2);
    }
}

void TWardrunMainForm::SetCapViewSize(int position)
{
    // The slider's 0 to 20 maps to gallery pictures 72 to 392 wide and thumbnails 48 to 208 wide.
    CapViewPanel->SetGalleryImageWidth(72 + 16 * position);
    CapViewPanel->SetThumbeImageWidth(48 + 8 * position);
}

// ---- calls from the lists and the icons that follow them

bool TWardrunMainForm::IsBusyIP(const QString &ip) const
{
    // An IP is busy if the main call or a monitor tile holds it in any state but acsNone.
    // Addresses are not compared, so a second device behind the same IP counts as busy as well.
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

// Starts the main call if the line is free, and otherwise leaves everything untouched, watches and
// playback included. The device is passed by reference up to DoCallDev, so it must stay valid
// through closing the tiles and creating the talk form.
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
    // FTalkForm may still be null before this call, so it has to precede the dialling.
    TalkFormNeeded();
    FTalkForm->DoCallDev(dev);
}

// ---- the dial pad

void TWardrunMainForm::OpenInputForm()
{
    // The pad lives only for the input. Its result, IP and device are copied out, the pad is
    // destroyed, and only then does the chosen action run.
    auto pad = std::make_unique<TWardrunInputKBForm>(this);
    FInputForm = pad.get();
    const TInputResult result = pad->DoInput();
    const QString padIP = pad->FIP;
    // An own copy, since the pad's device would vanish with the pad. A device the pad already
    // knows is cloned; otherwise one is obtained from the typed IP and address. It stays empty on
    // irCancel, whose case does not touch it.
    std::unique_ptr<TDeviceItem> dev;
    if (result != TInputResult::irCancel)
        dev = pad->FDevItem ? pad->FDevItem->Clone() : DeviceOrTemp(pad->FIP, pad->FDevAddr);
    // Cleared before the pad is destroyed, so FInputForm never points to a deleted form.
    FInputForm = nullptr;
    pad.reset();
    TWardrunCmdSender &sender = WardrunCmdSender();
    constexpr int kTipMs = 3000;
    switch (result) {
    case TInputResult::irCall:
        CallDevice(*dev, FLists->FindDeviceEntry(dev->FIP, dev->GetUnifyAddr2()));
        break;
    case TInputResult::irUnLock1:
    case TInputResult::irUnlock2: {
        const int lock = result == TInputResult::irUnLock1 ? 1 : 2;
        const bool ok = sender.UnLock(dev->FIP, dev->GetUnifyAddr2(), lock);
        ShowWardrunTip(ok ? APP_Wardrun_Tip_UnLockSucc : APP_Wardrun_Tip_UnLockFail, kTipMs);
        break;
    }
    case TInputResult::irResetIPC:
        // The two resets work on the typed IP alone and ignore the device built above.
        ShowWardrunTip(sender.ResetIPC(padIP) ? APP_Wardrun_Tip_ResetIPCSucc : APP_Wardrun_Tip_ResetIPCFail,
                       kTipMs);
        break;
    case TInputResult::irResetX470:
        ShowWardrunTip(
            sender.ResetX470(padIP) ? APP_Wardrun_Tip_ResetX470Succ : APP_Wardrun_Tip_ResetX470Fail, kTipMs);
        break;
    case TInputResult::irMon:
        // A device already watched just has its tile selected. If its IP is busy in another way
        // nothing happens, with no tip, unlike a click in the list. Otherwise a watch starts,
        // provided a tile is free.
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
    // IP and address must both match, so two devices behind one IP are told apart. Idle tiles are
    // ruled out before FCallItem is read; the result is null if no tile watches the device.
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles())
        if (auto *tile = qobject_cast<TWardrunMonitorFrame *>(t);
            tile && !tile->Idle() && tile->FCallItem->IP() == ip && tile->FCallItem->DevAddr() == devAddr)
            return tile;
    return nullptr;
}

bool TWardrunMainForm::StartMonitorIn(const TDeviceItem &dev)
{
    // The selected tile is preferred if idle; a running watch is never replaced. With no free tile
    // the cast yields null and the result is false. True means only that StartMon was called, not
    // that a picture has arrived.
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

// Toggles the watch according to the icon shown; with any other icon the click has no effect. The
// entry must not be null and must refer to a TMonitorDevItem.
void TWardrunMainForm::MonitorEntryClick(TMyListItem *entry)
{
    auto *m = entry->Ref<TMonitorDevItem>();
    const TDeviceItem &dev = *m->FDevItem;
    // Door stations carry the call button as their first state image and the monitor button as the
    // second; the other entries that come here have the monitor button first.
    const int icon = entry->List() == MonitorDSList ? entry->StateImageIndex2() : entry->StateImageIndex();
    if (icon == icMonOn) {
        // The tile may be gone although the icon still says on; the button is then merely brought
        // up to date.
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
    // A recording that is already open is selected, not opened twice. This precedes the file test,
    // so it works even if the file has disappeared meanwhile.
    for (TWardrunChannelFrame *t : FRecordPane->Tiles()) {
        auto *tile = qobject_cast<TWardrunRecordPlayFrame *>(t);
        if (tile && tile->RecordItem() && tile->RecordItem()->FRecordID == rec->FRecordID) {
            FRecordPane->Select(tile);
            UpdateRecordButton();
            return;
        }
    }
    // The record can outlast its file, so this is tested before a tile is chosen.
    if (!QFileInfo::exists(rec->FFileName)) {
        ShowInfo(APP_Wardrun_Tip_MissFile);
        return;
    }
    // As with monitoring, only an idle tile is used: the selected one if possible, else the first
    // free. If there is none, the double click has no effect.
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

// Must follow BuildLists, because each handler captures the list pointer as it is now. The order
// of the lists has to match LeftPanels 0 to 3 and the assignments at the end.
void TWardrunMainForm::BuildOnlineRefresh()
{
    const QList<TMyList *> lists = {MonitorGLList, MonitorDSList, MonitorIMList, MonitorCameraList};
    QList<QToolButton *> buttons;
    for (int i = 0; i < lists.size(); ++i) {
        TMyCaptionPanel *panel = LeftPanels[i];
        auto *b = new QToolButton(panel);
        b->setObjectName(QStringLiteral("RefreshButton"));
        b->setText(QStringLiteral("\u21bb"));
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRaise(true);
        b->setFixedSize(22, 20);
        TMyList *list = lists[i];
        Connect(b, &QToolButton::clicked, this, [this, list] { FLists->RefreshOnlineState(list); });
        buttons << b;
        auto *label = new QLabel(panel);
        label->setObjectName(QStringLiteral("SearchLabel"));
        label->setTextFormat(Qt::PlainText);
        label->setText(QStringLiteral("Search..."));
        label->setStyleSheet(QStringLiteral("color: #ffd060; background: transparent;"));
        // LayoutListPanels places the label by its width, so it gets its final size here while
        // still hidden.
        label->adjustSize();
        label->hide();
        SearchLabels << label;
    }
    Btn_RefreshGL = buttons[0];
    Btn_RefreshDS = buttons[1];
    Btn_RefreshIM = buttons[2];
    Btn_RefreshCamera = buttons[3];
}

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
    // FAging is read through the window at the moment of the click, so it need not exist yet when
    // the button is built.
    Connect(Btn_AgingTest, &QToolButton::clicked, this, [this] { FAging->ToggleClick(); });
}

void TWardrunMainForm::CloseAllMonitors()
{
    // Ends every running watch and skips idle tiles. The monitor button is updated once after the
    // loop, when all tiles have been dealt with.
    for (TWardrunChannelFrame *t : FMonitorPane->Tiles())
        if (auto *tile = qobject_cast<TWardrunMonitorFrame *>(t); tile && !tile->Idle())
            tile->CloseMon(false);
    UpdateMonitorButton();
}
