/*
 * Turns the state of a pane's layout buttons into a grid and tile rectangles, and works out arrow
 * key moves and play bar labels. A TTileButtons value goes through TileGridFor to a TTileGrid,
 * which the rectangle, status and arrow key functions then take. Each result comes from the
 * arguments alone, so the calls need no set order and keep no state between them.
 */
#include "tilegrid.h"

#include <Qt>

TTileGrid TileGridFor(const TTileButtons &buttons)
{
    if (buttons.Count == 1)
        return {1, 1};
    if (buttons.Aspect == TTileAspect::a4x3)
        return buttons.Count == 4 ? TTileGrid{2, 2} : TTileGrid{3, 3};
    return buttons.Count == 6 ? TTileGrid{3, 2} : TTileGrid{4, 3};
}

QString TileLayoutStatus(TTileAspect aspect, const TTileGrid &grid)
{
    return QStringLiteral("%1%2%3").arg(aspect == TTileAspect::a4x3 ? 0 : 1).arg(grid.Cols).arg(grid.Rows);
}

QRect TileRect(int k, const TTileGrid &grid, const QSize &area)
{
    // The rest of the division stays unused at the right edge: 640 pixels in 3 columns give w =
    // 634 / 3 = 211 and lefts 2, 214 and 426.
    const int w = (area.width() - grid.Cols - 3) / grid.Cols;
    const int h = (area.height() - grid.Rows - 3) / grid.Rows;
    // Tile numbers start at 1: tile 5 of 3 columns gives i = 4 / 3 = 1 and j = 4 % 3 = 1.
    const int i = (k - 1) / grid.Cols, j = (k - 1) % grid.Cols;
    return QRect(j * (w + 1) + 2, i * (h + 1) + 2, w, h);
}

std::vector<QRect> TileRects(const TTileGrid &grid, const QSize &area)
{
    std::vector<QRect> out;
    for (int k = 1; k <= grid.Tiles(); ++k)
        out.push_back(TileRect(k, grid, area));
    return out;
}

std::vector<int> TileCountButtons(TTileAspect aspect)
{
    return aspect == TTileAspect::a4x3 ? std::vector<int>{1, 4, 9} : std::vector<int>{1, 6, 12};
}

TTileButtons SwitchTileAspect(const TTileButtons &buttons, TTileAspect to)
{
    int count = buttons.Count;
    if (to == TTileAspect::a4x3)
        count = count == 6 ? 4 : count == 12 ? 9 : count;
    else
        count = count == 4 ? 6 : count == 9 ? 12 : count;
    return {to, count};
}

TTileButtons DefaultTileButtons(int defChannelLayout, int defChannelNum, bool monitorPane)
{
    TTileButtons b;  // the design: 16:9 with 4 pressed
    if (defChannelLayout != 0) {
        b.Aspect = TTileAspect::a16x9;
        if (defChannelNum == 1 || defChannelNum == 6 || defChannelNum == 12)
            b.Count = defChannelNum;
    } else {
        b.Aspect = TTileAspect::a4x3;
        if (monitorPane)
            b.Count = 9;
        // Runs after the monitor pane's 9, so a matching setting wins over it.
        if (defChannelNum == 1 || defChannelNum == 4 || defChannelNum == 9)
            b.Count = defChannelNum;
    }
    return b;
}

int TileArrowTarget(int key, int index, const TTileGrid &grid, const std::function<bool(int)> &shown)
{
    const int cols = grid.Cols;
    switch (key) {
    case Qt::Key_Left:
        // In one column index % 1 is 0, not 1, so only the cols test stops the move there.
        return index % cols != 1 && index > 1 && cols > 1 ? index - 1 : 0;
    case Qt::Key_Right:
        return index % cols != 0 ? index + 1 : 0;
    case Qt::Key_Up:
        return index - cols > 0 ? index - cols : 0;
    case Qt::Key_Down:
        // The range is tested first, so shown is not asked about a tile past 12.
        return index + cols <= WardrunTileCount && shown(index + cols) ? index + cols : 0;
    default:
        return 0;
    }
}

QString WardrunMinSec(int seconds)
{
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

TPlayBarScale PlayBarScale(int lengthSec)
{
    TPlayBarScale s;
    s.Segments = 10;
    // 95 seconds give step 104 / 10 = 10 and Max 100; a zero or negative length gives step 0 and
    // Max 0.
    const int step = (qMax(0, lengthSec) + 9) / 10;
    // The bar runs to the last label's time, so that each label names the
    // time at its line; the recording ends short of it.
    s.Max = s.Segments * step;
    for (int i = 0; i <= 10; ++i)
        s.Labels << WardrunMinSec(i * step);
    return s;
}

TPlayBarScale IdlePlayBarScale()
{
    TPlayBarScale s;
    for (int i = 0; i < 12; ++i)
        s.Labels << WardrunMinSec(i * 5);
    // Written out because WardrunMinSec(60) gives "01:00".
    s.Labels << QStringLiteral("00:60");
    return s;
}
