#pragma once
// TMyList: the console's owner-drawn list of fixed-height rows. Each row is
// an item (TMyListItem: icons and one line of text; TMyListMultiLineItem: a
// title line above word-wrapped text). The list keeps one selected item,
// highlights the row under the mouse, reports presses on a row's icons,
// scrolls by rows through two thin scroll bars that show only when needed,
// and answers the arrow, page and wheel keys.
//
// Items belong to the list (Delete and Clear free them; deleting an item
// takes it out of its list). An item's RefObj is the caller's object and is
// never freed by the list: a typed handle (refobj.h) read back through
// Ref<T>, and a window keeps the records behind its rows in TMyListRecords.
//
// The row arithmetic is in the List... functions below, which tests drive
// without a window.

#include "controlitems.h"
#include "controlprops.h"
#include "myimagelist.h"
#include "refobj.h"

#include <QColor>
#include <QFont>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TMyList;
class TMyThinScrollbar;

// ---------------------------------------------------------------------------
// Geometry

// Rows shown, the last one possibly cut: (height - 2 * border) / itemHeight
// rounded up; 0 for an empty area or a row height below 1.
int ListDispCount(int height, int borderWidth, int itemHeight);
// W, the whole rows: as above less the horizontal bar's thickness while it
// shows, rounded down.
int ListWholeRows(int height, int borderWidth, int itemHeight, bool hBarVisible);

struct TListLayout {
    int DispCount = 0;
    int WholeRows = 0;  // W
    bool VVisible = false;
    bool HVisible = false;
    QRect VBounds;  // meaningful while the bar shows
    QRect HBounds;
    int RowWidth = 0;  // the width less the vertical bar while it shows
};
// Which bars show and where: the vertical one when W < count, the
// horizontal one when the widest shown item is wider than the room beside
// the vertical bar. Each depends on the other, so the rule is applied until
// both agree.
TListLayout ListLayout(int width, int height, int borderWidth, int itemHeight, int count, int maxItemWidth);

// The item index under a point, -1 when none.
int ListItemIndexAt(int x, int y, int width, int itemHeight, int dispCount, int first, int count);
// The first visible index that shows `index` at the top, or the last page
// when fewer than W items follow it.
int ListMakeVisibleFirst(int index, int count, int wholeRows);
// The first visible index after one wheel step (delta <= 0 towards the end).
int ListWheelFirst(int count, int first, int wholeRows, int delta);

// Icons of a row as the item draws them.
struct TListIconSizes {
    bool HasImages = false;
    int ImageWidth = 0, ImageHeight = 0;
    bool HasStateImages = false;
    int StateWidth = 0, StateHeight = 0;
};
struct TListIconSlot {
    int Icon;        // 0 the image, 1 the first state icon, 2 the second
    int ImageIndex;  // into Images (icon 0) or StateImages
    QRect Box;
};
struct TListIconRow {
    std::vector<TListIconSlot> Slots;
    int TextLeft = 0;  // x after the icons and their kept rooms
};
TListIconRow ListIconLayout(const TListIconSizes &sizes, int contentLeft, int contentTop, int rowHeight,
                            int indent, int imageIndex, int stateIndex, int stateIndex2, bool keepIcon,
                            bool keepState, bool keepState2);
// The icon (0, 1, 2) under a point of a row laid out at contentTop 0, -1
// when none. Edges count.
int ListIconAt(const TListIconRow &row, int x, int yInRow);

// Keys: the list's answer to one key (Qt::Key_...) with or without Ctrl.
struct TListNavState {
    int Count = 0;
    int First = 0;
    int Sel = -1;  // -1 when nothing is selected
    int WholeRows = 0;
    int DispCount = 0;
    bool HVisible = false;
    int HPos = 0, HMaxRange = 0, HBarWidth = 0;
};
struct TListNavResult {
    bool Handled = false;
    int First = 0;
    int Sel = -1;
    int PreSel = -1;            // a selection made before the move, or -1
    bool PreSelSilent = false;  // ... without a change notification
    int HPos = 0;
};
TListNavResult ListKeyMove(const TListNavState &s, int key, bool ctrl);

// ---------------------------------------------------------------------------
// Items

class TMyListItem {
public:
    explicit TMyListItem(TMyList *owner);
    virtual ~TMyListItem();
    TMyListItem(const TMyListItem &) = delete;
    TMyListItem &operator=(const TMyListItem &) = delete;

    // Changing the text does not repaint: the caller refills or repaints.
    QString Text() const { return FText; }
    void SetText(const QString &value) { FText = value; }
    const TRefObj &RefObj() const { return FRefObj; }
    void SetRefObj(TRefObj value) { FRefObj = value; }
    // The caller's object when it was given as a T, else null.
    template <class T>
    T *Ref() const
    {
        return FRefObj.As<T>();
    }

    // The list that holds the item; null once the item was taken out.
    TMyList *List() const { return FOwner; }
    TMyList *Owner() const { return FOwner; }
    int Index() const;
    TMyListItem *GetNext() const;
    TMyListItem *GetPrev() const;
    // In the rows drawn (plus one).
    bool IsVisible() const;
    int ItemWidth() const { return GetItemWidth(); }

    int ImageIndex() const { return FImageIndex; }
    void SetImageIndex(int value) { Store(FImageIndex, value); }
    int StateImageIndex() const { return FStateImageIndex; }
    void SetStateImageIndex(int value) { Store(FStateImageIndex, value); }
    int StateImageIndex2() const { return FStateImageIndex2; }
    void SetStateImageIndex2(int value) { Store(FStateImageIndex2, value); }
    bool FourceIconSpace() const { return FFourceIconSpace; }
    void SetFourceIconSpace(bool value) { Store(FFourceIconSpace, value); }
    bool FourceStateIconSpace() const { return FFourceStateIconSpace; }
    void SetFourceStateIconSpace(bool value) { Store(FFourceStateIconSpace, value); }
    bool FourceStateIconSpace2() const { return FFourceStateIconSpace2; }
    void SetFourceStateIconSpace2(bool value) { Store(FFourceStateIconSpace2, value); }
    // Invalid (clNone): the list's colours.
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value);
    // Membership of the list's marked set, drawn like the selection.
    bool Selected() const;
    void SetSelected(bool value);

    // The pixel width the row's content needs.
    virtual int GetItemWidth() const;
    // Paints the row: `content` moves left with the horizontal scroll,
    // `row` (the background) does not.
    virtual void DrawItem(QPainter &g, const QRect &content, const QRect &row);

protected:
    // Steps shared by the item kinds: background, image and state icons;
    // returns the x where the text begins.
    int DrawBackgroundAndIcons(QPainter &g, const QRect &content, const QRect &row);
    TListIconRow IconRow(int contentLeft, int contentTop, int rowHeight) const;
    int IconsWidth() const;
    bool Highlighted() const;  // selected or marked
    void RepaintMe() const;

private:
    friend class TMyList;
    template <class T>
    void Store(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        RepaintMe();
    }

    QString FText;
    TRefObj FRefObj;
    TMyList *FOwner;
    int FStateImageIndex = -1;
    int FImageIndex = -1;
    int FStateImageIndex2 = -1;
    bool FFourceIconSpace = false;
    bool FFourceStateIconSpace = false;
    bool FFourceStateIconSpace2 = false;
    QColor FFontColor;
};

class TMyListMultiLineItem : public TMyListItem {
public:
    explicit TMyListMultiLineItem(TMyList *owner) : TMyListItem(owner) {}

    QString Title() const { return FTitle; }
    void SetTitle(const QString &value);

    int GetItemWidth() const override;
    void DrawItem(QPainter &g, const QRect &content, const QRect &row) override;

private:
    QString FTitle;
};

// ---------------------------------------------------------------------------
// The list

class TMyList : public QWidget, public TItemSelection<TMyList, TMyListItem> {
    Q_OBJECT

public:
    // Makes the items of Add and Insert; TMyListItem by default.
    using TItemClass = std::function<TMyListItem *(TMyList *)>;

    explicit TMyList(QWidget *parent = nullptr);
    ~TMyList() override;

    TMyListItem *Add(const QString &s) { return InsertObject(Count(), s, nullptr); }
    TMyListItem *AddFirst(const QString &s) { return InsertObject(0, s, nullptr); }
    TMyListItem *AddObject(const QString &s, TRefObj p) { return InsertObject(Count(), s, p); }
    TMyListItem *AddObjectFirst(const QString &s, TRefObj p) { return InsertObject(0, s, p); }
    TMyListItem *Insert(int index, const QString &s) { return InsertObject(index, s, nullptr); }
    // The index is clipped to 0 .. Count. Adding neither selects nor scrolls.
    TMyListItem *InsertObject(int index, const QString &s, TRefObj p);
    // Takes the item out of the list and hands it to the caller; the
    // selection and the top row pass to the item now at that index.
    std::unique_ptr<TMyListItem> Take(int index);
    // Takes the item out and frees it (its RefObj is left alone).
    void Delete(int index);
    // Frees every item; the selection, if any, becomes null with one Change.
    void Clear();

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    // Recomputes the scroll bars and repaints; nothing inside an update.
    void UpdateList();

    int Count() const { return FItems.Count(); }
    TMyListItem *Item(int index) const;
    int IndexOf(const TMyListItem *item) const;
    TMyListItem *GetItemAt(int x, int y) const;
    int GetItemIconIndexAt(const TMyListItem *item, int x, int y) const;
    int GetMaxDispItemWidth() const;
    void MakeItemVisible(TMyListItem *item);
    void RepaintItem(const TMyListItem *item);

    int DispCount() const;
    int WholeRows() const;
    int HorizontalOffset() const;
    TMyListItem *FirstVisibleItem() const { return FItems.First; }
    void SetFirstVisibleItem(TMyListItem *item);
    // The selection (Selected, SetSelected, ItemIndex, SetItemIndex) is
    // TItemSelection's.
    TMyListItem *HotItem() const { return FItems.Hot; }

    template <class T>
    void SetItemClass()
    {
        FItemClass = [](TMyList *list) -> TMyListItem * { return new T(list); };
    }
    void SetItemClass(TItemClass factory);

    // Qt already paints every widget through a back buffer; the flag is kept
    // for the window designs that set it.
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool value) { StoreAndRepaint(*this, FBuffered, value); }
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value) { StoreAndRepaint(*this, FItemHeight, value); }
    int ItemIndent() const { return FItemIndent; }
    void SetItemIndent(int value) { StoreAndRepaint(*this, FItemIndent, value); }
    TMyImageList *Images() const { return FImages; }
    void SetImages(TMyImageList *value) { StoreAndRepaint(*this, FImages, QPointer<TMyImageList>(value)); }
    TMyImageList *StateImages() const { return FStateImages; }
    void SetStateImages(TMyImageList *value)
    {
        StoreAndRepaint(*this, FStateImages, QPointer<TMyImageList>(value));
    }
    QColor Color() const { return FColor; }
    void SetColor(const QColor &value) { StoreAndRepaint(*this, FColor, value); }
    // The colour of the list's font (rows without a colour of their own).
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value) { StoreAndRepaint(*this, FFontColor, value); }
    QColor SelectedColor() const { return FSelectedColor; }
    void SetSelectedColor(const QColor &value) { StoreAndRepaint(*this, FSelectedColor, value); }
    QColor SelectedFontColor() const { return FSelectedFontColor; }
    void SetSelectedFontColor(const QColor &value) { StoreAndRepaint(*this, FSelectedFontColor, value); }
    QColor HotColor() const { return FHotColor; }
    void SetHotColor(const QColor &value) { StoreAndRepaint(*this, FHotColor, value); }
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &value) { StoreAndRepaint(*this, FBorderColor, value); }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value);
    bool ListBoxMode() const { return FListBoxMode; }
    // In list-box mode the selection follows the mouse.
    void SetListBoxMode(bool value);
    QFont TitleFont() const { return FTitleFont; }
    void SetTitleFont(const QFont &value) { StoreAndRepaint(*this, FTitleFont, value); }

    TMyThinScrollbar *VScrollBar() const { return FVScrollBar; }
    TMyThinScrollbar *HScrollBar() const { return FHScrollBar; }
    bool VScrollVisible() const { return FVVisible; }
    bool HScrollVisible() const { return FHVisible; }

signals:
    // The selection changed (program, mouse, keys, deletion).
    void Change();
    // Left double click on a row (outside list-box mode: not on an icon).
    void ItemDblClick(TMyListItem *item);
    // Press on icon 0, 1 or 2 of a row, outside list-box mode.
    void ItemIconClick(TMyListItem *item, int iconIndex);

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void wheelEvent(QWheelEvent *) override;

private:
    friend class TMyListItem;
    void Press(QMouseEvent *e, bool doubleClick);
    void UpdateHotItem();
    void SetHotItem(TMyListItem *item);
    TMyListItem *Detach(int index);
    void RemoveItem(TMyListItem *item);
    TListIconSizes IconSizes() const;
    int FirstIndex() const { return FItems.FirstIndex(); }

    QPointer<TMyImageList> FImages;
    QPointer<TMyImageList> FStateImages;
    int FItemHeight = 20;
    int FItemIndent = 5;
    TMyThinScrollbar *FVScrollBar;
    TMyThinScrollbar *FHScrollBar;
    bool FVVisible = false;
    bool FHVisible = false;
    int FUpdateCount = 0;
    std::set<const TMyListItem *> FMarked;
    QColor FColor;
    QColor FFontColor;
    QColor FSelectedColor;
    QColor FSelectedFontColor;
    QColor FHotColor;
    bool FListBoxMode = false;
    QColor FBorderColor;
    int FBorderWidth = 1;
    TItemClass FItemClass;
    QFont FTitleFont;
    bool FBuffered = false;
    bool FDestroying = false;
    QPoint FMousePos;
    bool FMouseInside = false;
};

// The records a window keeps for the rows of one of its lists. The list
// never owns an item's RefObj: the window adds each row with its record
// here, and a row that goes through Clear or Trim takes its record along,
// so that no record outlives its row and none is freed as another type.
template <class T>
class TMyListRecords {
public:
    TMyListRecords() = default;
    explicit TMyListRecords(TMyList *list) : FList(list) {}
    TMyListRecords(const TMyListRecords &) = delete;
    TMyListRecords &operator=(const TMyListRecords &) = delete;

    // The list the rows go into; set before the first row.
    void SetList(TMyList *list) { FList = list; }
    TMyList *List() const { return FList; }

    // A row of the text at index (clipped as TMyList::InsertObject clips)
    // whose RefObj is the record; the record stays here.
    TMyListItem *Insert(int index, const QString &text, std::unique_ptr<T> record)
    {
        T *object = record.get();
        FRecords.push_back(std::move(record));
        return FList->InsertObject(index, text, object);
    }
    TMyListItem *Add(const QString &text, std::unique_ptr<T> record)
    {
        return Insert(FList->Count(), text, std::move(record));
    }
    TMyListItem *AddFirst(const QString &text, std::unique_ptr<T> record)
    {
        return Insert(0, text, std::move(record));
    }
    // The record of a row of this list, null for a row without one.
    T *At(int index) const
    {
        const TMyListItem *item = FList->Item(index);
        return item ? item->Ref<T>() : nullptr;
    }
    int Count() const { return int(FRecords.size()); }

    // Every row with its record.
    void Clear()
    {
        if (FList)
            FList->Clear();
        FRecords.clear();
    }
    // Rows from the end with their records until at most limit are left.
    void Trim(int limit)
    {
        while (FList->Count() > limit) {
            const int last = FList->Count() - 1;
            const T *gone = At(last);
            FList->Delete(last);
            Forget(gone);
        }
    }

private:
    void Forget(const T *record)
    {
        for (auto it = FRecords.begin(); record && it != FRecords.end(); ++it)
            if (it->get() == record) {
                FRecords.erase(it);
                return;
            }
    }

    TMyList *FList = nullptr;
    std::vector<std::unique_ptr<T>> FRecords;
};
