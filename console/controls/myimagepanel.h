#pragma once
// TMyImagePanel: the console's picture browser. Each item names a picture
// file (a JPEG or BMP snapshot) and a caption. The gallery view shows the
// items as a scrolling grid of framed pictures with captions; the single
// view shows one large picture beside a strip of small ones. Items belong
// to the panel; an item's RefObj is the caller's object (a typed handle,
// refobj.h) and is never freed by the panel.
//
// The layout and hit-test arithmetic of both views is in TGalleryGeometry
// and TSingleGeometry, which tests drive without a window.

#include "controlitems.h"
#include "controlprops.h"
#include "refobj.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TMyImagePanel;
class TMyThinScrollbar;

enum TMyImagePanelViewType { mipvtSingle, mipvtGallery, mipvtMacView };
enum TThumbePos { tpTop, tpBottom, tpLeft, tpRight };

struct TGalleryViewInfo {
    int ImageWidth = 72, ImageHeight = 58, Col = 5, Row = 3, XSpace = 20, YSpace = 20;
    int XMargin = 30, YMargin = 30;  // kept, never used
};

struct TSingleViewInfo {
    TThumbePos Pos = tpTop;
    int ImageWidth = 48, ImageHeight = 38, BarHeight = 50, ImageSpace = 2, Margin = 20, VMargin = 2;
    int vcount = 10;  // small pictures the strip shows
};

// One key's effect on a panel view.
struct TPanelKeyResult {
    bool Handled = false;
    int Sel = -1;       // the item to select, -1 for no change
    int ScrollTo = -1;  // a new scroll position, -1 for none
    bool MakeVisible = false;
};

// The panel's size, caption height and item count, as both views' layouts
// take them.
struct TPanelArea {
    int TextHeight = 30;
    int Width = 0, Height = 0, Count = 0;
    void SetArea(int width, int height, int textHeight, int count);
};

// Gallery view: Col x Row cells of ImageWidth x (ImageHeight + TextHeight)
// spread over the panel less its 9-pixel scroll bar. A panel without room
// (no width beside the bar, no height, no picture width) has no cells.
struct TGalleryGeometry : TPanelArea {
    TGalleryViewInfo Info;

    static TGalleryGeometry Layout(int width, int height, int imageWidth, int textHeight, int count);
    bool Empty() const { return Info.Col < 1 || Info.Row < 1; }
    // Vertical distance from one row of cells to the next.
    int Pitch() const { return Info.ImageHeight + TextHeight + Info.YSpace; }
    int Rows() const;   // rows the items fill
    int Total() const;  // the scroll range in pixels
    QRect ImageRect(int index, int scroll) const;
    QRect TextRect(int index, int scroll) const;
    // The item under a point, -1 when none; a caption counts as its picture.
    int ItemAt(int x, int y, int scroll) const;
    int FirstFullRow(int scroll) const;
    int LastFullRow(int scroll) const;
    // A first visible index that does not leave the last page part empty.
    int ClampFirst(int first) const;
    // The scroll position that brings the row of `index` into full view,
    // moving one row at a time from `scroll`; it stops at the ends.
    int MakeVisibleScroll(int index, int scroll, int maxScroll) const;
    TPanelKeyResult Key(int key, bool ctrl, int sel, int scroll, int maxScroll, bool barVisible) const;
};

// Single view: a strip of small pictures on one side, the large picture and
// its caption in the rest.
struct TSingleGeometry : TPanelArea {
    TSingleViewInfo Info;

    static TSingleGeometry Layout(int width, int height, TThumbePos pos, int thumbWidth, int thumbSpace,
                                  int textHeight, int count);
    bool Horizontal() const { return Info.Pos == tpTop || Info.Pos == tpBottom; }
    int ThumbPitch() const;
    QRect Strip() const;
    QRect LargeArea() const;
    QRect PictureRect() const;  // the large area less the caption band
    QRect CaptionRect() const;
    QRect ThumbArea() const;  // the strip less its margins
    QRect BarBounds() const;  // where the scroll bar goes while it shows
    QRect ThumbRect(int k) const;
    // Small pictures drawn from item `first` on.
    int ThumbsShown(int first) const;
    int ItemAt(int x, int y, int first, int selected) const;
    int ClampFirst(int first) const;
    // The first visible index that shows `index` in the strip.
    int MakeVisibleFirst(int index, int first) const;
    TPanelKeyResult Key(int key, bool ctrl, int sel, int first, bool barVisible) const;
};

class TMyImagePanelItem {
public:
    explicit TMyImagePanelItem(TMyImagePanel *owner);
    // Takes the item out of its panel.
    virtual ~TMyImagePanelItem();
    TMyImagePanelItem(const TMyImagePanelItem &) = delete;
    TMyImagePanelItem &operator=(const TMyImagePanelItem &) = delete;

    // The picture, read on first use and kept; a blank 720 x 576 picture
    // when the file is missing, unreadable or neither ".JPG" nor ".BMP".
    const QImage &Image();
    bool Missed();
    int ImageWidth() { return Image().width(); }
    int ImageHeight() { return Image().height(); }
    // A new w x h picture with the whole picture stretched into it.
    QImage GetThumbImage(int w, int h);

    QString Text() const { return FText; }
    void SetText(const QString &value);
    // Changing the name after the picture was read does not read it again.
    QString FileName() const { return FFileName; }
    void SetFileName(const QString &value) { FFileName = value; }
    const TRefObj &RefObj() const { return FRefObj; }
    void SetRefObj(TRefObj value) { FRefObj = value; }
    // The caller's object when it was given as a T, else null.
    template <class T>
    T *Ref() const
    {
        return FRefObj.As<T>();
    }
    TMyImagePanel *Owner() const { return FOwner; }
    int Index() const;
    bool IsVisible() const;

    virtual void DrawGalleryItem(QPainter &g, const QRect &imageRect, const QRect &textRect);
    virtual void DrawSingleItem(QPainter &g, const QRect &imageRect, const QRect &textRect);
    virtual void DrawThumb(QPainter &g, const QRect &rect);

protected:
    // The picture stretched into rect less 4 pixels of shadow room, the
    // shadow and a frame of `penWidth` (1 or 2) in `frameColor`.
    void DrawFramedImage(QPainter &g, const QRect &rect, int penWidth, const QColor &frameColor);

private:
    friend class TMyImagePanel;
    void LoadImage();

    QString FFileName;
    bool FLoaded = false;
    TMyImagePanel *FOwner;
    QString FText;
    TRefObj FRefObj;
    QImage FImage;
    bool FMissed = false;
};

class TMyImagePanel : public QWidget, public TItemSelection<TMyImagePanel, TMyImagePanelItem> {
    Q_OBJECT

public:
    using TItemClass = std::function<TMyImagePanelItem *(TMyImagePanel *)>;

    explicit TMyImagePanel(QWidget *parent = nullptr);
    ~TMyImagePanel() override;

    TMyImagePanelItem *Add(const QString &fileName, const QString &text)
    {
        return InsertObject(Count(), fileName, text, nullptr);
    }
    TMyImagePanelItem *AddFirst(const QString &fileName, const QString &text)
    {
        return InsertObject(0, fileName, text, nullptr);
    }
    TMyImagePanelItem *AddObject(const QString &fileName, const QString &text, TRefObj p)
    {
        return InsertObject(Count(), fileName, text, p);
    }
    TMyImagePanelItem *AddObjectFirst(const QString &fileName, const QString &text, TRefObj p)
    {
        return InsertObject(0, fileName, text, p);
    }
    TMyImagePanelItem *Insert(int index, const QString &fileName, const QString &text)
    {
        return InsertObject(index, fileName, text, nullptr);
    }
    // The index is clipped to 0 .. Count. Nothing is read yet.
    TMyImagePanelItem *InsertObject(int index, const QString &fileName, const QString &text, TRefObj p);
    // Takes the item out and hands it to the caller.
    std::unique_ptr<TMyImagePanelItem> Take(int index);
    // Takes the item out and frees it with its picture.
    void Delete(int index);
    // Frees every item; a selection becomes null with one Change.
    void Clear();

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    void UpdateList();
    // Recomputes the current view's layout and its scroll bar.
    void UpdateLayout();

    int Count() const { return FItems.Count(); }
    TMyImagePanelItem *Item(int index) const;
    int IndexOf(const TMyImagePanelItem *item) const;
    TMyImagePanelItem *GetItemAt(int x, int y) const;
    void MakeItemVisible(TMyImagePanelItem *item);
    void RepaintItem(const TMyImagePanelItem *item);
    // Cells of the gallery, small pictures of the single view.
    int DispCount() const;

    TMyImagePanelItem *FirstVisibleItem() const { return FItems.First; }
    void SetFirstVisibleItem(TMyImagePanelItem *item);
    // The selection (Selected, SetSelected, ItemIndex, SetItemIndex) is
    // TItemSelection's.
    TMyImagePanelItem *HotItem() const { return FItems.Hot; }

    template <class T>
    void SetItemClass()
    {
        FItemClass = [](TMyImagePanel *panel) -> TMyImagePanelItem * { return new T(panel); };
    }
    void SetItemClass(TItemClass factory);

    TMyImagePanelViewType ViewType() const { return FViewType; }
    void SetViewType(TMyImagePanelViewType value);
    TThumbePos ThumbePos() const { return FSingleViewInfo.Pos; }
    void SetThumbePos(TThumbePos value);
    int ThumbeImageWidth() const { return FSingleViewInfo.ImageWidth; }
    void SetThumbeImageWidth(int value);
    int ThumbeImageSpace() const { return FSingleViewInfo.ImageSpace; }
    void SetThumbeImageSpace(int value);
    int TextHeight() const { return FTextHeight; }
    void SetTextHeight(int value);
    int GalleryImageWidth() const { return FGalleryViewInfo.ImageWidth; }
    void SetGalleryImageWidth(int value);
    QString MissedText() const { return FMissedText; }
    void SetMissedText(const QString &value);
    const TGalleryViewInfo &GalleryViewInfo() const { return FGalleryViewInfo; }
    const TSingleViewInfo &SingleViewInfo() const { return FSingleViewInfo; }
    TGalleryGeometry Gallery() const;
    TSingleGeometry Single() const;
    // The gallery's scroll position in pixels (0 while the bar is hidden).
    int GalleryScroll() const;

    // Qt already paints every widget through a back buffer; the flag is kept
    // for the window designs that set it.
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool value) { StoreAndRepaint(*this, FBuffered, value); }
    QColor Color() const { return FColor; }
    void SetColor(const QColor &value) { StoreAndRepaint(*this, FColor, value); }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value) { StoreAndRepaint(*this, FFontColor, value); }
    QColor HotBorderColor() const { return FHotBorderColor; }
    void SetHotBorderColor(const QColor &value) { StoreAndRepaint(*this, FHotBorderColor, value); }
    QColor HotFontColor() const { return FHotFontColor; }
    void SetHotFontColor(const QColor &value) { StoreAndRepaint(*this, FHotFontColor, value); }
    QColor SelectedBorderColor() const { return FSelectedBorderColor; }
    void SetSelectedBorderColor(const QColor &value) { StoreAndRepaint(*this, FSelectedBorderColor, value); }
    QColor SelectedFontColor() const { return FSelectedFontColor; }
    void SetSelectedFontColor(const QColor &value) { StoreAndRepaint(*this, FSelectedFontColor, value); }
    QColor NormalBorderColor() const { return FNormalBorderColor; }
    void SetNormalBorderColor(const QColor &value) { StoreAndRepaint(*this, FNormalBorderColor, value); }
    // Stored; the panel draws no outline.
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value) { StoreAndRepaint(*this, FBorderWidth, value); }
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor &value) { StoreAndRepaint(*this, FBorderColor, value); }

    TMyThinScrollbar *ScrollBar() const { return FScrollBar; }
    bool ScrollVisible() const { return FBarVisible; }

signals:
    void Change();
    // Left double click on a picture (the large picture of the single view
    // counts as the selected item).
    void ItemDblClick(TMyImagePanelItem *item);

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
    friend class TMyImagePanelItem;
    // Stores a changed layout setting; with `relayout` (the setting belongs
    // to the current view) the view is laid out again and repainted.
    template <class T>
    void StoreAndRelayout(T &field, const T &value, bool relayout)
    {
        if (field == value)
            return;
        field = value;
        if (relayout) {
            UpdateLayout();
            update();
        }
    }
    void Press(QMouseEvent *e, bool doubleClick);
    TMyImagePanelItem *Detach(int index);
    void RemoveItem(TMyImagePanelItem *item);
    void UpdateScrollBar();
    void ClampFirstVisible();
    void SetHotItem(TMyImagePanelItem *item);
    void UpdateHotItem();
    void ScrollBarMoved();
    void ApplyKey(const TPanelKeyResult &r);
    int FirstIndex() const { return FItems.FirstIndex(); }

    QColor FBorderColor;
    QColor FHotBorderColor;
    QColor FSelectedFontColor;
    QColor FSelectedBorderColor;
    TItemClass FItemClass;
    bool FBuffered = false;
    TMyImagePanelViewType FViewType = mipvtGallery;
    int FBorderWidth = 1;
    QColor FHotFontColor;
    int FUpdateCount = 0;
    TMyThinScrollbar *FScrollBar;
    bool FBarVisible = false;
    TGalleryViewInfo FGalleryViewInfo;
    TSingleViewInfo FSingleViewInfo;
    int FTextHeight = 30;
    QColor FNormalBorderColor;
    QString FMissedText;
    QColor FColor;
    QColor FFontColor;
    bool FDestroying = false;
    QPoint FMousePos;
    bool FMouseInside = false;
};
