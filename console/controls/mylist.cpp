/*
 * Implements a scrolling list of equal-height rows with icons, one selection, separate marks on
 * items and a hot row under the mouse. The free functions at the top do the layout, hit testing
 * and key and wheel steps on plain numbers; the widget gathers its state, calls them and applies
 * what they return. FItems holds the items and the first, selected and hot pointers. Changes to
 * items, size or top row go through UpdateList, which decides the scroll bars and repaints, and
 * BeginUpdate holds it off until the matching EndUpdate. Items point back to their list, and that
 * pointer has to be cleared before the list frees them.
 */
#include "mylist.h"

#include "controlcolors.h"
#include "controltext.h"
#include "gradient.h"
#include "myimagelist.h"
#include "mythinscrollbar.h"

#include <QKeyEvent>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int kBar = TMyThinScrollbar::Thickness;
}

// ---------------------------------------------------------------------------
// Geometry

int ListDispCount(int height, int borderWidth, int itemHeight)
{
    // The border is taken off at top and bottom. The division rounds up, so a row that is only
    // partly in view counts: height 100, border 1 and rows of 20 give room 98 and (98 + 19) / 20 =
    // 5.
    const int room = height - 2 * borderWidth;
    if (room <= 0 || itemHeight < 1)
        return 0;
    return (room + itemHeight - 1) / itemHeight;
}

// Rounds down where ListDispCount rounds up, so a cut row is left out: room 98 with rows of 20
// gives 4. Scrolling and paging use this count, painting and hit testing the other one.
int ListWholeRows(int height, int borderWidth, int itemHeight, bool hBarVisible)
{
    const int room = height - 2 * borderWidth - (hBarVisible ? kBar : 0);
    if (room <= 0 || itemHeight < 1)
        return 0;
    return room / itemHeight;
}

TListLayout ListLayout(int width, int height, int borderWidth, int itemHeight, int count, int maxItemWidth)
{
    TListLayout l;
    l.DispCount = ListDispCount(height, borderWidth, itemHeight);
    // Showing one bar can only make the other one needed, so two rounds
    // settle it.
    for (int round = 0; round < 3; ++round) {
        // Each round uses the HVisible of the round before. With height 82, border 1, rows of 20,
        // 4 items and one too wide, the first round finds 4 rows and wants only the horizontal
        // bar. That bar leaves 3 rows, so the second round adds the vertical bar, and the third
        // finds nothing changed.
        const int rows = ListWholeRows(height, borderWidth, itemHeight, l.HVisible);
        const bool v = rows < count;
        const bool h = maxItemWidth > (v ? width - kBar : width);
        const bool stable = v == l.VVisible && h == l.HVisible && rows == l.WholeRows;
        l.WholeRows = rows;
        l.VVisible = v;
        l.HVisible = h;
        if (stable)
            break;
    }
    // Counted again from the final HVisible, so the row count always agrees with the bars that are
    // reported.
    l.WholeRows = ListWholeRows(height, borderWidth, itemHeight, l.HVisible);
    const int b = borderWidth;
    if (l.VVisible && l.HVisible) {
        // With both bars showing, each one stops short of the other. The square left in the corner
        // belongs to neither, and paintEvent fills it.
        l.HBounds = QRect(b, height - b - kBar, width - 2 * b - kBar, kBar);
        l.VBounds = QRect(width - b - kBar, b, kBar, height - 2 * b - kBar);
    } else if (l.HVisible) {
        l.HBounds = QRect(b, height - b - kBar, width - 2 * b, kBar);
    } else {
        l.VBounds = QRect(width - b - kBar, b, kBar, height - 2 * b);
    }
    l.RowWidth = l.VVisible ? width - kBar : width;
    return l;
}

// Rows are counted from y 0, as paintEvent draws them, not from below the border. With rows of 20
// and first item 7, y 45 is row 2 and so item 9. The result is -1 below the last item or the last
// displayed row.
int ListItemIndexAt(int x, int y, int width, int itemHeight, int dispCount, int first, int count)
{
    if (x < 0 || x > width || y < 0 || itemHeight < 1 || count <= 0)
        return -1;
    const int row = y / itemHeight;
    if (row > dispCount - 1 || first + row > count - 1)
        return -1;
    return first + row;
}

// Puts the item in the top row unless that would leave empty rows after the end. With 10 items and
// 4 whole rows, item 2 gives n = 5 and first 2; item 8 gives n = 9 and first 6, so it lands in the
// third row.
int ListMakeVisibleFirst(int index, int count, int wholeRows)
{
    const int n = std::min(index + wholeRows - 1, count - 1);
    return std::max(0, n - wholeRows + 1);
}

// Moves one row per call whatever the size of delta; a positive delta goes towards the start. The
// last page stays full: 10 items, 4 rows and first 6 would go to 7, but 7 + 4 passes 10, so it
// stays at 6.
int ListWheelFirst(int count, int first, int wholeRows, int delta)
{
    if (count <= 0 || count < wholeRows)
        return first;
    int n = std::max(0, delta <= 0 ? first + 1 : first - 1);
    if (n + wholeRows > count)
        n = count - wholeRows;
    return std::max(0, n);
}

// Lays the icons from left to right: the item image as slot 0, then the two state images as slots
// 1 and 2. An index below 0 draws nothing, but its keep flag still reserves the room so that texts
// line up between rows. With 16-pixel images, an image at x 0 moves x to 18; a kept state room
// without a state image list then puts the text at 36.
TListIconRow ListIconLayout(const TListIconSizes &sizes, int contentLeft, int contentTop, int rowHeight,
                            int indent, int imageIndex, int stateIndex, int stateIndex2, bool keepIcon,
                            bool keepState, bool keepState2)
{
    TListIconRow row;
    int x = contentLeft + indent;
    if (sizes.HasImages) {
        const int y = contentTop + (rowHeight - sizes.ImageHeight) / 2;
        if (imageIndex >= 0)
            row.Slots.push_back({0, imageIndex, QRect(x, y, sizes.ImageWidth, sizes.ImageHeight)});
        if (imageIndex >= 0 || keepIcon)
            x += sizes.ImageWidth + 2;
    } else if (keepIcon) {
        x += 18;
    }
    const int states[2] = {stateIndex, stateIndex2};
    const bool keeps[2] = {keepState, keepState2};
    for (int k = 0; k < 2; ++k) {
        if (sizes.HasStateImages) {
            const int y = contentTop + (rowHeight - sizes.StateHeight) / 2;
            if (states[k] >= 0)
                row.Slots.push_back({k + 1, states[k], QRect(x, y, sizes.StateWidth, sizes.StateHeight)});
            if (states[k] >= 0 || keeps[k])
                x += sizes.StateWidth + 2;
        } else if (keeps[k]) {
            x += 18;
        }
    }
    row.TextLeft = x;
    return row;
}

// The point must be relative to the same origin the row was laid out with. The result is the slot
// number (0 for the item image, 1 or 2 for a state image), not the index of the picture in its
// image list.
int ListIconAt(const TListIconRow &row, int x, int yInRow)
{
    for (const TListIconSlot &slot : row.Slots) {
        const QRect &b = slot.Box;
        if (x >= b.left() && x <= b.left() + b.width() && yInRow >= b.top() && yInRow <= b.top() + b.height())
            return slot.Icon;
    }
    return -1;
}

// Works out a key's effect without touching the widget: s is the state before the key, r starts as
// a copy and is changed. PreSel is an item that keyPressEvent has to select before it applies
// First and Sel. An empty list handles no key.
TListNavResult ListKeyMove(const TListNavState &s, int key, bool ctrl)
{
    TListNavResult r;
    r.First = s.First;
    r.Sel = s.Sel;
    r.HPos = s.HPos;
    if (s.Count <= 0)
        return r;
    // A list lower than one row still moves by one.
    const int last = s.Count - 1, w = std::max(1, s.WholeRows);
    // With nothing selected, the move starts from the top visible row. The silent flag tells
    // keyPressEvent whether to store that starting selection directly or to go through
    // SetSelected.
    const auto preselect = [&](bool silent) {
        if (r.Sel < 0) {
            r.PreSel = r.First;
            r.PreSelSilent = silent;
            r.Sel = r.First;
        }
    };
    r.Handled = true;
    switch (key) {
    case Qt::Key_Home:
    case Qt::Key_End:
        if (!ctrl) {
            r.Handled = false;
            break;
        }
        if (key == Qt::Key_Home) {
            r.First = 0;
            r.Sel = 0;
        } else {
            r.First = std::max(0, s.Count - w);
            r.Sel = last;
        }
        break;
    case Qt::Key_Up:
        if (ctrl) {
            // When every item already has a row, cut or whole, there is nothing to scroll and the
            // key is passed on.
            if (s.DispCount >= s.Count) {
                r.Handled = false;
                break;
            }
            r.First = std::max(0, s.First - 1);
            // The selection is pulled along so that it does not drop out below the view: first 5,
            // 4 whole rows and selection 8 become first 4 and selection 7.
            if (r.Sel < 0 || r.Sel > r.First + w - 1)
                r.Sel = std::clamp(r.First + w - 1, 0, last);
            break;
        }
        preselect(false);
        // Inside the view only the selection moves. At the top row the list scrolls by one and the
        // new top row is selected; at item 0 both stay where they are.
        if (r.Sel > s.First) {
            r.Sel = r.Sel - 1;
        } else {
            r.First = std::max(0, s.First - 1);
            r.Sel = r.First;
        }
        break;
    case Qt::Key_Down:
        if (ctrl) {
            if (s.DispCount >= s.Count) {
                r.Handled = false;
                break;
            }
            const int n = s.First + 1;
            // Scrolls only while a full page remains below the new top row. A selection that would
            // be left above the view then moves to the top row.
            if (s.Count >= w + n)
                r.First = n;
            if (r.Sel < 0 || r.Sel < n)
                r.Sel = r.First;
            break;
        }
        preselect(false);
        // Above the last whole row only the selection moves. On it the list scrolls: first 5, 4
        // whole rows and selection 8 become first 6 and selection 9, provided there are at least
        // 10 items.
        if (r.Sel < s.First + w - 1) {
            if (r.Sel + 1 <= last)
                r.Sel = r.Sel + 1;
        } else {
            const int n = s.First + 1;
            if (s.Count >= w + n) {
                r.Sel = s.First + w;
                r.First = n;
            }
        }
        break;
    case Qt::Key_Left:
        if (!s.HVisible) {
            r.Handled = false;
            break;
        }
        r.HPos = std::max(0, s.HPos - 10);
        break;
    case Qt::Key_Right: {
        if (!s.HVisible) {
            r.Handled = false;
            break;
        }
        int p = s.HPos + 10;
        // Keeps the right edge of the view inside the range: position 45, bar width 250 and range
        // 300 would give 55, which is cut to 50.
        if (p + s.HBarWidth > s.HMaxRange)
            p = s.HMaxRange - s.HBarWidth;
        r.HPos = std::max(0, p);
        break;
    }
    case Qt::Key_PageUp: {
        preselect(true);
        // A page overlaps the old position by one row: with 4 whole rows, selection 11 goes to 8.
        // The top row follows only if the new selection lies above it.
        const int n = std::max(0, r.Sel - w + 1);
        if (n < s.First)
            r.First = n;
        r.Sel = n;
        break;
    }
    case Qt::Key_PageDown: {
        preselect(true);
        // The old selection becomes the top row and the new one the last whole row: 4 rows and
        // selection 11 in a long list give selection 14 and first 11. Near the end, n stops at the
        // last item and the page stays full.
        const int n = std::min(r.Sel + w - 1, last);
        r.First = std::max(0, n - w + 1);
        r.Sel = std::max(0, n);
        break;
    }
    default:
        r.Handled = false;
    }
    return r;
}

// ---------------------------------------------------------------------------
// TMyListItem

TMyListItem::TMyListItem(TMyList *owner) : FOwner(owner) {}

// Lets an item be deleted directly while it is in a list. Take, Clear and the list's destructor
// clear FOwner first, so they do not come back through RemoveItem.
TMyListItem::~TMyListItem()
{
    if (FOwner)
        FOwner->RemoveItem(this);
}

int TMyListItem::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : -1;
}

TMyListItem *TMyListItem::GetNext() const
{
    const int i = Index();
    // The index test also covers an item without an owner, for which Index gives -1.
    return i >= 0 ? FOwner->Item(i + 1) : nullptr;
}

TMyListItem *TMyListItem::GetPrev() const
{
    const int i = Index();
    return i > 0 ? FOwner->Item(i - 1) : nullptr;
}

bool TMyListItem::IsVisible() const
{
    if (!FOwner)
        return false;
    const int i = Index(), first = FOwner->FirstIndex();
    return i >= 0 && first >= 0 && i >= first && i <= first + FOwner->DispCount();
}

void TMyListItem::SetFontColor(const QColor &value)
{
    if (FFontColor == value)
        return;
    FFontColor = value;
    RepaintMe();
}

// This is the item's own mark, kept in the list's FMarked, so several items can have it at once.
// It is separate from the list's single selection; Highlighted is true for either.
bool TMyListItem::Selected() const
{
    return FOwner && FOwner->FMarked.count(this) > 0;
}

void TMyListItem::SetSelected(bool value)
{
    if (!FOwner || Selected() == value)
        return;
    if (value)
        FOwner->FMarked.insert(this);
    else
        FOwner->FMarked.erase(this);
    RepaintMe();
}

void TMyListItem::RepaintMe() const
{
    if (FOwner && IsVisible())
        FOwner->RepaintItem(this);
}

bool TMyListItem::Highlighted() const
{
    return FOwner && (FOwner->Selected() == this || Selected());
}

// Drawing and icon hit testing both take their slots from here, so a click is tested against the
// boxes that were painted.
TListIconRow TMyListItem::IconRow(int contentLeft, int contentTop, int rowHeight) const
{
    const TListIconSizes sizes = FOwner ? FOwner->IconSizes() : TListIconSizes();
    const int indent = FOwner ? FOwner->ItemIndent() : 0;
    return ListIconLayout(sizes, contentLeft, contentTop, rowHeight, indent, FImageIndex, FStateImageIndex,
                          FStateImageIndex2, FFourceIconSpace, FFourceStateIconSpace, FFourceStateIconSpace2);
}

int TMyListItem::IconsWidth() const
{
    // Kept rooms do not count here.
    const TListIconSizes sizes = FOwner ? FOwner->IconSizes() : TListIconSizes();
    int w = FOwner ? FOwner->ItemIndent() : 0;
    if (sizes.HasImages && FImageIndex >= 0)
        w += sizes.ImageWidth + 2;
    if (sizes.HasStateImages) {
        if (FStateImageIndex >= 0)
            w += sizes.StateWidth + 2;
        if (FStateImageIndex2 >= 0)
            w += sizes.StateWidth + 2;
    }
    return w;
}

// The 5 is the gap DrawItem leaves before the text. One 16-pixel image, no indent and a text 80
// wide give 18 + 80 + 5 = 103. The widest such value decides whether the horizontal bar shows and
// how far it scrolls.
int TMyListItem::GetItemWidth() const
{
    if (!FOwner)
        return 0;
    return IconsWidth() + FOwner->fontMetrics().horizontalAdvance(FText) + 5;
}

// Needs an owner, which both DrawItem methods check first. The highlight wins over the hot colour.
// The fill uses row, which stays put, while the icons follow content, which moves with the
// horizontal scroll. Returns the x after the icons, where callers begin the text.
int TMyListItem::DrawBackgroundAndIcons(QPainter &g, const QRect &content, const QRect &row)
{
    TMyList *list = FOwner;
    QColor back = list->Color();
    if (Highlighted())
        back = list->SelectedColor();
    else if (list->HotItem() == this)
        back = list->HotColor();
    g.fillRect(row, back);

    const TListIconRow icons = IconRow(content.left(), content.top(), content.height());
    for (const TListIconSlot &slot : icons.Slots) {
        const TMyImageList *images = slot.Icon == 0 ? list->Images() : list->StateImages();
        if (images)
            images->Draw(g, slot.Box.left(), slot.Box.top(), slot.ImageIndex);
    }
    return icons.TextLeft;
}

void TMyListItem::DrawItem(QPainter &g, const QRect &content, const QRect &row)
{
    if (!FOwner)
        return;
    const int x = DrawBackgroundAndIcons(g, content, row);
    // On the selection's colour an item's own colour can be unreadable.
    g.setPen(Highlighted()          ? FOwner->SelectedFontColor()
             : FFontColor.isValid() ? FFontColor
                                    : FOwner->FontColor());
    g.setFont(FOwner->font());
    DrawElidedLine(g, QRect(QPoint(x + 5, content.top()), QPoint(content.right(), content.bottom())), FText);
}

// ---------------------------------------------------------------------------
// TMyListMultiLineItem

void TMyListMultiLineItem::SetTitle(const QString &value)
{
    if (FTitle == value)
        return;
    FTitle = value;
    RepaintMe();
}

int TMyListMultiLineItem::GetItemWidth() const
{
    TMyList *list = List();
    if (!list)
        return 0;
    // The text is wrapped into the room right of the icons before it is measured, so this width
    // changes with the width of the list.
    const int left = IconsWidth() + 5;
    return left + WrappedTextSize(list->fontMetrics(), Text(), list->width() - left).width();
}

void TMyListMultiLineItem::DrawItem(QPainter &g, const QRect &content, const QRect &row)
{
    TMyList *list = List();
    if (!list)
        return;
    const int x = DrawBackgroundAndIcons(g, content, row);
    const QColor plain = Highlighted() ? list->SelectedFontColor() : list->FontColor();

    // The item's own colour is the title's only, and not on the selection's
    // colour, where it can be unreadable.
    g.setFont(list->TitleFont());
    g.setPen(FontColor().isValid() && !Highlighted() ? FontColor() : plain);
    // The title takes its font height plus 2 pixels. With a height of 16 and a top of 40,
    // titleBottom is 58; a QRect built from two points includes both, so the title ends at 57 and
    // the text begins at 58.
    const int titleBottom = content.top() + QFontMetrics(list->TitleFont()).height() + 2;
    DrawElidedLine(g, QRect(QPoint(x + 5, content.top()), QPoint(content.right(), titleBottom - 1)), Title());

    g.setFont(list->font());
    g.setPen(plain);
    DrawWrappedText(g, QRect(QPoint(x + 5, titleBottom), QPoint(content.right(), content.bottom())), Text(),
                    Qt::AlignLeft, false);
}

// ---------------------------------------------------------------------------
// TMyList

TMyList::TMyList(QWidget *parent)
    : QWidget(parent), FVScrollBar(new TMyThinScrollbar(this)), FHScrollBar(new TMyThinScrollbar(this)),
      FColor(Qt::white), FFontColor(Qt::black), FSelectedColor(ControlColors::Selected()),
      FSelectedFontColor(Qt::white), FHotColor(ControlColors::Hot()), FBorderColor(ControlColors::Border())
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is down, and the hot row would
    // not follow the mouse.
    setMouseTracking(true);
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FItemClass = [](TMyList *list) -> TMyListItem * { return new TMyListItem(list); };
    FTitleFont = font();

    FHScrollBar->SetKind(TMyThinScrollbar::sbHorizontal);
    FHScrollBar->setGeometry(0, height() - kBar, width() - kBar, kBar);
    FVScrollBar->setGeometry(width() - kBar, 0, kBar, height() - kBar);
    for (TMyThinScrollbar *bar : {FHScrollBar, FVScrollBar}) {
        // Only starting values; UpdateList sets the real range before it shows a bar.
        bar->SetRange(200, 300);
        bar->SetPos(0);
        bar->hide();
    }
    connect(FHScrollBar, &TMyThinScrollbar::PosChange, this, [this] { update(); });
    // The vertical bar's position is an item index, not pixels. UpdateList sets that position too,
    // and the comparison with First keeps a signal from there from starting another round.
    connect(FVScrollBar, &TMyThinScrollbar::PosChange, this, [this] {
        TMyListItem *item = Item(FVScrollBar->Pos());
        if (item && item != FItems.First)
            SetFirstVisibleItem(item);
    });
}

TMyList::~TMyList()
{
    // The flag comes first because RemoveItem, UpdateList and RepaintItem return early on it. The
    // selection is dropped directly, without SetSelected, and the owners are cleared so that dying
    // items do not call back into a half-destroyed list.
    FDestroying = true;
    ++FUpdateCount;
    FItems.Selected = nullptr;
    TControlItems<TMyListItem>::Free(FItems.TakeAll(), [](TMyListItem *item) { item->FOwner = nullptr; });
}

TMyListItem *TMyList::InsertObject(int index, const QString &s, TRefObj p)
{
    TMyListItem *item = FItemClass(this);
    // Set here as well, so the item belongs to this list whatever owner the factory passed to its
    // constructor.
    item->FOwner = this;
    item->SetText(s);
    item->SetRefObj(p);
    FItems.Insert(index, item);
    UpdateList();
    return item;
}

TMyListItem *TMyList::Detach(int index)
{
    // The first callback moves the selection to a neighbour, the second corrects the top row. With
    // First at 5, 5 displayed rows and Count at 9, 5 + 5 is more than 8, so the top row becomes 4.
    TMyListItem *item = FItems.Detach(
        index, [this](TMyListItem *next) { SetSelected(next); },
        [this] {
            // Another item went: with the end of the list in view the top
            // row moves up one.
            if (FirstIndex() + DispCount() > Count() - 1)
                FItems.First = FItems.At(std::max(0, FirstIndex() - 1));
        });
    if (!item)
        return nullptr;
    // FMarked holds plain pointers. One left behind would dangle, and a later item at the same
    // address would appear marked.
    FMarked.erase(item);
    UpdateList();
    return item;
}

// Called from the item's destructor. The item is already being freed, so it is only detached here
// and its FOwner is left as it is.
void TMyList::RemoveItem(TMyListItem *item)
{
    if (FDestroying)
        return;
    const int index = IndexOf(item);
    if (index >= 0)
        Detach(index);
}

// The owner is cleared before the item is handed over, so when the caller frees it the destructor
// does not look for it in this list.
std::unique_ptr<TMyListItem> TMyList::Take(int index)
{
    TMyListItem *item = Detach(index);
    if (item)
        item->FOwner = nullptr;
    return std::unique_ptr<TMyListItem>(item);
}

void TMyList::Delete(int index)
{
    Take(index).reset();
}

void TMyList::Clear()
{
    if (FItems.Empty())
        return;
    BeginUpdate();
    // The list is emptied before the selection is dropped, so code that reacts to the change sees
    // no items, while the old ones stay alive until Free. BeginUpdate keeps all this to a single
    // layout at the end.
    const std::vector<TMyListItem *> items = FItems.TakeAll();
    FMarked.clear();
    SetSelected(nullptr);
    TControlItems<TMyListItem>::Free(items, [](TMyListItem *item) { item->FOwner = nullptr; });
    EndUpdate();
}

void TMyList::EndUpdate()
{
    // An EndUpdate without a BeginUpdate does not push the counter below zero. In nested pairs
    // only the outermost one gets past the check in UpdateList.
    if (FUpdateCount > 0)
        --FUpdateCount;
    UpdateList();
}

void TMyList::UpdateList()
{
    if (FUpdateCount > 0 || FDestroying)
        return;
    const TListLayout l =
        ListLayout(width(), height(), FBorderWidth, FItemHeight, Count(), GetMaxDispItemWidth());
    // The result is kept in a field because a child's isVisible is false while the list itself is
    // hidden, and the row and offset calculations need the layout's answer.
    FVVisible = l.VVisible;
    FVScrollBar->setVisible(l.VVisible);
    if (l.VVisible) {
        FVScrollBar->setGeometry(l.VBounds);
        // The vertical bar counts in items, the horizontal one in pixels. The range is set before
        // the position, so the position is applied to the current range.
        FVScrollBar->SetRange(Count(), l.WholeRows);
        FVScrollBar->SetPos(std::max(0, FirstIndex()));
        FVScrollBar->SetPageSize(l.WholeRows);
    }
    FHVisible = l.HVisible;
    FHScrollBar->setVisible(l.HVisible);
    if (l.HVisible) {
        FHScrollBar->setGeometry(l.HBounds);
        FHScrollBar->SetRange(GetMaxDispItemWidth(), l.HBounds.width());
        FHScrollBar->SetPageSize(l.HBounds.width());
    }
    update();
}

TMyListItem *TMyList::Item(int index) const
{
    return FItems.At(index);
}

int TMyList::IndexOf(const TMyListItem *item) const
{
    return FItems.IndexOf(item);
}

TMyListItem *TMyList::GetItemAt(int x, int y) const
{
    return Item(ListItemIndexAt(x, y, width(), FItemHeight, DispCount(), std::max(0, FirstIndex()), Count()));
}

int TMyList::GetItemIconIndexAt(const TMyListItem *item, int x, int y) const
{
    if (!item || item->FOwner != this || FItemHeight < 1)
        return -1;
    // Laid out with top 0, so y is reduced to its offset inside a row: with rows of 20, 45 becomes
    // 5, and the second modulo turns -5 into 15. Whether y really lies on this item's row is left
    // to the caller.
    const TListIconRow row = item->IconRow(-HorizontalOffset(), 0, FItemHeight);
    return ListIconAt(row, x, ((y % FItemHeight) + FItemHeight) % FItemHeight);
}

// Measures only items in and next to the view, not the whole list, so the horizontal bar can come,
// go or change its range as the list scrolls.
int TMyList::GetMaxDispItemWidth() const
{
    const int first = FirstIndex();
    if (first < 0)
        return 0;
    int widest = 0;
    const int last = std::min(Count() - 1, first + DispCount());
    for (int i = first; i <= last; ++i)
        widest = std::max(widest, FItems.At(i)->ItemWidth());
    return widest;
}

// The top row is set anew even if the item is already in view, so the list may move;
// ListMakeVisibleFirst decides where to.
void TMyList::MakeItemVisible(TMyListItem *item)
{
    const int index = IndexOf(item);
    if (index < 0)
        return;
    SetFirstVisibleItem(Item(ListMakeVisibleFirst(index, Count(), WholeRows())));
}

void TMyList::RepaintItem(const TMyListItem *item)
{
    if (FDestroying)
        return;
    const int index = IndexOf(item), first = FirstIndex();
    if (index < 0 || first < 0)
        return;
    const int r = index - first;
    // Row number WholeRows is the cut row below the whole ones, so it has to be repainted too:
    // with 4 whole rows that is row 4.
    if (r >= 0 && r <= WholeRows())
        update(QRect(0, r * FItemHeight, width(), FItemHeight));
}

int TMyList::DispCount() const
{
    return ListDispCount(height(), FBorderWidth, FItemHeight);
}

// Depends on FHVisible from the last UpdateList, so the count can change when the horizontal bar
// comes or goes.
int TMyList::WholeRows() const
{
    return ListWholeRows(height(), FBorderWidth, FItemHeight, FHVisible);
}

int TMyList::HorizontalOffset() const
{
    return FHVisible ? FHScrollBar->Pos() : 0;
}

void TMyList::SetFirstVisibleItem(TMyListItem *item)
{
    if (FItems.SetFirst(item)) {
        UpdateList();
        update();
    }
}

void TMyList::SetItemClass(TItemClass factory)
{
    // An empty factory is ignored, because InsertObject calls FItemClass without a test.
    if (factory)
        FItemClass = std::move(factory);
}

void TMyList::SetBorderWidth(int value)
{
    StoreAndRepaint(*this, FBorderWidth, std::max(0, value));
}

void TMyList::SetListBoxMode(bool value)
{
    if (FListBoxMode == value)
        return;
    FListBoxMode = value;
    // Applies the new mode to the item under the mouse at once instead of waiting for the next
    // move.
    if (isVisible())
        UpdateHotItem();
}

TListIconSizes TMyList::IconSizes() const
{
    TListIconSizes s;
    if (FImages) {
        s.HasImages = true;
        s.ImageWidth = FImages->Width();
        s.ImageHeight = FImages->Height();
    }
    if (FStateImages) {
        s.HasStateImages = true;
        s.StateWidth = FStateImages->Width();
        s.StateHeight = FStateImages->Height();
    }
    return s;
}

void TMyList::SetHotItem(TMyListItem *item)
{
    if (item == FItems.Hot)
        return;
    TMyListItem *old = FItems.Hot;
    // Hot is changed before the repaints are asked for, so both the old and the new row are drawn
    // in their new state.
    FItems.Hot = item;
    RepaintItem(old);
    RepaintItem(item);
}

void TMyList::UpdateHotItem()
{
    TMyListItem *item = FMouseInside ? GetItemAt(FMousePos.x(), FMousePos.y()) : nullptr;
    // In list box mode the selection itself follows the mouse, and no item is hot.
    if (FListBoxMode) {
        SetHotItem(nullptr);
        if (item != FItems.Selected)
            SetSelected(item);
        return;
    }
    if (item == FItems.Hot)
        return;
    // The selected item is not made hot, since its highlight would cover the hot colour anyway.
    SetHotItem(item == FItems.Selected ? nullptr : item);
}

void TMyList::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.fillRect(rect(), FColor);
    g.setFont(font());
    const int count = Count();
    const int b = FBorderWidth;
    if (count > 0 && FItemHeight > 0) {
        const int offset = HorizontalOffset();
        const int rowWidth = FVVisible ? width() - FVScrollBar->width() : width();
        int index = std::max(0, FirstIndex());
        for (int r = 0; r < DispCount() && index < count; ++r, ++index) {
            const int top = r * FItemHeight;
            // Only the left edge moves with the scroll. With offset 30 and row width 200, content
            // starts at -30 and is 230 wide, so it still ends at the row's right edge, where long
            // text is cut.
            const QRect content(-offset, top, rowWidth + offset, FItemHeight);
            const QRect row(b, top, rowWidth - b, FItemHeight);
            // DrawItem is virtual and changes pen and font; saving the painter keeps one item's
            // settings from reaching the next.
            g.save();
            FItems.At(index)->DrawItem(g, content, row);
            g.restore();
        }
    }
    if (FVVisible && FHVisible)
        g.fillRect(QRect(QPoint(width() - FVScrollBar->width() - b, height() - FHScrollBar->height() - b),
                         QPoint(width() - b - 1, height() - b - 1)),
                   FColor);
    // Drawn last because the rows start at y 0 and would otherwise paint over the border.
    if (b > 0)
        DrawOutline(g, rect(), FBorderColor, b);
}

void TMyList::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    if (FItems.Empty())
        return;
    const int count = Count(), w = WholeRows();
    // Growing the list near its end would leave empty rows, so the top row moves back: 10 items,
    // first 5 and now 6 whole rows give 11 > 9 and first 4.
    if (FirstIndex() + w > count - 1)
        FItems.First = FItems.At(std::max(0, count - w));
    UpdateList();
}

void TMyList::Press(QMouseEvent *e, bool doubleClick)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    FMousePos = e->position().toPoint();
    FMouseInside = true;
    // SetSelected can run a handler that deletes this list; the QPointer then becomes null and no
    // member may be touched.
    const QPointer<TMyList> alive(this);
    TMyListItem *item = GetItemAt(FMousePos.x(), FMousePos.y());
    if (!item)
        return;
    const int dispCount = DispCount();
    // With 5 displayed and 4 whole rows, a press on row 4 scrolls by one. The item was looked up
    // before this, so the one under the mouse at the press is still the one selected.
    if (dispCount != WholeRows() && IndexOf(item) - FirstIndex() == dispCount - 1) {
        // A press on the cut last row brings that row into full view.
        FItems.First = Item(FirstIndex() + 1);
        UpdateList();
    }
    if (item != FItems.Selected) {
        SetSelected(item);
        // A Change handler may have removed the item or the list.
        if (!alive || IndexOf(item) < 0)
            return;
    }
    // Scrolling goes by whole rows, so the mouse's offset inside the row, which is all this call
    // uses of y, is still right.
    const int icon = GetItemIconIndexAt(item, FMousePos.x(), FMousePos.y());
    // A press on an icon is reported for any button and takes the place of a double click. List
    // box mode ignores icons.
    if (!FListBoxMode && icon >= 0)
        emit ItemIconClick(item, icon);
    else if (doubleClick && e->button() == Qt::LeftButton)
        emit ItemDblClick(item);
}

void TMyList::mousePressEvent(QMouseEvent *e)
{
    Press(e, false);
}

void TMyList::mouseDoubleClickEvent(QMouseEvent *e)
{
    Press(e, true);
}

void TMyList::mouseMoveEvent(QMouseEvent *e)
{
    QWidget::mouseMoveEvent(e);
    FMousePos = e->position().toPoint();
    FMouseInside = true;
    UpdateHotItem();
    if (FListBoxMode)
        return;
    const Qt::CursorShape shape = cursor().shape();
    // A cursor other than the arrow or the hand was set elsewhere and is left alone.
    if (shape != Qt::ArrowCursor && shape != Qt::PointingHandCursor)
        return;
    bool hand = false;
    // The hand is shown only if something is connected to ItemIconClick, and only over the two
    // state images, not the item image.
    if (isSignalConnected(QMetaMethod::fromSignal(&TMyList::ItemIconClick))) {
        const int icon =
            GetItemIconIndexAt(GetItemAt(FMousePos.x(), FMousePos.y()), FMousePos.x(), FMousePos.y());
        hand = icon == 1 || icon == 2;
    }
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TMyList::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    FMouseInside = false;
    SetHotItem(nullptr);
}

void TMyList::keyPressEvent(QKeyEvent *e)
{
    // The keypad modifier is masked out, so the arrow and page keys of the numeric pad work like
    // the others.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (FItems.Empty() || (mods != Qt::NoModifier && mods != Qt::ControlModifier)) {
        QWidget::keyPressEvent(e);
        return;
    }
    TListNavState s;
    s.Count = Count();
    s.First = std::max(0, FirstIndex());
    s.Sel = ItemIndex();
    s.WholeRows = WholeRows();
    s.DispCount = DispCount();
    s.HVisible = FHVisible;
    s.HPos = FHScrollBar->Pos();
    s.HMaxRange = FHScrollBar->MaxRange();
    s.HBarWidth = FHScrollBar->width();
    const TListNavResult r = ListKeyMove(s, e->key(), mods == Qt::ControlModifier);
    if (!r.Handled) {
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    const QPointer<TMyList> alive(this);
    if (r.PreSel >= 0) {
        if (r.PreSelSilent) {
            // The silent case stores the starting item without SetSelected, so the only selection
            // change to go through it is the final one below.
            FItems.Selected = Item(r.PreSel);
            RepaintItem(FItems.Selected);
        } else {
            SetSelected(Item(r.PreSel));
        }
    }
    // The preselection may have run a handler that deleted or emptied the list.
    if (!alive || FItems.Empty())
        return;
    if (r.HPos != s.HPos) {
        FHScrollBar->SetPos(r.HPos);
        update();
    }
    // The scroll comes before the selection because SetSelected may run a handler that deletes the
    // list; only the checked call follows it.
    SetFirstVisibleItem(Item(r.First));
    SetSelected(Item(r.Sel));
    if (alive)
        UpdateHotItem();
}

void TMyList::wheelEvent(QWheelEvent *e)
{
    // Accepted even when the list cannot move, so the wheel does not scroll a parent once the end
    // is reached.
    e->accept();
    FMousePos = e->position().toPoint();
    FMouseInside = rect().contains(FMousePos);
    const int delta = e->angleDelta().y();
    if (delta == 0 || FItems.Empty())
        return;
    const int first = std::max(0, FirstIndex());
    const int n = ListWheelFirst(Count(), first, WholeRows(), delta);
    if (n != first)
        SetFirstVisibleItem(Item(n));
    // The rows have moved under a mouse that stands still, so the item below it has to be found
    // again.
    UpdateHotItem();
}
