/*
 * Paints the video tiles and arranges them in a grid chosen by the pane's aspect and count
 * buttons. A tile only signals its clicks; the pane turns them into selection or maximising. The
 * pressed buttons are themselves the grid setting: Layout and KeyDown read them afresh through
 * Buttons(). FLastStatus holds the status text of the last full layout, or "02" to force one, and
 * decides whether a maximised selected tile stays maximised when Layout runs again.
 */
#include "wardruntiles.h"

#include "console_strings.h"
#include "guardedslot.h"

#include <QButtonGroup>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

TWardrunChannelFrame::TWardrunChannelFrame(int channelIndex, const QString &caption, QWidget *parent)
    : QFrame(parent), FChannelIndex(channelIndex), FCaption(caption)
{
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // An explicit hide keeps the tile from appearing together with its parent before Layout has
    // given it a place.
    hide();
}

void TWardrunChannelFrame::SetSelected(bool value)
{
    if (FSelected == value)
        return;
    FSelected = value;
    SelectedChanged();
    update();
}

void TWardrunChannelFrame::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(8, 8, 8));
    p.setPen(FSelected ? QColor(0, 160, 255) : QColor(64, 64, 64));
    // A one-pixel outline reaches one pixel past the rectangle's width and height, so a
    // 100-pixel-wide tile needs a 99-wide rectangle to keep its right edge visible. The second,
    // inset outline makes the selected border two pixels thick.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (FSelected)
        p.drawRect(rect().adjusted(1, 1, -2, -2));
    if (!ShowsCaption())
        return;
    p.setPen(QColor(110, 110, 110));
    QFont f = font();
    // A twelfth of the height, kept within 10 to 22: height 240 gives 20, height 60 gives 10
    // instead of 5, height 600 gives 22 instead of 50.
    f.setPixelSize(qBound(10, height() / 12, 22));
    p.setFont(f);
    p.drawText(rect(), Qt::AlignCenter, FCaption);
}

void TWardrunChannelFrame::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit Clicked(this);
    QFrame::mousePressEvent(e);
}

// The base handler is left out because QWidget's version calls mousePressEvent, which would emit
// Clicked a second time.
void TWardrunChannelFrame::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton)
        emit DoubleClicked(this);
}

namespace {

QToolButton *LayoutButton(const QString &text, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setText(text);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedSize(text.size() > 2 ? 40 : 28, 24);
    return b;
}

// The first three counts belong to 4:3 and the last three to 16:9. FCountButtons uses the same
// indexes, and the split at 3 is built into CountButton, ShowCountButtons and EnableMaxButtons.
constexpr int kCounts[6] = {1, 4, 9, 1, 6, 12};

}  // namespace

TTilePane::TTilePane(QWidget *area, QObject *parent) : QObject(parent), FArea(area)
{
    QWidget *owner = area->parentWidget();
    FAspect43 = LayoutButton(QStringLiteral("4:3"), owner);
    FAspect169 = LayoutButton(QStringLiteral("16:9"), owner);
    auto *aspects = new QButtonGroup(this);
    aspects->addButton(FAspect43);
    aspects->addButton(FAspect169);
    // All six buttons share one exclusive group, across both aspects, so Buttons() finds a single
    // checked count.
    auto *counts = new QButtonGroup(this);
    for (int i = 0; i < 6; ++i) {
        FCountButtons[size_t(i)] = LayoutButton(QString::number(kCounts[i]), owner);
        counts->addButton(FCountButtons[size_t(i)]);
        Connect(FCountButtons[size_t(i)], &QToolButton::clicked, this, &TTilePane::Layout);
    }
    Connect(FAspect43, &QToolButton::clicked, this, [this] { SwitchAspect(TTileAspect::a4x3); });
    Connect(FAspect169, &QToolButton::clicked, this, [this] { SwitchAspect(TTileAspect::a16x9); });
    PressButtons({});
}

QToolButton *TTilePane::AspectButton(TTileAspect aspect) const
{
    return aspect == TTileAspect::a4x3 ? FAspect43 : FAspect169;
}

QToolButton *TTilePane::CountButton(TTileAspect aspect, int count) const
{
    // Starting at the aspect's own half matters for count 1, which occurs twice: 16:9 with 1 finds
    // index 3, not 0.
    const int first = aspect == TTileAspect::a4x3 ? 0 : 3;
    for (int i = first; i < first + 3; ++i)
        if (kCounts[i] == count)
            return FCountButtons[size_t(i)];
    return nullptr;
}

void TTilePane::SetTiles(const QList<TWardrunChannelFrame *> &tiles)
{
    FTiles = tiles;
    FSelected = nullptr;
    for (TWardrunChannelFrame *t : FTiles) {
        Connect(t, &TWardrunChannelFrame::Clicked, this, &TTilePane::Select);
        // The tile is selected before it is maximised because Layout keeps only the selected tile
        // maximised.
        Connect(t, &TWardrunChannelFrame::DoubleClicked, this, [this](TWardrunChannelFrame *tile) {
            Select(tile);
            ToggleMaximized(tile);
        });
    }
}

void TTilePane::FreeTiles()
{
    FSelected = nullptr;
    qDeleteAll(FTiles);
    FTiles.clear();
}

void TTilePane::ShowCountButtons(TTileAspect aspect)
{
    // Shows a button when both tests agree: for 16:9, index 4 gives false == false and is shown,
    // index 1 gives true == false and is hidden.
    for (int i = 0; i < 6; ++i)
        FCountButtons[size_t(i)]->setVisible((i < 3) == (aspect == TTileAspect::a4x3));
}

void TTilePane::PressButtons(const TTileButtons &buttons)
{
    AspectButton(buttons.Aspect)->setChecked(true);
    ShowCountButtons(buttons.Aspect);
    // A count the aspect has no button for keeps the design's "4" pressed,
    // which the 16:9 pane reads as its largest grid.
    QToolButton *b = CountButton(buttons.Aspect, buttons.Count);
    (b ? b : FCountButtons[1])->setChecked(true);
}

TTileButtons TTilePane::Buttons() const
{
    TTileButtons b;
    b.Aspect = FAspect43->isChecked() ? TTileAspect::a4x3 : TTileAspect::a16x9;
    for (int i = 0; i < 6; ++i)
        if (FCountButtons[size_t(i)]->isChecked())
            b.Count = kCounts[i];
    return b;
}

void TTilePane::EnableMaxButtons(bool enable)
{
    FCountButtons[2]->setEnabled(enable);
    FCountButtons[5]->setEnabled(enable);
}

void TTilePane::SwitchAspect(TTileAspect to)
{
    const TTileButtons now = SwitchTileAspect(Buttons(), to);
    ShowCountButtons(to);
    if (QToolButton *b = CountButton(to, now.Count))
        b->setChecked(true);
    // setChecked does not emit clicked, so the new count has to be laid out by this call.
    Layout();
}

void TTilePane::Layout()
{
    if (FTiles.isEmpty())
        return;
    const TTileButtons buttons = Buttons();
    const TTileGrid grid = TileGridFor(buttons);
    const QString status = TileLayoutStatus(buttons.Aspect, grid);
    const QSize area = FArea->size();
    // With the same grid as before, typically after a resize, the maximised tile is just fitted to
    // the new area and the others stay beneath it. A changed grid falls through, which ends the
    // maximised state.
    if (FSelected && FSelected->Maximized() && status == FLastStatus) {
        FSelected->setGeometry(0, 0, area.width(), area.height());
        FSelected->show();
        FSelected->raise();
        FSelected->update();
        return;
    }
    if (FSelected)
        FSelected->SetMaximized(false);
    for (int k = 1; k <= FTiles.size(); ++k) {
        TWardrunChannelFrame *t = FTiles[k - 1];
        if (k <= grid.Tiles()) {
            t->setGeometry(TileRect(k, grid, area));
            t->show();
            t->update();
        } else {
            t->hide();
        }
    }
    // A selected tile outside the new grid was just hidden, for example tile 7 when the grid
    // shrinks to 4, so the selection returns to the first tile. isHidden reports the tile's own
    // state, so this also works before the window is shown.
    if (!FSelected || FSelected->isHidden())
        Select(FTiles.first());
    FLastStatus = status;
}

void TTilePane::Select(TWardrunChannelFrame *tile)
{
    if (!tile || tile == FSelected)
        return;
    if (FSelected)
        FSelected->SetSelected(false);
    FSelected = tile;
    tile->SetSelected(true);
    if (FArea->isVisible())
        tile->setFocus();
    emit SelectionChanged();
}

void TTilePane::ToggleMaximized(TWardrunChannelFrame *tile)
{
    if (!tile)
        return;
    if (!tile->Maximized()) {
        tile->SetMaximized(true);
        tile->setGeometry(0, 0, FArea->width(), FArea->height());
        tile->show();
        tile->raise();
        tile->update();
    } else {
        tile->SetMaximized(false);
        FLastStatus = QStringLiteral("02");
        Layout();
    }
}

bool TTilePane::KeyDown(int key)
{
    if (Buttons().Count == 1 || !FSelected)
        return false;
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        ToggleMaximized(FSelected);
        return true;
    }
    // Keys other than Enter are swallowed here, so the selection cannot move to a tile covered by
    // the maximised one.
    if (FSelected->Maximized())
        return true;
    // FChannelIndex is the starting position and the result indexes FTiles, so a tile's number
    // must equal its 1-based place in the list.
    const int target = TileArrowTarget(key, FSelected->FChannelIndex, Grid(), [this](int k) {
        return k >= 1 && k <= FTiles.size() && !FTiles[k - 1]->isHidden();
    });
    if (target > 0)
        Select(FTiles[target - 1]);
    return true;
}

TWardrunChannelFrame *TTilePane::FirstFree() const
{
    // Only tiles inside the grid count: with 9 shown, an idle tile 10 is not returned.
    const int n = qMin(Grid().Tiles(), int(FTiles.size()));
    for (int k = 0; k < n; ++k)
        if (FTiles[k]->Idle())
            return FTiles[k];
    return nullptr;
}
