/*
 * Shows a list of pictures either as a scrolling grid or as one large picture beside a strip of
 * small ones. The arithmetic sits in two geometry types: Layout builds one from the panel's size
 * and settings, and painting, hit tests, keys and the scroll bar ask it for rectangles, indices
 * and scroll values. The panel keeps its first, selected and hot items as pointers in FItems,
 * while items point back through FOwner. UpdateLayout refreshes the layout, clamps the first item
 * and then sets the bar, in that order, as the later steps build on the earlier ones.
 */
#include "myimagepanel.h"

#include "consoleuilog.h"
#include "controlcolors.h"
#include "controltext.h"
#include "gradient.h"
#include "mythinscrollbar.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>

namespace {
constexpr int kBar = TMyThinScrollbar::Thickness;

// A rectangle from its left, top and its right and bottom one past the end.
QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}
// QRect::right() is left + width - 1, the last pixel inside. RightEnd and BottomEnd give the edge
// one past it, the form Span() takes, so areas can be split and rejoined without losing a pixel.
int RightEnd(const QRect &r)
{
    return r.left() + r.width();
}
int BottomEnd(const QRect &r)
{
    return r.top() + r.height();
}
// The far edges are excluded, so a point where two rectangles touch belongs to just one of them.
bool Inside(const QRect &r, int x, int y)
{
    return x >= r.left() && x < RightEnd(r) && y >= r.top() && y < BottomEnd(r);
}

// A move of the selection to `target` (clipped to the items) that brings
// it into view; nothing without a selection.
void StepTo(TPanelKeyResult &r, int sel, int target, int last)
{
    if (sel < 0)
        return;
    // std::clamp needs last >= 0; both Key() methods ensure it by returning early for an empty
    // list. Page Down by 16 from item 14 of 20 aims at 30 and lands on 19.
    r.Sel = std::clamp(target, 0, last);
    r.MakeVisible = true;
}

// The keys both views answer alike: Left / Right one item (when there is
// one), Page Up / Down one page. False for any other key.
bool StepKey(TPanelKeyResult &r, int key, int sel, int last, int page)
{
    // Left on the first item and Right on the last still return true: the key is used up here and
    // does not travel on to the parent widget.
    switch (key) {
    case Qt::Key_Left:
        if (sel > 0)
            StepTo(r, sel, sel - 1, last);
        return true;
    case Qt::Key_Right:
        if (sel >= 0 && sel < last)
            StepTo(r, sel, sel + 1, last);
        return true;
    case Qt::Key_PageUp:
        StepTo(r, sel, sel - page, last);
        return true;
    case Qt::Key_PageDown:
        StepTo(r, sel, sel + page, last);
        return true;
    default:
        return false;
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// Gallery geometry

void TPanelArea::SetArea(int width, int height, int textHeight, int count)
{
    Width = width;
    Height = height;
    // Negative text heights count as 0, so a caption cannot eat into the row of its picture.
    TextHeight = std::max(0, textHeight);
    Count = count;
}

// The bar's width is set aside whether or not the bar shows, so columns do not shift when it
// appears. With 500 pixels left beside the bar, height 500, imageWidth 100 and textHeight 25,
// pictures are 100 by 75: Col = 480 / 120 = 4, XSpace = 100 / 5 = 20, Row = 480 / 120 = 4 and
// YSpace = 20.
TGalleryGeometry TGalleryGeometry::Layout(int width, int height, int imageWidth, int textHeight, int count)
{
    TGalleryGeometry g;
    g.SetArea(width, height, textHeight, count);
    TGalleryViewInfo &i = g.Info;
    i.ImageWidth = imageWidth;
    i.ImageHeight = std::max(0, imageWidth * 3 / 4);
    // Without room for a grid Col stays 0, which is why the methods that divide by Info.Col test
    // Empty() first.
    if (width - kBar <= 0 || height <= 0 || imageWidth < 1) {
        i.Col = i.Row = i.XSpace = i.YSpace = 0;
        return g;
    }
    // One column and one row are kept even when the window is smaller than a picture. XSpace then
    // turns negative, which centres the picture and cuts off both sides; YSpace does not go below
    // 20.
    i.Col = std::max(1, (width - kBar - 20) / (imageWidth + 20));
    i.XSpace = (width - kBar - i.Col * imageWidth) / (i.Col + 1);
    i.Row = std::max(1, (height - 20) / (i.ImageHeight + g.TextHeight + 20));
    i.YSpace = std::max(20, (height - (i.ImageHeight + g.TextHeight) * i.Row) / (i.Row + 1));
    return g;
}

int TGalleryGeometry::Rows() const
{
    // Rounds up so that a part-filled row counts: 9 items in 4 columns give (9 + 3) / 4 = 3 rows.
    return Empty() ? 0 : (Count + Info.Col - 1) / Info.Col;
}

int TGalleryGeometry::Total() const
{
    if (Empty())
        return 0;
    // There is a gap above each row and one more below the last. Three rows of 75 + 25 with gaps
    // of 20 come to 300 + 80 = 380.
    const int rows = Rows();
    return rows * (Info.ImageHeight + TextHeight) + (rows + 1) * Info.YSpace;
}

QRect TGalleryGeometry::ImageRect(int index, int scroll) const
{
    if (Empty() || index < 0)
        return QRect();
    // Items run left to right, then down. Index 6 in 4 columns is row 1, column 2; with XSpace 20
    // and ImageWidth 100 its left is 20 + 2 * 120 = 260. Scrolling moves the top alone.
    const int r = index / Info.Col, c = index % Info.Col;
    return QRect(Info.XSpace + c * (Info.ImageWidth + Info.XSpace), Info.YSpace + r * Pitch() - scroll,
                 Info.ImageWidth, Info.ImageHeight);
}

QRect TGalleryGeometry::TextRect(int index, int scroll) const
{
    const QRect image = ImageRect(index, scroll);
    return image.isNull() ? QRect() : QRect(image.left(), BottomEnd(image), image.width(), TextHeight);
}

int TGalleryGeometry::ItemAt(int x, int y, int scroll) const
{
    // Works ImageRect() backwards. A pitch begins with its gap, so a remainder inside the gap is a
    // miss, while the caption under a picture belongs to its item. A point past the last column,
    // or in the unfilled end of the last row, gives -1.
    const int pitchX = Info.ImageWidth + Info.XSpace, p = Pitch();
    if (Empty() || Count <= 0 || pitchX <= 0 || p <= 0 || x < 0 || y + scroll < 0)
        return -1;
    const int c = x / pitchX;
    if (!(x % pitchX > Info.XSpace && c < Info.Col))
        return -1;
    const int r = (y + scroll) / p;
    if (!((y + scroll) % p > Info.YSpace))
        return -1;
    const int index = r * Info.Col + c;
    return index < Count ? index : -1;
}

int TGalleryGeometry::FirstFullRow(int scroll) const
{
    // Rounds up, because a row cut off at the top is not in full view. With a pitch of 120, scroll
    // 0 gives row 0, scroll 120 gives row 1 and scroll 130 gives row 2.
    const int p = Pitch();
    return p > 0 ? (std::max(0, scroll) + p - 1) / p : 0;
}

int TGalleryGeometry::LastFullRow(int scroll) const
{
    const int p = Pitch();
    if (p <= 0)
        return 0;
    // The division counts the pitches that end inside the window, and the last such row is one
    // less: height 500 and pitch 120 at scroll 0 give 4, so row 3. A window too low for one row
    // answers 0.
    const int last = (scroll + Height) / p;
    return last > 0 ? last - 1 : last;
}

int TGalleryGeometry::ClampFirst(int first) const
{
    // A negative first means there is no first item and is handed back unchanged.
    if (Empty() || first < 0)
        return first;
    const int page = Info.Col * Info.Row;
    if (Count >= page + first)
        return first;
    // Goes to the start of the row, then back row by row until a full page fits. With 20 items and
    // a 4 by 4 page, first 9 becomes 8 and then 4, since 4 + 16 = 20.
    int start = Info.Col * (first / Info.Col);
    while (Count < page + start && start > 0)
        start -= Info.Col;
    return std::max(start, 0);
}

int TGalleryGeometry::MakeVisibleScroll(int index, int scroll, int maxScroll) const
{
    if (Empty() || index < 0)
        return scroll;
    // Moves by whole pitches, first up until the row is not above the view, then down until it is
    // not below it. A row already in full view leaves the scroll as it is.
    const int r = index / Info.Col, p = Pitch();
    int v = scroll;
    while (r < FirstFullRow(v)) {
        const int next = std::max(0, v - p);
        // At the top, or at maxScroll in the loop below, a step changes nothing; without these
        // exits the loops would not end when the row cannot be shown in full.
        if (next == v)
            break;
        v = next;
    }
    while (LastFullRow(v) < r) {
        const int next = std::min(v + p, maxScroll);
        if (next <= v)
            break;
        v = next;
    }
    return v;
}

TPanelKeyResult TGalleryGeometry::Key(int key, bool ctrl, int sel, int scroll, int maxScroll,
                                      bool barVisible) const
{
    TPanelKeyResult r;
    if (Empty() || Count <= 0)
        return r;
    const int last = Count - 1, col = Info.Col;
    r.Handled = true;
    // The shared keys come first with a page of Col * Row items, which leaves Home, End, Up and
    // Down for the switch.
    if (StepKey(r, key, sel, last, col * Info.Row))
        return r;
    // The last item of the last row in full view.
    const auto lastShown = [&] {
        const int p = Pitch();
        int row = (scroll + Height) / p;
        if ((scroll + Height) % p > 0)
            row = std::max(0, row - 1);
        return std::clamp(col * (row + 1) - 1, 0, last);
    };
    switch (key) {
    case Qt::Key_Home:
        if (ctrl) {
            r.Sel = 0;
            // ApplyKey() acts on a ScrollTo of 0 or more, so -1 leaves a hidden bar alone.
            r.ScrollTo = barVisible ? 0 : -1;
        } else {
            // The first row in full view can lie past the last item when the window shows little
            // more than a cut-off row, hence the limit to last.
            r.Sel = std::min(FirstFullRow(scroll) * col, last);
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            r.Sel = last;
            r.ScrollTo = barVisible ? maxScroll : -1;
        } else {
            r.Sel = lastShown();
        }
        break;
    case Qt::Key_Down:
        if (ctrl)
            r.Sel = lastShown();
        else
            StepTo(r, sel, sel + col, last);
        break;
    case Qt::Key_Up:
        if (ctrl)
            r.Sel = std::min(FirstFullRow(scroll) * col, last);
        else
            StepTo(r, sel, sel - col, last);
        break;
    default:
        // Takes back the Handled set above, so that keyPressEvent() passes the key on to QWidget.
        r.Handled = false;
    }
    return r;
}

// ---------------------------------------------------------------------------
// Single-view geometry

TSingleGeometry TSingleGeometry::Layout(int width, int height, TThumbePos pos, int thumbWidth, int thumbSpace,
                                        int textHeight, int count)
{
    // Fits as many small pictures as the strip's length allows, less 40 pixels, and centres them.
    // Width 600, thumbWidth 80 and thumbSpace 10 give a pitch of 90, vcount = 560 / 90 = 6 and
    // Margin = (600 - 540) / 2 = 30. With just 3 items vcount is 3 and Margin grows to 165.
    TSingleGeometry g;
    g.SetArea(width, height, textHeight, count);
    TSingleViewInfo &i = g.Info;
    i.Pos = pos;
    i.ImageWidth = thumbWidth;
    i.ImageSpace = thumbSpace;
    i.ImageHeight = std::max(0, thumbWidth * 3 / 4);
    const int pitch = g.ThumbPitch();
    if (g.Horizontal()) {
        i.BarHeight = i.ImageHeight + kBar + 2 * i.VMargin;
        i.vcount = pitch > 0 ? std::clamp((width - 40) / pitch, 0, count) : 0;
        i.Margin = (width - pitch * i.vcount) / 2;
    } else {
        // A vertical strip is as thick as the pictures are wide, and its pitch runs along the
        // picture height instead.
        i.BarHeight = std::max(0, thumbWidth) + kBar + 2 * i.VMargin;
        const int pitchY = i.ImageHeight + i.ImageSpace;
        i.vcount = pitchY > 0 ? std::clamp((height - 40) / pitchY, 0, count) : 0;
        i.Margin = (height - pitchY * i.vcount) / 2;
    }
    return g;
}

int TSingleGeometry::ThumbPitch() const
{
    return Horizontal() ? Info.ImageWidth + Info.ImageSpace : Info.ImageHeight + Info.ImageSpace;
}

QRect TSingleGeometry::Strip() const
{
    // BarHeight is the strip's thickness: a height at the top and bottom, a width at the left and
    // right.
    const int b = Info.BarHeight;
    switch (Info.Pos) {
    case tpTop:
        return Span(0, 0, Width, b);
    case tpBottom:
        return Span(0, Height - b, Width, Height);
    case tpLeft:
        return Span(0, 0, b, Height);
    case tpRight:
        return Span(Width - b, 0, Width, Height);
    }
    return QRect();
}

QRect TSingleGeometry::LargeArea() const
{
    // Ten pixels stay free between the strip and the large picture; a point there belongs to
    // neither, so ItemAt() answers -1.
    const int b = Info.BarHeight;
    switch (Info.Pos) {
    case tpTop:
        return Span(0, b + 10, Width, Height);
    case tpBottom:
        return Span(0, 0, Width, Height - b - 10);
    case tpLeft:
        return Span(b + 10, 0, Width, Height);
    case tpRight:
        return Span(0, 0, Width - b - 10, Height);
    }
    return QRect();
}

QRect TSingleGeometry::PictureRect() const
{
    const QRect a = LargeArea();
    return Span(a.left(), a.top(), RightEnd(a), BottomEnd(a) - TextHeight);
}

QRect TSingleGeometry::CaptionRect() const
{
    // Takes the TextHeight pixels that PictureRect() leaves at the bottom, so the two together
    // cover the large area.
    const QRect a = LargeArea();
    return Span(a.left(), BottomEnd(a) - TextHeight, RightEnd(a), BottomEnd(a));
}

QRect TSingleGeometry::ThumbArea() const
{
    const QRect s = Strip();
    // Margin centres the small pictures along the strip. Across it, VMargin is kept on both sides
    // and kBar on one: below the pictures in a horizontal strip, at the outer edge in a vertical
    // one. BarBounds() relies on that free side.
    const int m = Info.Margin, v = Info.VMargin;
    switch (Info.Pos) {
    case tpTop:
    case tpBottom:
        return Span(s.left() + m, s.top() + v, RightEnd(s) - m, BottomEnd(s) - v - kBar);
    case tpLeft:
        return Span(s.left() + v + kBar, s.top() + m, RightEnd(s) - v, BottomEnd(s) - m);
    case tpRight:
        return Span(s.left() + v, s.top() + m, RightEnd(s) - v - kBar, BottomEnd(s) - m);
    }
    return QRect();
}

QRect TSingleGeometry::BarBounds() const
{
    // 2 pixels beside the small pictures, on the side the strip keeps free.
    const QRect a = ThumbArea();
    switch (Info.Pos) {
    case tpTop:
    case tpBottom:
        return QRect(a.left(), BottomEnd(a) + 2, a.width(), kBar);
    case tpLeft:
        return QRect(a.left() - 2 - kBar, a.top(), kBar, a.height());
    case tpRight:
        return QRect(RightEnd(a) + 2, a.top(), kBar, a.height());
    }
    return QRect();
}

QRect TSingleGeometry::ThumbRect(int k) const
{
    // k counts from the first picture shown, not from item 0. Margin needs no strip offset,
    // because each strip starts at 0 in the direction it runs.
    const QRect a = ThumbArea();
    if (Horizontal())
        return QRect(Info.Margin + k * ThumbPitch(), a.top(), Info.ImageWidth, a.height());
    return QRect(a.left(), Info.Margin + k * ThumbPitch(), a.width(), Info.ImageHeight);
}

int TSingleGeometry::ThumbsShown(int first) const
{
    // Counts the pictures that fit whole and stops at the end of the list, so paintEvent() can use
    // first + k as an index without a further check.
    const QRect a = ThumbArea();
    int k = 0;
    for (; first + k < Count; ++k) {
        const QRect r = ThumbRect(k);
        if (Horizontal() ? RightEnd(r) > RightEnd(a) : BottomEnd(r) > BottomEnd(a))
            break;
    }
    return k;
}

int TSingleGeometry::ItemAt(int x, int y, int first, int selected) const
{
    // The large picture and its caption stand for the selected item, so this may be -1 when
    // nothing is selected.
    if (Inside(LargeArea(), x, y))
        return selected;
    const int pitch = ThumbPitch();
    if (!Inside(ThumbArea(), x, y) || pitch <= 0 || first < 0)
        return -1;
    // The reverse of ThumbRect(). The space after a small picture counts as part of it: with
    // Margin 30 and pitch 90, x = 215 gives 185 / 90 = 2, the item at first + 2.
    const int k = ((Horizontal() ? x : y) - Info.Margin) / pitch;
    return k >= 0 && k < Info.vcount && first + k < Count ? first + k : -1;
}

int TSingleGeometry::ClampFirst(int first) const
{
    // Moves back until the strip is filled or item 0 is reached: with 10 items and vcount 6, first
    // 7 becomes 4.
    while (first > 0 && first + Info.vcount > Count)
        --first;
    return first;
}

int TSingleGeometry::MakeVisibleFirst(int index, int first) const
{
    // Shifts by the least amount: an item before the strip becomes its first, one behind it
    // becomes its last. With vcount 6 and first 0, index 9 gives 4, so items 4 to 9 show.
    if (index < first)
        return index;
    if (index >= first + Info.vcount)
        return std::max(0, index - Info.vcount + 1);
    return first;
}

TPanelKeyResult TSingleGeometry::Key(int key, bool ctrl, int sel, int first, bool barVisible) const
{
    TPanelKeyResult r;
    if (Count <= 0)
        return r;
    const int last = Count - 1;
    r.Handled = true;
    if (StepKey(r, key, sel, last, Info.vcount))
        return r;
    switch (key) {
    case Qt::Key_Home:
        if (ctrl) {
            r.Sel = 0;
            // ScrollTo is an item index here, since the single view's bar counts items; in the
            // gallery it is in pixels.
            r.ScrollTo = barVisible ? 0 : -1;
        } else {
            r.Sel = std::clamp(first, 0, last);
        }
        break;
    case Qt::Key_End:
        if (ctrl) {
            r.Sel = last;
            // The last useful start still fills the strip: 12 items with vcount 6 give 6.
            r.ScrollTo = barVisible ? std::max(0, Count - Info.vcount) : -1;
        } else {
            r.Sel = std::clamp(first + Info.vcount - 1, 0, last);
        }
        break;
    // Up and Down end here too, so in this view they are left to QWidget.
    default:
        r.Handled = false;
    }
    return r;
}

// ---------------------------------------------------------------------------
// TMyImagePanelItem

TMyImagePanelItem::TMyImagePanelItem(TMyImagePanel *owner) : FOwner(owner) {}

// Covers an item that is deleted directly. Take(), Clear() and the panel's destructor reset FOwner
// beforehand, so freeing an item through them does not come back into the panel.
TMyImagePanelItem::~TMyImagePanelItem()
{
    // The panel must not keep a pointer to a freed item.
    if (FOwner)
        FOwner->RemoveItem(this);
}

void TMyImagePanelItem::LoadImage()
{
    if (FLoaded)
        return;
    // Set before the attempt, so a file that cannot be read is tried once and not again at each
    // paint.
    FLoaded = true;
    const QFileInfo info(FFileName);
    const QString ext = info.suffix().toUpper();
    // The suffix alone picks the format, in upper or lower case. Other suffixes, JPEG among them,
    // go straight to the placeholder below without opening the file.
    const char *format = ext == QLatin1String("JPG") ? "JPEG" : ext == QLatin1String("BMP") ? "BMP" : nullptr;
    if (format && info.isFile()) {
        QImageReader reader(FFileName, format);
        reader.setDecideFormatFromContent(false);
        if (reader.read(&FImage)) {
            FMissed = false;
            return;
        }
        qCInfo(lcConsoleUi) << "picture" << FFileName << "not readable:" << reader.errorString();
    }
    // The placeholder is a real image, so scaling and the proportions in DrawSingleItem() work as
    // for a loaded one. FMissed makes DrawFramedImage() write the panel's missed text in its
    // place.
    FImage = QImage(720, 576, QImage::Format_RGB32);
    FImage.fill(Qt::white);
    FMissed = true;
}

const QImage &TMyImagePanelItem::Image()
{
    LoadImage();
    return FImage;
}

bool TMyImagePanelItem::Missed()
{
    LoadImage();
    return FMissed;
}

QImage TMyImagePanelItem::GetThumbImage(int w, int h)
{
    if (w <= 0 || h <= 0)
        return QImage();
    // Stretches to exactly w by h without keeping the proportions. The result is not kept, so each
    // call scales again.
    return Image().scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

void TMyImagePanelItem::SetText(const QString &value)
{
    // A repaint is enough: the caption's height is a setting of the panel and does not follow the
    // text.
    FText = value;
    if (FOwner)
        FOwner->RepaintItem(this);
}

int TMyImagePanelItem::Index() const
{
    return FOwner ? FOwner->IndexOf(this) : -1;
}

bool TMyImagePanelItem::IsVisible() const
{
    if (!FOwner)
        return false;
    const int i = Index(), first = FOwner->FirstIndex();
    return i >= 0 && first >= 0 && i >= first && i <= first + FOwner->DispCount();
}

void TMyImagePanelItem::DrawFramedImage(QPainter &g, const QRect &rect, int penWidth,
                                        const QColor &frameColor)
{
    const int l = rect.left(), t = rect.top();
    // The right and bottom 4 pixels are kept for the outline and the shadow. In a 100 by 75
    // rectangle at (0, 0) the picture covers 96 by 71, and the outer shadow lines lie at x = 98
    // and y = 73, still inside. A rectangle too small for this draws nothing.
    const int r = RightEnd(rect) - 4, b = BottomEnd(rect) - 4;
    if (r <= l || b <= t)
        return;
    const QRect picture = Span(l, t, r, b);
    if (Missed()) {
        g.fillRect(picture, Qt::white);
        g.setPen(Qt::black);
        DrawElidedLine(g, picture, FOwner ? FOwner->MissedText() : QString(), Qt::AlignHCenter);
    } else {
        g.drawImage(picture, Image());
    }
    // Shadow along the bottom and the right.
    g.fillRect(Span(l + 2, b + 1, r + 2, b + 2), Qt::black);
    g.fillRect(Span(r + 1, t + 2, r + 2, b + 1), Qt::black);
    // A second, lighter line one pixel further out softens the shadow's edge.
    const QColor soft(51, 51, 51);
    g.fillRect(Span(l + 3, b + 2, r + 3, b + 3), soft);
    g.fillRect(Span(r + 2, t + 3, r + 3, b + 2), soft);
    DrawOutline(g, Span(l, t, r + 1, b + 1), frameColor, penWidth >= 2 ? 2 : 1);
}

void TMyImagePanelItem::DrawGalleryItem(QPainter &g, const QRect &imageRect, const QRect &textRect)
{
    TMyImagePanel *panel = FOwner;
    if (!panel)
        return;
    QColor frame = panel->NormalBorderColor(), text = panel->FontColor();
    int pen = 1;
    // Selected is tested before hot, so an item that is both shows the selection colours.
    if (panel->Selected() == this) {
        frame = panel->SelectedBorderColor();
        text = panel->SelectedFontColor();
        pen = 2;
    } else if (panel->HotItem() == this) {
        frame = panel->HotBorderColor();
        text = panel->HotFontColor();
        pen = 2;
    }
    DrawFramedImage(g, imageRect, pen, frame);
    // The caption's ground is painted before the text, in the panel's own colour.
    g.fillRect(textRect, panel->Color());
    g.setPen(text);
    g.setFont(panel->font());
    DrawWrappedText(g, textRect, FText, Qt::AlignHCenter, true);
}

void TMyImagePanelItem::DrawSingleItem(QPainter &g, const QRect &imageRect, const QRect &textRect)
{
    TMyImagePanel *panel = FOwner;
    if (!panel)
        return;
    const QImage &picture = Image();
    // Fits the picture into the box with its proportions kept, centred in the direction that has
    // room to spare. An imageRect of 410 by 310 leaves a box of 400 by 300; a 720 by 576 picture
    // is taller in proportion (0.8 against 0.75), so it gets the full height 300, width 300 * 720
    // / 576 = 375 and a left offset of 17.
    const QRect box = imageRect.adjusted(5, 5, -5, -5);
    if (box.width() > 0 && box.height() > 0 && !picture.isNull()) {
        QRect fitted;
        if (double(box.height()) / box.width() > double(picture.height()) / picture.width()) {
            // The product is formed in 64 bits, as width times height of a large picture can
            // exceed an int.
            const int h = int(qint64(box.width()) * picture.height() / picture.width());
            fitted = QRect(box.left(), imageRect.top() + (imageRect.height() - h) / 2, box.width(), h);
        } else {
            const int w = int(qint64(box.height()) * picture.width() / picture.height());
            fitted = QRect(imageRect.left() + (imageRect.width() - w) / 2, box.top(), w, box.height());
        }
        DrawFramedImage(g, fitted, 1, panel->NormalBorderColor());
    }
    g.fillRect(textRect, panel->Color());
    g.setPen(panel->FontColor());
    g.setFont(panel->font());
    DrawWrappedText(g, textRect, FText, Qt::AlignHCenter, true);
}

void TMyImagePanelItem::DrawThumb(QPainter &g, const QRect &rect)
{
    if (!FOwner || rect.width() <= 0 || rect.height() <= 0)
        return;
    // Fills the whole slot without keeping the proportions. The outline goes on afterwards, or the
    // picture would cover it.
    g.drawImage(rect, Image());
    if (FOwner->Selected() == this)
        DrawOutline(g, rect.adjusted(1, 1, -1, -1), FOwner->SelectedBorderColor(), 2);
    else if (FOwner->HotItem() == this)
        DrawOutline(g, rect.adjusted(1, 1, -1, -1), FOwner->HotBorderColor(), 2);
}

// ---------------------------------------------------------------------------
// TMyImagePanel

TMyImagePanel::TMyImagePanel(QWidget *parent)
    : QWidget(parent), FBorderColor(ControlColors::Border()), FHotBorderColor(ControlColors::Hot()),
      FSelectedFontColor(Qt::white), FSelectedBorderColor(ControlColors::Selected()),
      FHotFontColor(ControlColors::Hot()), FScrollBar(new TMyThinScrollbar(this)),
      FNormalBorderColor(Qt::white), FMissedText(QStringLiteral("file missed")), FColor(Grey(240)),
      FFontColor(Qt::black)
{
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events just while a button is down, and hovering would not
    // change the hot item.
    setMouseTracking(true);
    // Tells Qt not to clear the background, so paintEvent() has to fill the whole rectangle
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FItemClass = [](TMyImagePanel *panel) -> TMyImagePanelItem * { return new TMyImagePanelItem(panel); };
    FScrollBar->hide();
    connect(FScrollBar, &TMyThinScrollbar::PosChange, this, &TMyImagePanel::ScrollBarMoved);
    UpdateLayout();
}

TMyImagePanel::~TMyImagePanel()
{
    // FDestroying and the raised count keep RemoveItem() and UpdateList() from working on a
    // half-destroyed panel while the items go. Selected is cleared directly, not through
    // SetSelected().
    FDestroying = true;
    ++FUpdateCount;
    FItems.Selected = nullptr;
    TControlItems<TMyImagePanelItem>::Free(FItems.TakeAll(),
                                           [](TMyImagePanelItem *item) { item->FOwner = nullptr; });
}

TMyImagePanelItem *TMyImagePanel::InsertObject(int index, const QString &fileName, const QString &text,
                                               TRefObj p)
{
    // The factory must return an item, as the result is used unchecked. FOwner is set here
    // whatever the factory did, and FText is written directly because the item is not in the list
    // yet and has nothing to repaint. The file is not read until the picture is first needed.
    TMyImagePanelItem *item = FItemClass(this);
    item->FOwner = this;
    item->FText = text;
    item->FFileName = fileName;
    item->FRefObj = p;
    FItems.Insert(index, item);
    UpdateList();
    return item;
}

TMyImagePanelItem *TMyImagePanel::Detach(int index)
{
    // Removing near the end must not leave the last page part empty.
    TMyImagePanelItem *item = FItems.Detach(
        index, [this](TMyImagePanelItem *next) { SetSelected(next); }, [this] { ClampFirstVisible(); });
    // Nothing was taken out, so the layout and the bar stay as they are. A detached item still has
    // its FOwner; clearing it is up to the caller.
    if (!item)
        return nullptr;
    ClampFirstVisible();
    UpdateList();
    return item;
}

void TMyImagePanel::RemoveItem(TMyImagePanelItem *item)
{
    // The destructor has already emptied the list, so there is nothing left to take out.
    if (FDestroying)
        return;
    const int index = IndexOf(item);
    if (index >= 0)
        Detach(index);
}

std::unique_ptr<TMyImagePanelItem> TMyImagePanel::Take(int index)
{
    // Passes ownership to the caller; an index that yields no item gives an empty pointer. FOwner
    // is cleared so that the item's later end does not reach back to this panel.
    TMyImagePanelItem *item = Detach(index);
    if (item)
        item->FOwner = nullptr;
    return std::unique_ptr<TMyImagePanelItem>(item);
}

void TMyImagePanel::Delete(int index)
{
    // Going through Take() means FOwner is already null when the item's destructor runs, so the
    // item is not detached a second time.
    Take(index).reset();
}

void TMyImagePanel::Clear()
{
    // The list is emptied first and the items are freed last, so they are still alive while
    // SetSelected(nullptr) runs.
    const std::vector<TMyImagePanelItem *> items = FItems.TakeAll();
    SetSelected(nullptr);
    TControlItems<TMyImagePanelItem>::Free(items, [](TMyImagePanelItem *item) { item->FOwner = nullptr; });
    update();
}

void TMyImagePanel::EndUpdate()
{
    // Calls may nest: UpdateList() returns at once until the count is back at 0. A surplus
    // EndUpdate() does not take the count below 0.
    if (FUpdateCount > 0)
        --FUpdateCount;
    UpdateList();
}

void TMyImagePanel::UpdateList()
{
    if (FUpdateCount > 0 || FDestroying)
        return;
    UpdateScrollBar();
    update();
}

TGalleryGeometry TMyImagePanel::Gallery() const
{
    // Worked out anew at each call from the current size, settings and item count, so an insert or
    // a removal cannot leave it out of date. Single() does the same.
    return TGalleryGeometry::Layout(width(), height(), FGalleryViewInfo.ImageWidth, FTextHeight, Count());
}

TSingleGeometry TMyImagePanel::Single() const
{
    return TSingleGeometry::Layout(width(), height(), FSingleViewInfo.Pos, FSingleViewInfo.ImageWidth,
                                   FSingleViewInfo.ImageSpace, FTextHeight, Count());
}

int TMyImagePanel::GalleryScroll() const
{
    // A hidden bar may still hold an old position, which must not shift a grid that fits the
    // window.
    return FBarVisible ? FScrollBar->Pos() : 0;
}

void TMyImagePanel::ClampFirstVisible()
{
    const int first = FirstIndex();
    if (first < 0)
        return;
    int clamped = first;
    if (FViewType == mipvtGallery)
        clamped = Gallery().ClampFirst(first);
    else if (FViewType == mipvtSingle)
        clamped = Single().ClampFirst(first);
    // The first item is kept as a pointer, so it stays the same item when others are inserted
    // before it.
    FItems.First = Item(clamped);
}

void TMyImagePanel::UpdateLayout()
{
    if (FViewType == mipvtGallery) {
        FScrollBar->SetKind(TMyThinScrollbar::sbVertical);
        FScrollBar->setGeometry(width() - kBar, 0, kBar, height() - kBar);
        // Layout() copies the picture width back unchanged, so storing the whole result keeps the
        // setting and refreshes the derived values. The single view's position, width and space
        // survive in the same way.
        FGalleryViewInfo = Gallery().Info;
    } else if (FViewType == mipvtSingle) {
        const TSingleGeometry g = Single();
        FSingleViewInfo = g.Info;
        FScrollBar->SetKind(g.Horizontal() ? TMyThinScrollbar::sbHorizontal : TMyThinScrollbar::sbVertical);
    }
    // The first item is settled before the bar, because UpdateScrollBar() takes the bar's position
    // from it.
    ClampFirstVisible();
    UpdateScrollBar();
}

void TMyImagePanel::UpdateScrollBar()
{
    if (FViewType == mipvtGallery) {
        const TGalleryGeometry g = Gallery();
        // In the gallery the bar works in pixels: the total height of the grid against the height
        // of the window.
        const int total = g.Total();
        if (total > 0)
            FScrollBar->SetRange(total, height());
        FBarVisible = !g.Empty() && total > height();
        if (FBarVisible && !FItems.Empty()) {
            // Puts the bar at the row of the first item: item 9 in 4 columns is row 2, at a pitch
            // of 120 position 240. FBarVisible implies a grid that is not empty, so the division
            // by Col holds.
            FScrollBar->SetPos((std::max(0, FirstIndex()) / g.Info.Col) * g.Pitch());
            // One page is a picture plus a quarter of its caption, 75 + 25 / 4 = 81 pixels, and
            // this is also the step of the mouse wheel.
            FScrollBar->SetPageSize(g.Info.ImageHeight + g.TextHeight / 4);
        }
    } else if (FViewType == mipvtSingle && !FItems.Empty()) {
        const TSingleGeometry g = Single();
        // In the single view the bar counts items, so its position is the index of the first small
        // picture.
        FScrollBar->SetRange(Count(), g.Info.vcount);
        FBarVisible = g.Info.vcount < Count();
        if (FBarVisible) {
            FScrollBar->setGeometry(g.BarBounds());
            FScrollBar->SetPos(std::max(0, FirstIndex()));
            FScrollBar->SetPageSize(g.Info.vcount);
        }
    } else {
        // An empty single view, or a view that is neither of the two, shows no bar.
        FBarVisible = false;
    }
    FScrollBar->setVisible(FBarVisible);
}

void TMyImagePanel::ScrollBarMoved()
{
    if (FViewType == mipvtGallery) {
        // The gallery reads its scroll straight from the bar through GalleryScroll(), so a repaint
        // is enough.
        update();
        return;
    }
    if (FViewType != mipvtSingle)
        return;
    TMyImagePanelItem *item = Item(FScrollBar->Pos());
    if (item)
        FItems.First = item;
    // With first 4 and vcount 6 the strip shows items 4 to 9: a selection of 2 becomes 4, and one
    // of 12 becomes 9.
    const int first = std::max(0, FirstIndex()), vcount = FSingleViewInfo.vcount;
    const int sel = ItemIndex();
    // The selection stays among the small pictures shown, silently.
    if (sel >= 0 && sel < first)
        FItems.Selected = Item(first);
    else if (sel >= 0 && sel > first + vcount - 1)
        FItems.Selected = Item(std::min(first + vcount - 1, Count() - 1));
    update();
}

TMyImagePanelItem *TMyImagePanel::Item(int index) const
{
    return FItems.At(index);
}

int TMyImagePanel::IndexOf(const TMyImagePanelItem *item) const
{
    return FItems.IndexOf(item);
}

TMyImagePanelItem *TMyImagePanel::GetItemAt(int x, int y) const
{
    if (FViewType == mipvtGallery)
        return Item(Gallery().ItemAt(x, y, GalleryScroll()));
    // The selected index goes along because a point on the large picture counts as the selected
    // item.
    if (FViewType == mipvtSingle)
        return Item(Single().ItemAt(x, y, std::max(0, FirstIndex()), ItemIndex()));
    return nullptr;
}

void TMyImagePanel::MakeItemVisible(TMyImagePanelItem *item)
{
    const int index = IndexOf(item);
    // A hidden bar means that the items already fit, so there is nothing to scroll.
    if (index < 0 || !FBarVisible)
        return;
    if (FViewType == mipvtGallery) {
        const TGalleryGeometry g = Gallery();
        const int before = FScrollBar->Pos();
        const int v = g.MakeVisibleScroll(index, before, FScrollBar->Metrics().MaxPos());
        FScrollBar->SetPos(v);
        // Compares the position the bar really took, so a move that had no effect costs no
        // repaint.
        if (FScrollBar->Pos() != before)
            update();
    } else if (FViewType == mipvtSingle) {
        const int first = std::max(0, FirstIndex());
        const int n = Single().MakeVisibleFirst(index, first);
        if (n != first) {
            // The first item and the bar must move together, as ScrollBarMoved() and
            // UpdateScrollBar() each derive one from the other.
            FItems.First = Item(n);
            FScrollBar->SetPos(n);
            update();
        }
    }
}

void TMyImagePanel::RepaintItem(const TMyImagePanelItem *item)
{
    const int index = IndexOf(item);
    if (index < 0 || FDestroying)
        return;
    // In the grid an item occupies just its picture and caption. In the single view it can show
    // both large and in the strip, so the whole panel is redrawn.
    if (FViewType == mipvtGallery) {
        const TGalleryGeometry g = Gallery();
        const QRect image = g.ImageRect(index, GalleryScroll());
        update(image.united(g.TextRect(index, GalleryScroll())));
    } else {
        update();
    }
}

int TMyImagePanel::DispCount() const
{
    // This is how many items a page can hold, Col * Row, even when the list has fewer; in the
    // single view vcount is already limited to the item count.
    if (FViewType == mipvtGallery) {
        const TGalleryGeometry g = Gallery();
        return g.Info.Col * g.Info.Row;
    }
    return FViewType == mipvtSingle ? Single().Info.vcount : 0;
}

void TMyImagePanel::SetFirstVisibleItem(TMyImagePanelItem *item)
{
    if (FItems.SetFirst(item)) {
        // UpdateList() carries the change to the bar, which takes its position from the first
        // item; between updates that waits for EndUpdate().
        UpdateList();
    }
}

void TMyImagePanel::SetItemClass(TItemClass factory)
{
    // An empty factory is ignored, so InsertObject() can call FItemClass without a test. Items
    // already in the list are not affected.
    if (factory)
        FItemClass = std::move(factory);
}

void TMyImagePanel::SetViewType(TMyImagePanelViewType value)
{
    if (FViewType == value)
        return;
    FViewType = value;
    SetHotItem(nullptr);
    // Has to come before MakeItemVisible(), which relies on the new view's bar range and on
    // FBarVisible.
    UpdateLayout();
    MakeItemVisible(FItems.Selected);
    update();
}

void TMyImagePanel::SetThumbePos(TThumbePos value)
{
    // The last argument is true while the view that uses the value is showing. A value set in the
    // other view still takes effect, as Single() reads the field when the view is switched.
    StoreAndRelayout(FSingleViewInfo.Pos, value, FViewType == mipvtSingle);
}

void TMyImagePanel::SetThumbeImageWidth(int value)
{
    StoreAndRelayout(FSingleViewInfo.ImageWidth, value, FViewType == mipvtSingle);
}

void TMyImagePanel::SetThumbeImageSpace(int value)
{
    StoreAndRelayout(FSingleViewInfo.ImageSpace, value, FViewType == mipvtSingle);
}

void TMyImagePanel::SetTextHeight(int value)
{
    // Both views reserve room for captions, so this passes true whatever the view.
    StoreAndRelayout(FTextHeight, value, true);
}

void TMyImagePanel::SetGalleryImageWidth(int value)
{
    StoreAndRelayout(FGalleryViewInfo.ImageWidth, value, FViewType == mipvtGallery);
}

void TMyImagePanel::SetMissedText(const QString &value)
{
    StoreAndRepaint(*this, FMissedText, value);
}

void TMyImagePanel::SetHotItem(TMyImagePanelItem *item)
{
    if (item == FItems.Hot)
        return;
    // The old item is remembered so that both can be redrawn: one loses its highlight and the
    // other gains it. update() merely schedules painting, which then sees the new Hot.
    TMyImagePanelItem *old = FItems.Hot;
    FItems.Hot = item;
    RepaintItem(old);
    RepaintItem(item);
}

void TMyImagePanel::UpdateHotItem()
{
    // Uses the stored mouse position, so the hot item can also be refreshed when the content moves
    // under a resting mouse, as after a key.
    TMyImagePanelItem *item = FMouseInside ? GetItemAt(FMousePos.x(), FMousePos.y()) : nullptr;
    // Over the selected picture there is nothing to preview.
    SetHotItem(item == FItems.Selected ? nullptr : item);
}

void TMyImagePanel::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    g.fillRect(rect(), FColor);
    g.setFont(font());
    if (FItems.Empty())
        return;
    if (FViewType == mipvtGallery) {
        const TGalleryGeometry geo = Gallery();
        if (geo.Empty())
            return;
        const int s = GalleryScroll(), p = geo.Pitch();
        // Runs from the row cut by the top edge to the one cut by the bottom edge. Scroll 130,
        // pitch 120 and height 500 draw rows 1 to 5. Items outside are not drawn, so painting does
        // not load their files.
        for (int r = s / p; r <= (s + height()) / p; ++r) {
            for (int c = 0; c < geo.Info.Col; ++c) {
                const int index = r * geo.Info.Col + c;
                // Indices rise through both loops, so the first one past the end finishes the
                // painting.
                if (index >= Count())
                    return;
                // The item sets its own pen and font; saving and restoring keeps them from
                // reaching the next item.
                g.save();
                FItems.At(index)->DrawGalleryItem(g, geo.ImageRect(index, s), geo.TextRect(index, s));
                g.restore();
            }
        }
    } else if (FViewType == mipvtSingle) {
        const TSingleGeometry geo = Single();
        // Hovering over a small picture previews it large; without a hot item the selected one is
        // shown, and with neither the area stays in the panel's colour.
        TMyImagePanelItem *large = FItems.Hot && FItems.Hot != FItems.Selected ? FItems.Hot : FItems.Selected;
        if (large) {
            g.save();
            large->DrawSingleItem(g, geo.PictureRect(), geo.CaptionRect());
            g.restore();
        }
        const int first = std::max(0, FirstIndex());
        const int shown = geo.ThumbsShown(first);
        for (int k = 0; k < shown; ++k) {
            g.save();
            FItems.At(first + k)->DrawThumb(g, geo.ThumbRect(k));
            g.restore();
        }
    }
}

void TMyImagePanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    UpdateLayout();
}

void TMyImagePanel::Press(QMouseEvent *e, bool doubleClick)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    FMousePos = e->position().toPoint();
    FMouseInside = true;
    // Code that reacts to the selection may delete this panel, and the guarded pointer turns null
    // if it does.
    const QPointer<TMyImagePanel> alive(this);
    TMyImagePanelItem *item = GetItemAt(FMousePos.x(), FMousePos.y());
    if (item && item != FItems.Selected) {
        SetSelected(item);
        // alive is tested first, because IndexOf() would use a deleted panel. An item that has
        // left the list must not be sent with ItemDblClick either.
        if (!alive || IndexOf(item) < 0)
            return;
    }
    // Any button selects, but a double click counts with the left one alone.
    if (item && doubleClick && e->button() == Qt::LeftButton)
        emit ItemDblClick(item);
}

void TMyImagePanel::mousePressEvent(QMouseEvent *e)
{
    Press(e, false);
}

void TMyImagePanel::mouseDoubleClickEvent(QMouseEvent *e)
{
    // Qt sends the second press of a double click as this event instead of a press, so it has to
    // select as well.
    Press(e, true);
}

void TMyImagePanel::mouseMoveEvent(QMouseEvent *e)
{
    FMousePos = e->position().toPoint();
    FMouseInside = true;
    UpdateHotItem();
}

void TMyImagePanel::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    // Cleared so that a key pressed later does not light up an item at the last known mouse
    // position.
    FMouseInside = false;
    SetHotItem(nullptr);
}

void TMyImagePanel::ApplyKey(const TPanelKeyResult &r)
{
    const QPointer<TMyImagePanel> alive(this);
    // The bar moves before the selection, the selected item is then brought into view if the key
    // asks for it, and the hot item comes last because different pictures may now lie under the
    // mouse.
    if (r.ScrollTo >= 0 && FBarVisible) {
        FScrollBar->SetPos(r.ScrollTo);
        // The strip follows its bar, as when the bar is dragged.
        if (FViewType == mipvtSingle)
            FItems.First = Item(FScrollBar->Pos());
        update();
    }
    // SetSelected() may lead to the panel's deletion, so the steps after it test alive before they
    // touch a member.
    if (r.Sel >= 0)
        SetSelected(Item(r.Sel));
    if (alive && r.MakeVisible)
        MakeItemVisible(FItems.Selected);
    if (alive)
        UpdateHotItem();
}

void TMyImagePanel::keyPressEvent(QKeyEvent *e)
{
    // Keeps the four real modifiers and drops the keypad flag, so arrows on the keypad work as
    // well. Combinations with Shift, Alt or Meta are passed on.
    const Qt::KeyboardModifiers mods =
        e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    TPanelKeyResult r;
    if (!FItems.Empty() && (mods == Qt::NoModifier || mods == Qt::ControlModifier)) {
        const bool ctrl = mods == Qt::ControlModifier;
        if (FViewType == mipvtGallery)
            r = Gallery().Key(e->key(), ctrl, ItemIndex(), GalleryScroll(), FScrollBar->Metrics().MaxPos(),
                              FBarVisible);
        else if (FViewType == mipvtSingle)
            r = Single().Key(e->key(), ctrl, ItemIndex(), std::max(0, FirstIndex()), FBarVisible);
    }
    if (!r.Handled) {
        // The default handler ignores the key, which lets the parent widget have it.
        QWidget::keyPressEvent(e);
        return;
    }
    e->accept();
    ApplyKey(r);
}

void TMyImagePanel::wheelEvent(QWheelEvent *e)
{
    // Accepted even when nothing moves, so the parent does not start to scroll once this panel
    // reaches its end.
    e->accept();
    const int delta = e->angleDelta().y();
    if (delta == 0 || FItems.Empty())
        return;
    if (FViewType == mipvtGallery) {
        if (!FBarVisible)
            return;
        const int pos = FScrollBar->Pos();
        // Turning the wheel down moves on by one page size, up moves back, and the result is held
        // within 0 and the bar's last position. The size of delta plays no part, just its sign.
        const int v = std::clamp(delta <= 0 ? pos + FScrollBar->PageSize() : pos - FScrollBar->PageSize(), 0,
                                 FScrollBar->Metrics().MaxPos());
        if (v != pos) {
            FScrollBar->SetPos(v);
            update();
        }
    } else if (FViewType == mipvtSingle) {
        // The wheel acts as the Left or Right key, so it moves the selection by one item and the
        // strip follows to keep it in view.
        ApplyKey(Single().Key(delta <= 0 ? Qt::Key_Right : Qt::Key_Left, false, ItemIndex(),
                              std::max(0, FirstIndex()), FBarVisible));
    }
}
