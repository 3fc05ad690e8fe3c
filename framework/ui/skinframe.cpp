/*
 * Works out from plain numbers and rectangles how a frameless window's border behaves. A point is
 * turned into a zone, and the zone into the edges to move or the cursor to show; a window size
 * gives the places of the buttons and the client area. Nothing is stored, so results depend on the
 * arguments and the two header constants alone.
 */
#include "skinframe.h"

THitZone SkinHitTest(const QPoint &screenPoint, const QRect &window, bool sizeable)
{
    // Window coordinates in plain ints: screen points left of or above the
    // primary monitor are negative and stay so.
    const int x = screenPoint.x() - window.left();
    const int y = screenPoint.y() - window.top();
    const int W = window.width();
    const int H = window.height();
    if (x < 0 || y < 0 || x >= W || y >= H)
        return THitZone::Client;

    // Sizing zones are tried before the caption, so the strip's outer rows still resize. In a
    // sizeable 200 x 100 window x 0 to 5 is left and 195 to 199 right; between them rows 6 to 38
    // are caption. If not sizeable, rows 0 to 38 are caption over the full width.
    THitZone zone = THitZone::Client;
    if (sizeable) {
        if (x <= SkinBorderWidth) {
            zone = y <= SkinBorderWidth       ? THitZone::TopLeft
                   : y >= H - SkinBorderWidth ? THitZone::BottomLeft
                                              : THitZone::Left;
        } else if (x >= W - SkinBorderWidth) {
            zone = y <= SkinBorderWidth       ? THitZone::TopRight
                   : y >= H - SkinBorderWidth ? THitZone::BottomRight
                                              : THitZone::Right;
        } else if (y <= SkinBorderWidth) {
            zone = THitZone::Top;
        } else if (y >= H - SkinBorderWidth) {
            zone = THitZone::Bottom;
        }
    }
    if (zone == THitZone::Client && x <= W && y <= SkinCaptionHeight)
        zone = THitZone::Caption;
    return zone;
}

Qt::Edges SkinZoneEdges(THitZone zone)
{
    switch (zone) {
    case THitZone::Left:
        return Qt::LeftEdge;
    case THitZone::Right:
        return Qt::RightEdge;
    case THitZone::Top:
        return Qt::TopEdge;
    case THitZone::Bottom:
        return Qt::BottomEdge;
    case THitZone::TopLeft:
        return Qt::TopEdge | Qt::LeftEdge;
    case THitZone::TopRight:
        return Qt::TopEdge | Qt::RightEdge;
    case THitZone::BottomLeft:
        return Qt::BottomEdge | Qt::LeftEdge;
    case THitZone::BottomRight:
        return Qt::BottomEdge | Qt::RightEdge;
    default:
        return {};
    }
}

Qt::CursorShape SkinZoneCursor(THitZone zone)
{
    switch (zone) {
    case THitZone::Left:
    case THitZone::Right:
        return Qt::SizeHorCursor;
    case THitZone::Top:
    case THitZone::Bottom:
        return Qt::SizeVerCursor;
    case THitZone::TopLeft:
    case THitZone::BottomRight:
        return Qt::SizeFDiagCursor;
    case THitZone::TopRight:
    case THitZone::BottomLeft:
        return Qt::SizeBDiagCursor;
    default:
        return Qt::ArrowCursor;
    }
}

// For w = 300 the buttons stand at 242 (Min), 259 (Max and Restore) and 276 (Close). For h = 200
// the client area covers rows 39 to 198, leaving row 199 for the bottom line.
TSkinLayout SkinLayoutFor(int w, int h)
{
    TSkinLayout l{};
    l.CloseLeft = w - 24;
    l.MinLeft = w - 58;
    l.MaxLeft = w - 41;
    l.RestoreLeft = l.MaxLeft;
    l.ButtonTop = 13;
    // Inside the 1-pixel frame lines, below the strip.
    l.Client = QRect(1, 1 + SkinCaptionHeight, w - 2, h - SkinCaptionHeight - 2);
    l.TitleWidth = w - 2;
    return l;
}

// Max needs a window that is not maximised and Restore one that is, so the two are never both
// visible and can share one place.
TSkinButtonState SkinButtonsFor(bool maximised, bool sizeable, bool darkBase)
{
    TSkinButtonState s{};
    s.MaxVisible = !maximised && sizeable;
    s.RestoreVisible = darkBase ? (maximised && sizeable) : maximised;
    return s;
}

QRect SkinMaximisedBounds(const QRect &window, const QList<TScreenArea> &screens)
{
    if (screens.isEmpty())
        return window;
    const QPoint centre = window.center();
    for (const TScreenArea &s : screens)
        if (s.Geometry.contains(centre))
            return s.WorkArea;
    const TScreenArea *best = &screens.first();
    // Starting at -1 lets the first screen win even with no overlap; on equal areas the earlier
    // screen stays, since only a larger one replaces it.
    qint64 bestArea = -1;
    for (const TScreenArea &s : screens) {
        const QRect r = s.Geometry.intersected(window);
        const qint64 a = r.isEmpty() ? 0 : qint64(r.width()) * r.height();
        if (a > bestArea) {
            bestArea = a;
            best = &s;
        }
    }
    return best->WorkArea;
}
