#pragma once
// The frame rules of the skinned windows, free of any window: which zone of
// the window a screen point falls in, where the strip's parts go for a
// window size, and which rectangle "maximise" uses.

#include <QList>
#include <QPoint>
#include <QRect>
#include <Qt>

constexpr int SkinCaptionHeight = 38;  // the strip that replaces the caption bar
constexpr int SkinBorderWidth = 5;     // the sizing edges

enum class THitZone {
    Client,
    Caption,
    Left,
    Right,
    Top,
    Bottom,
    TopLeft,
    TopRight,
    BottomLeft,
    BottomRight,
};

// `window` is the window's outer rectangle in screen coordinates, which may
// be negative on a monitor left of or above the primary one. Points outside
// the window are Client (they never reach a window's hit test).
THitZone SkinHitTest(const QPoint &screenPoint, const QRect &window, bool sizeable);
// The edges a sizing zone moves (none for Client and Caption).
Qt::Edges SkinZoneEdges(THitZone zone);
Qt::CursorShape SkinZoneCursor(THitZone zone);

// Positions of the strip for a window of outer size w x h (FormResize).
struct TSkinLayout {
    int CloseLeft, MinLeft, MaxLeft, RestoreLeft;
    int ButtonTop;
    QRect Client;    // ClientPanel
    int TitleWidth;  // the two title lines of the dark base
};
TSkinLayout SkinLayoutFor(int w, int h);

// Visibility of Max and Restore after a resize. The dark base shows Restore
// only while it is sizeable; the light one whenever it is maximised.
struct TSkinButtonState {
    bool MaxVisible;
    bool RestoreVisible;
};
TSkinButtonState SkinButtonsFor(bool maximised, bool sizeable, bool darkBase);

// The maximise button fills the work area of the monitor the window is on
// (the one holding the window's centre, else the one it overlaps most, else
// the first), so that the task bar stays free.
struct TScreenArea {
    QRect Geometry;
    QRect WorkArea;
};
QRect SkinMaximisedBounds(const QRect &window, const QList<TScreenArea> &screens);
