/*
 * Builds and maintains a tree of devices: a root, top devices below it, group nodes below some of
 * those, then member devices and extended monitors. Nodes own their devices, and a device node's
 * texts are read from its device on demand, while root and group nodes store theirs. Icons are
 * addressed by index into a list filled by LoadImages, so that list has to exist before nodes are
 * made. The top level is loaded first; members follow when a top device is expanded, or for all
 * tops at once, and both ways meet in AddMembers. A flag on each top device keeps its members from
 * being added twice.
 */
#include "devicetree.h"

#include "appmessage.h"
#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmservices.h"
#include "guardedslot.h"
#include "myapplication.h"
#include "treeicons.h"

#include <QHeaderView>
#include <QPainter>
#include <QPixmap>

namespace {

constexpr int kStateWidth = 24;
constexpr int kIconGap = 2;

// Tool tips are rich text to Qt; device texts come escaped.
QString PlainToolTip(const QStringList &lines)
{
    // Each line is escaped before joining; escaping the joined text would turn the br tags into
    // visible characters.
    QStringList escaped;
    for (const QString &l : lines)
        escaped << l.toHtmlEscaped();
    return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(escaped.join(QStringLiteral("<br>")));
}

}  // namespace

// Root and group nodes have no device and fall back to the text stored by setText. For a device
// node nothing is stored: a change to the device shows as soon as the view asks again, which
// UpdateNode brings about.
QVariant TDeviceTreeNode::data(int column, int role) const
{
    const TDeviceItem *d = Device();
    if (!d)
        return QTreeWidgetItem::data(column, role);
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (column) {
        case TDM_DeviceTree::DeviceTree_DeviceName:
            // A top device's parent is the root.
            return DeviceNodeText(*d, parent() && !parent()->parent());
        case TDM_DeviceTree::DeviceTree_Online:
            // The raw state, not the clamped badge index: a device with FOnline 7 gives "7" here
            // but shows badge 4.
            return QString::number(d->FOnline);
        case TDM_DeviceTree::DeviceTree_IP:
            return d->FIP;
        default:
            break;
        }
    }
    if (role != Qt::ToolTipRole || column != TDM_DeviceTree::DeviceTree_DeviceName)
        return QTreeWidgetItem::data(column, role);
    QStringList tip{d->FDeviceName, d->FIP};
    if (!d->FDevAddr.isEmpty())
        tip << APP_DM_Label_DeviceAddr + QStringLiteral(": ") + d->FDevAddr;
    if (!d->FModelName.isEmpty())
        tip << APP_DM_Label_Model + QStringLiteral(": ") + DMBiz().GetCusModelName(d->FModelName);
    return PlainToolTip(tip);
}

QString DeviceNodeText(const TDeviceItem &device, bool top)
{
    return top ? device.GetDeviceIPName() : device.FDeviceName;
}

// The order is a contract: these keys take the first places of FImageIndexList, LoadImages puts
// the matching pictures at the same places of FImages, and CreateRoot and AddGroupNodes use the
// numbers directly (0 for the root, 1 to 3 for groups).
const QStringList &TDM_DeviceTree::FixedImageKeys()
{
    static const QStringList keys{"Root", "DSs", "CDSs", "IMs", "Others"};
    return keys;
}

TDM_DeviceTree::TDM_DeviceTree(QWidget *parent) : QTreeWidget(parent)
{
    setObjectName(QStringLiteral("DeviceTree"));
    setColumnCount(3);
    setHeaderHidden(true);
    setColumnHidden(DeviceTree_Online, true);
    setColumnHidden(DeviceTree_IP, true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Wide enough for badge, gap and picture side by side, since NodeIcon paints all of them into
    // one pixmap of this size.
    setIconSize(QSize(kStateWidth + kIconGap + kTreeImageSize, kTreeImageSize));
    setUniformRowHeights(true);
    setIndentation(22);
    // The names take the whole width, so a selection marks the whole row.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(DeviceTree_DeviceName, QHeaderView::Stretch);
    for (int s = 0; s < kStateImageCount; ++s)
        FStateImages << DrawStateImage(s, kStateWidth);
    // Members are fetched on first expansion. LoadSubNodes itself turns away the root, groups and
    // tops already loaded, so every expansion may be passed on.
    Connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *item) {
        RunGuarded([this, item] {
            LoadSubNodes(item);
            return true;
        });
    });
}

// Fills FImageIndexList and FImages in step, so that one index serves both. Nodes keep the index
// they were given when made or last refreshed; it is not looked up again here.
void TDM_DeviceTree::LoadImages()
{
    FImageIndexList = FixedImageKeys();
    FImages = {DrawTreeImage(TTreeImage::Root), DrawTreeImage(TTreeImage::DSGroup),
               DrawTreeImage(TTreeImage::CDSGroup), DrawTreeImage(TTreeImage::IMGroup),
               DrawTreeImage(TTreeImage::OtherGroup)};
    // Cached icons are keyed by image index, which may mean another picture after a reload.
    FIconCache.clear();
    auto icons = DMBiz().LoadDeviceIcons();
    for (icons->First(); !icons->Eof(); icons->Next()) {
        const QString id = icons->FieldByName(QStringLiteral("IconID"))->AsString();
        QImage image;
        if (!image.loadFromData(icons->FieldByName(QStringLiteral("ImageData32"))->Value().toByteArray())) {
            qCWarning(lcDeviceMgr) << "device icon" << id << "holds no readable picture";
            // Skipped before either list grows, so the two stay parallel; devices with this icon
            // get index -1 and no picture.
            continue;
        }
        // The aspect ratio is kept, so a picture that is not square ends up smaller than the full
        // square in one direction.
        if (image.size() != QSize(kTreeImageSize, kTreeImageSize))
            image =
                image.scaled(kTreeImageSize, kTreeImageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        FImageIndexList << id;
        FImages << image;
    }
}

// The search starts after the fixed keys, so a device icon whose id happens to be "Root" cannot
// pick the root's picture. An empty or unknown id gives -1, which NodeIcon draws as no picture.
int TDM_DeviceTree::ImageIndexOf(const QString &iconID) const
{
    if (iconID.isEmpty())
        return -1;
    for (int i = FixedImageKeys().size(); i < FImageIndexList.size(); ++i)
        if (FImageIndexList[i] == iconID)
            return i;
    return -1;
}

QIcon TDM_DeviceTree::NodeIcon(int image, int state)
{
    // One number for the pair: image 2 with state 5 gives 38, image 2 without a badge (-1) gives
    // 32. Keys stay distinct as long as state + 1 lies between 0 and 15.
    const int key = image * 16 + (state + 1);
    const auto it = FIconCache.constFind(key);
    if (it != FIconCache.constEnd())
        return *it;
    QPixmap pm(iconSize());
    pm.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the icon.
        QPainter p(&pm);
        // The root has no badge; its place stays empty so that its image
        // stands next to its text as every other node's does.
        if (state >= 0 && state < FStateImages.size())
            p.drawImage(QPoint(0, (kTreeImageSize - kStateWidth) / 2), FStateImages[state]);
        const int x = kStateWidth + kIconGap;
        if (image >= 0 && image < FImages.size())
            p.drawImage(QPoint(x, 0), FImages[image]);
    }
    QIcon icon(pm);
    FIconCache.insert(key, icon);
    return icon;
}

// For nodes already in the tree. ShowNode alone sets just the icon, which is enough for a node
// still being built.
void TDM_DeviceTree::UpdateNode(TDeviceTreeNode *node)
{
    ShowNode(node);
    // A device node's texts come from its device: the view asks again.
    node->DeviceChanged();
}

void TDM_DeviceTree::ShowNode(TDeviceTreeNode *node)
{
    node->setIcon(DeviceTree_DeviceName, NodeIcon(node->Data.ImageIndex, node->StateIndex));
}

void TDM_DeviceTree::CreateRoot(const QString &projectName)
{
    // Frees every node of the tree, the old root included, so node pointers held from before are
    // dead after this call.
    clear();
    FRootNode = new TDeviceTreeNode;
    FRootNode->Data.ItemType = dtitRoot;
    FRootNode->Data.ImageIndex = 0;
    addTopLevelItem(FRootNode);
    SetRootText(projectName);
}

void TDM_DeviceTree::SetRootText(const QString &projectName)
{
    if (!FRootNode)
        return;
    FRootNode->setText(DeviceTree_DeviceName, projectName);
    UpdateNode(FRootNode);
}

// Makes a node that is not in the tree yet; the caller has to give it a parent. The device passes
// to the node, so everything read through the pointer must come before the move.
TDeviceTreeNode *TDM_DeviceTree::NewDeviceNode(std::unique_ptr<TDeviceItem> device)
{
    auto *node = new TDeviceTreeNode;
    node->Data.ItemType = dtitDevice;
    node->Data.ImageIndex = ImageIndexOf(device->FIconID);
    // A copy of the device as loaded, which SaveNodeDevice later hands over beside the edited one.
    node->Data.Loaded = *device;
    // Badges 0 to 4 belong to devices: a state of -1 shows 0 and a state of 9 shows 4. Group nodes
    // use 5.
    node->StateIndex = std::clamp(device->FOnline, 0, 4);
    node->Data.DeviceItem = std::move(device);
    ShowNode(node);
    return node;
}

TDeviceTreeNode *TDM_DeviceTree::AddDeviceNode(QTreeWidgetItem *parent, std::unique_ptr<TDeviceItem> device)
{
    TDeviceTreeNode *node = NewDeviceNode(std::move(device));
    parent->addChild(node);
    return node;
}

TDeviceTreeNode *TDM_DeviceTree::AddGroupNode(TDeviceTreeNode *top, TDeviceTreeItemType type,
                                              const QString &text, int image)
{
    auto *node = new TDeviceTreeNode;
    node->Data.ItemType = type;
    node->Data.ImageIndex = image;
    node->StateIndex = 5;
    node->setText(DeviceTree_DeviceName, text);
    top->addChild(node);
    UpdateNode(node);
    return node;
}

// Needs the root from CreateRoot and adds to whatever is below it; ReloadTree clears first so that
// devices don't appear twice.
void TDM_DeviceTree::LoadTree()
{
    TWaitCursor wait;
    setUpdatesEnabled(false);
    TDeviceNameList top = DMBiz().LoadTopDeviceToList(false);
    // Made whole before they go below the root, all at once.
    QList<QTreeWidgetItem *> nodes;
    nodes.reserve(top.Count());
    while (!top.IsEmpty()) {
        TDeviceTreeNode *node = NewDeviceNode(top.Take(0));
        const TDeviceType type = node->Device()->FDeviceType;
        // The empty groups are made right away: they let the row be expanded, and LoadSubNodes
        // skips a top device without children.
        if (type == dtIPC_DS || type == dtIPC_CDS)
            AddGroupNodes(node);
        nodes << node;
    }
    FRootNode->addChildren(nodes);
    setUpdatesEnabled(true);
    FRootNode->setExpanded(true);
}

void TDM_DeviceTree::ReloadTree(const QString &projectName)
{
    ClearTree();
    SetRootText(projectName);
    LoadTree();
}

void TDM_DeviceTree::ClearTree()
{
    if (FRootNode)
        ClearChildNodes(FRootNode);
}

// The node itself stays. Pointers to anything that was below it, nodes or devices, are invalid
// afterwards.
void TDM_DeviceTree::ClearChildNodes(QTreeWidgetItem *node)
{
    setUpdatesEnabled(false);
    // A node frees its children, their items and devices with it.
    qDeleteAll(node->takeChildren());
    setUpdatesEnabled(true);
}

void TDM_DeviceTree::AddGroupNodes(TDeviceTreeNode *top)
{
    if (top->Device()->FDeviceType == dtIPC_CDS) {
        // The single group has the type dtitDSGroup in spite of its own label and picture, so
        // AddMembers finds it for members of kGroupDS.
        AddGroupNode(top, dtitDSGroup, APP_DM_Label_CDSGroup, 2);
        return;
    }
    AddGroupNode(top, dtitDSGroup, APP_DM_Label_DSGroup, 1);
    AddGroupNode(top, dtitIMGroup, APP_DM_Label_IMGroup, 3);
}

void TDM_DeviceTree::LoadSubNodes(QTreeWidgetItem *item)
{
    // Level 1 is where the top devices are; a top without groups has no place for members.
    if (!item || Level(item) != 1 || item->childCount() == 0)
        return;
    TDeviceTreeNode *top = Node(item);
    if (top->Data.ItemType != dtitDevice || !top->Device() || top->Data.SubLoaded)
        return;
    TWaitCursor wait;
    setUpdatesEnabled(false);
    const QString id = top->Device()->FDeviceID;
    // A map with one entry lets a single top device go through the same sorting as
    // LoadAllSubNodes.
    AddMembers({{id, top}}, DMBiz().LoadTopDeviceMembers(id).TakeAll());
    // Set after the members are in place, so a load that throws does not mark the top as done.
    top->Data.SubLoaded = true;
    setUpdatesEnabled(true);
}

// Loads the members of every top device not expanded so far, with one or two queries in place of
// one per top. Devices of tops already loaded come back as well, but their parent is not in the
// map, so AddMembers leaves them out.
void TDM_DeviceTree::LoadAllSubNodes()
{
    if (!FRootNode)
        return;
    TWaitCursor wait;
    setUpdatesEnabled(false);
    // The top devices still to load.
    QHash<QString, TDeviceTreeNode *> tops;
    // The extended monitors are queried just when some top still to load can take them.
    bool extendIMs = false;
    for (int i = 0; i < FRootNode->childCount(); ++i) {
        TDeviceTreeNode *top = Node(FRootNode->child(i));
        if (top->Data.ItemType == dtitDevice && top->Device() && !top->Data.SubLoaded &&
            top->childCount() > 0) {
            tops.insert(top->Device()->FDeviceID, top);
            extendIMs = extendIMs || TakesExtendIMs(*top->Device());
        }
    }
    std::vector<std::unique_ptr<TDeviceItem>> devices = DMBiz().LoadAllSubDevices().TakeAll();
    if (extendIMs)
        for (std::unique_ptr<TDeviceItem> &d : DMBiz().LoadAllExtendIMs().TakeAll())
            devices.push_back(std::move(d));
    AddMembers(tops, std::move(devices));
    for (TDeviceTreeNode *top : std::as_const(tops))
        top->Data.SubLoaded = true;
    setUpdatesEnabled(true);
}

bool TDM_DeviceTree::TakesExtendIMs(const TDeviceItem &top)
{
    return top.FDeviceType == dtIPC_DS && top.FSystemType == stM7;
}

// Works in two passes, because an extended monitor may come in the list before the monitor it
// belongs to. The first pass places devices whose FParentID is a top in the map; the second places
// the rest below monitors found in the first. For example, a monitor with parent T goes to T's IM
// group, and an extended one whose parent is that monitor goes below it. Devices not placed are
// freed with the vectors.
void TDM_DeviceTree::AddMembers(const QHash<QString, TDeviceTreeNode *> &tops,
                                std::vector<std::unique_ptr<TDeviceItem>> devices)
{
    // The nodes of each parent, added to it at once: one insertion each
    // instead of one per node.
    QHash<QTreeWidgetItem *, QList<QTreeWidgetItem *>> children;
    // Monitors of M7 controllers, which take their extended monitors.
    QHash<QString, TDeviceTreeNode *> monitors;
    std::vector<std::unique_ptr<TDeviceItem>> below;  // not a member: maybe an extended monitor
    for (std::unique_ptr<TDeviceItem> &d : devices) {
        TDeviceTreeNode *top = tops.value(d->FParentID);
        if (!top) {
            below.push_back(std::move(d));
            continue;
        }
        const TDeviceTreeItemType groupType = d->FGroupType == kGroupDS      ? dtitDSGroup
                                              : d->FGroupType == kGroupIM    ? dtitIMGroup
                                              : d->FGroupType == kGroupOther ? dtitOtherGroup
                                                                             : dtitDevice;
        TDeviceTreeNode *group = groupType == dtitDevice ? nullptr : FindChildOfType(top, groupType);
        // Covers both a group type not listed above and a top that has no node for that group.
        if (!group)
            continue;
        // Set while the device is still held here; the next line moves it into the node.
        d->FParentName = top->Device()->FDeviceName;
        TDeviceTreeNode *node = NewDeviceNode(std::move(d));
        children[group] << node;
        if (groupType == dtitIMGroup && TakesExtendIMs(*top->Device()))
            monitors.insert(node->Device()->FDeviceID, node);
    }
    // One whose monitor is not in the tree has nowhere to go.
    for (std::unique_ptr<TDeviceItem> &d : below)
        if (TDeviceTreeNode *monitor = d->FIsExtendIM ? monitors.value(d->FParentID) : nullptr)
            children[monitor] << NewDeviceNode(std::move(d));
    // The hash gives the parents in no fixed order, which does no harm: a monitor can take
    // children before it is in the tree itself, and each parent's list keeps the order of loading.
    for (auto it = children.begin(); it != children.end(); ++it)
        it.key()->addChildren(it.value());
}

// The group must sit directly below its top device, whose id selects the members. They are
// appended to those already there.
void TDM_DeviceTree::LoadGroupMembers(TDeviceTreeNode *group, const QString &groupType)
{
    TDeviceTreeNode *top = Node(group->parent());
    TDeviceNameList members = DMBiz().LoadSubDevices(groupType, top->Device()->FDeviceID, false);
    while (!members.IsEmpty())
        AddDeviceNode(group, members.Take(0));
}

// The IM group's members must be in the tree before this runs, since each extended monitor is
// placed by looking up its parent among them.
void TDM_DeviceTree::LoadExtendIMs(TDeviceTreeNode *top)
{
    TDeviceItemList subs = DMBiz().LoadIPCSubIMs(top->Device()->FDeviceID);
    while (!subs.IsEmpty()) {
        std::unique_ptr<TDeviceItem> d = subs.Take(0);
        // One whose monitor is not in the tree has nowhere to go.
        if (TDeviceTreeNode *monitor = FindIMNode(top, d->FParentID))
            AddDeviceNode(monitor, std::move(d));
    }
}

// Clearing first keeps a repeated call from showing the same devices twice.
void TDM_DeviceTree::ReloadSubIMs(TDeviceTreeNode *monitor)
{
    ClearChildNodes(monitor);
    TDeviceItemList subs = DMBiz().LoadSubIMs(monitor->Device()->FDeviceID);
    while (!subs.IsEmpty())
        AddDeviceNode(monitor, subs.Take(0));
}

// Counts the steps up to the root: root 0, top device 1, group 2, member 3, extended monitor 4.
// Null gives -1.
int TDM_DeviceTree::Level(const QTreeWidgetItem *item)
{
    int level = -1;
    for (const QTreeWidgetItem *i = item; i; i = i->parent())
        ++level;
    return level;
}

TDeviceTreeNode *TDM_DeviceTree::FocusedNode() const
{
    return currentItem() ? Node(currentItem()) : nullptr;
}

// Climbs from any depth to level 1, so a top device returns itself; null and the root have no top
// device and give null.
TDeviceTreeNode *TDM_DeviceTree::TopDeviceNode(QTreeWidgetItem *node)
{
    if (!node || Level(node) < 1)
        return nullptr;
    while (Level(node) > 1)
        node = node->parent();
    return Node(node);
}

// Looks at direct children and returns the first match.
TDeviceTreeNode *TDM_DeviceTree::FindChildOfType(QTreeWidgetItem *top, TDeviceTreeItemType type)
{
    if (!top)
        return nullptr;
    for (int i = 0; i < top->childCount(); ++i)
        if (Node(top->child(i))->Data.ItemType == type)
            return Node(top->child(i));
    return nullptr;
}

// Searches the IM group's own members, not the extended monitors below them.
TDeviceTreeNode *TDM_DeviceTree::FindIMNode(QTreeWidgetItem *top, const QString &deviceID)
{
    TDeviceTreeNode *group = FindIMGroupNode(top);
    if (!group)
        return nullptr;
    for (int i = 0; i < group->childCount(); ++i) {
        TDeviceTreeNode *m = Node(group->child(i));
        if (m->Device() && m->Device()->FDeviceID == deviceID)
            return m;
    }
    return nullptr;
}

TDeviceTreeNode *TDM_DeviceTree::FindTopNode(const QString &deviceID) const
{
    if (!FRootNode)
        return nullptr;
    for (int i = 0; i < FRootNode->childCount(); ++i) {
        TDeviceTreeNode *n = Node(FRootNode->child(i));
        if (n->Device() && n->Device()->FDeviceID == deviceID)
            return n;
    }
    return nullptr;
}

// Goes depth first and tests the starting item too. It sees just the nodes that exist, so members
// of a top device not loaded yet are not found.
TDeviceTreeNode *TDM_DeviceTree::FindDeviceNode(QTreeWidgetItem *item, const QString &deviceID)
{
    if (!item)
        return nullptr;
    TDeviceTreeNode *node = Node(item);
    if (node->Device() && node->Device()->FDeviceID == deviceID)
        return node;
    for (int i = 0; i < item->childCount(); ++i)
        if (TDeviceTreeNode *found = FindDeviceNode(item->child(i), deviceID))
            return found;
    return nullptr;
}

void TDM_DeviceTree::SetNodeOnline(TDeviceTreeNode *node, int state)
{
    if (!node || !node->Device())
        return;
    node->Device()->FOnline = state;
    // The loaded copy follows, so this state doesn't stand as a difference between the two when
    // SaveNodeDevice compares them.
    node->Data.Loaded.FOnline = state;
    node->StateIndex = std::clamp(state, 0, 4);
    UpdateNode(node);
}

void TDM_DeviceTree::SaveNodeDevice(TDeviceTreeNode *node)
{
    if (!node || !node->Device())
        return;
    DMBiz().SaveDevItemChanges(node->Data.Loaded, *node->Device());
    // The saved values become the new starting point, after the save has used the old one.
    node->Data.Loaded = *node->Device();
    UpdateNode(node);
}

// Replaces the node's device with a newly read one. Pointers obtained from Device() before the
// call are then invalid, and edits not saved are lost. If no device comes back, the node stays as
// it was.
void TDM_DeviceTree::RefreshNodeDevice(TDeviceTreeNode *node)
{
    if (!node || !node->Device())
        return;
    std::unique_ptr<TDeviceItem> d = DMBiz().GetDeviceByID(node->Device()->FDeviceID);
    if (!d)
        return;
    node->Data.ImageIndex = ImageIndexOf(d->FIconID);
    node->StateIndex = std::clamp(d->FOnline, 0, 4);
    // Copied before the next line moves the device away.
    node->Data.Loaded = *d;
    node->Data.DeviceItem = std::move(d);
    UpdateNode(node);
}
