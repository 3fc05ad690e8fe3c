#pragma once
// The device tree of the console: the project at the root, the top devices
// below it (loaded at once), the door-station and indoor-monitor groups of
// each IP controller, and the members and extended monitors below them
// (loaded on a top device's first expansion).
//
// Each node carries a TDeviceTreeItem (owned by the node): its device, its
// node image, its kind and whether its groups are loaded. A node shows the
// online-state badge and then the node image, its text in the first
// column, and the online state and the IP in two hidden columns.

#include "deviceitem.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QStringList>
#include <QTreeWidget>

#include <memory>

enum TDeviceTreeItemType { dtitRoot, dtitDSGroup, dtitIMGroup, dtitOtherGroup, dtitDevice };

class TDeviceTreeItem {
public:
    std::unique_ptr<TDeviceItem> DeviceItem;  // none for the root and the groups
    // The device as it was read, so that a save writes only what was edited.
    TDeviceItem Loaded;
    int ImageIndex = -1;
    TDeviceTreeItemType ItemType = dtitDevice;
    bool SubOnlineLoaded = false;
    bool SubLoaded = false;
};

class TDeviceTreeNode : public QTreeWidgetItem {
public:
    TDeviceTreeNode() = default;
    TDeviceTreeItem Data;
    int StateIndex = -1;  // -1: no badge (the root)
    TDeviceItem *Device() const { return Data.DeviceItem.get(); }
    // A device node's texts (name, hidden online state and IP) and its
    // tool tip come from its device as it is when they are asked for.
    QVariant data(int column, int role) const override;
    // Tells the view that the device changed.
    void DeviceChanged() { emitDataChanged(); }
};

class TDM_DeviceTree : public QTreeWidget {
    Q_OBJECT

public:
    enum TColumn { DeviceTree_DeviceName = 0, DeviceTree_Online = 1, DeviceTree_IP = 2 };
    // Fixed keys of the node images; device icons follow, keyed by IconID.
    static const QStringList &FixedImageKeys();

    explicit TDM_DeviceTree(QWidget *parent = nullptr);

    // ---- images
    QStringList FImageIndexList;
    QList<QImage> FImages;
    QList<QImage> FStateImages;
    // The five fixed images, then one per row of the device icon table.
    void LoadImages();
    // Position of an icon's key, -1 when it has no image.
    int ImageIndexOf(const QString &iconID) const;

    // ---- structure
    TDeviceTreeNode *FRootNode = nullptr;
    void CreateRoot(const QString &projectName);
    void SetRootText(const QString &projectName);
    void LoadTree();
    void ReloadTree(const QString &projectName);
    void ClearTree();
    void ClearChildNodes(QTreeWidgetItem *node);
    void AddGroupNodes(TDeviceTreeNode *top);
    // With one statement, however many members the top device has.
    void LoadSubNodes(QTreeWidgetItem *node);
    // LoadSubNodes for every top device not loaded yet, with one statement
    // for all members and one for all extended monitors (a whole tree, as
    // an export needs it).
    void LoadAllSubNodes();
    // Whether a top device's monitors take their extended monitors (M7 IP
    // controllers).
    static bool TakesExtendIMs(const TDeviceItem &top);
    void LoadGroupMembers(TDeviceTreeNode *group, const QString &groupType);
    void LoadExtendIMs(TDeviceTreeNode *top);
    void ReloadSubIMs(TDeviceTreeNode *monitor);

    // ---- lookups
    static TDeviceTreeNode *Node(QTreeWidgetItem *item) { return static_cast<TDeviceTreeNode *>(item); }
    static int Level(const QTreeWidgetItem *item);
    TDeviceTreeNode *FocusedNode() const;
    // The level-1 ancestor of a node (itself at level 1), or null.
    static TDeviceTreeNode *TopDeviceNode(QTreeWidgetItem *node);
    static TDeviceTreeNode *FindChildOfType(QTreeWidgetItem *top, TDeviceTreeItemType type);
    static TDeviceTreeNode *FindDSGroupNode(QTreeWidgetItem *top)
    {
        return FindChildOfType(top, dtitDSGroup);
    }
    static TDeviceTreeNode *FindIMGroupNode(QTreeWidgetItem *top)
    {
        return FindChildOfType(top, dtitIMGroup);
    }
    static TDeviceTreeNode *FindOtherGroupNode(QTreeWidgetItem *top)
    {
        return FindChildOfType(top, dtitOtherGroup);
    }
    // The member of the top device's monitor group with that device ID.
    static TDeviceTreeNode *FindIMNode(QTreeWidgetItem *top, const QString &deviceID);
    // The top-device node of that device ID, or null.
    TDeviceTreeNode *FindTopNode(const QString &deviceID) const;
    // Any node below (or at) node showing that device ID.
    static TDeviceTreeNode *FindDeviceNode(QTreeWidgetItem *node, const QString &deviceID);

    // ---- node state
    // The new online state into the node's device and its badge (the
    // caller has stored it).
    void SetNodeOnline(TDeviceTreeNode *node, int state);
    // Saves the node's device: only the attributes edited since it was
    // read, so another window's change to any other column stays.
    void SaveNodeDevice(TDeviceTreeNode *node);
    // Reads the node's device again and shows it.
    void RefreshNodeDevice(TDeviceTreeNode *node);
    // Shows the node's texts, hidden values and pictures.
    void UpdateNode(TDeviceTreeNode *node);

private:
    // The members of the top devices (by ID) into their groups, and the
    // extended monitors among devices below the monitors that take them,
    // each parent's nodes added at once; devices that belong nowhere in the
    // tree are left out.
    void AddMembers(const QHash<QString, TDeviceTreeNode *> &tops,
                    std::vector<std::unique_ptr<TDeviceItem>> devices);
    TDeviceTreeNode *AddDeviceNode(QTreeWidgetItem *parent, std::unique_ptr<TDeviceItem> device);
    // A device node not yet in the tree, with its picture; parents take
    // many at once with addChildren.
    TDeviceTreeNode *NewDeviceNode(std::unique_ptr<TDeviceItem> device);
    void ShowNode(TDeviceTreeNode *node);
    TDeviceTreeNode *AddGroupNode(TDeviceTreeNode *top, TDeviceTreeItemType type, const QString &text,
                                  int image);
    QIcon NodeIcon(int image, int state);
    QHash<int, QIcon> FIconCache;
};

// The text a device node shows: name and IP for a top device, else the name.
QString DeviceNodeText(const TDeviceItem &device, bool top);
