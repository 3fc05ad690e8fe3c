#pragma once
// The arithmetic of the main window's two tile panes (12 monitor tiles, 12
// playback tiles), free of any window: which grid the layout buttons give,
// where each tile goes in the video area, how the aspect switch moves the
// pressed count button, where the arrow keys move the selection, and which
// buttons the settings press at start.

#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

constexpr int WardrunTileCount = 12;

enum class TTileAspect { a4x3, a16x9 };

// The pressed count button of a pane. Each aspect has its own three buttons
// (1, 4, 9 and 1, 6, 12); a button of the other aspect may stay pressed while
// it is hidden, and then the grid falls back as the buttons are read: 1 is
// one tile, the aspect's middle button its middle grid, anything else its
// largest grid.
struct TTileButtons {
    TTileAspect Aspect = TTileAspect::a16x9;
    int Count = 4;  // the value on the pressed button: 1, 4, 9, 6 or 12
};

struct TTileGrid {
    int Cols = 1;
    int Rows = 1;
    int Tiles() const { return Cols * Rows; }
    bool operator==(const TTileGrid &) const = default;
};

TTileGrid TileGridFor(const TTileButtons &buttons);
// The layout text of a pane: "0" for 4:3 or "1" for 16:9, then the column
// count, then the row count ("032").
QString TileLayoutStatus(TTileAspect aspect, const TTileGrid &grid);

// Tile number k (1 .. cols x rows, row by row) in a video area: width
// (area width - cols - 3) / cols, height (area height - rows - 3) / rows,
// left j x (width + 1) + 2, top i x (height + 1) + 2.
QRect TileRect(int k, const TTileGrid &grid, const QSize &area);
std::vector<QRect> TileRects(const TTileGrid &grid, const QSize &area);

// The other aspect, keeping the pressed button's place in its group: 1
// stays 1, the middle button becomes the other middle one, the largest the
// other largest.
TTileButtons SwitchTileAspect(const TTileButtons &buttons, TTileAspect to);

// The count buttons each aspect shows, smallest first.
std::vector<int> TileCountButtons(TTileAspect aspect);

// The buttons the settings press when the tiles are made: DefChannelLayout 0
// is 4:3, any other 16:9; DefChannelNum presses its button when the aspect
// has one, else the monitor pane presses 9 in 4:3 and everything else keeps
// the design's 4 (in 16:9 the grid of 12).
TTileButtons DefaultTileButtons(int defChannelLayout, int defChannelNum, bool monitorPane);

// The tile an arrow key selects from tile `index` (1-based) of a grid, or 0
// when it stays. Left keeps to the row, Right too, Up stays above tile 1,
// Down needs the tile below to be within the 12 and shown.
int TileArrowTarget(int key, int index, const TTileGrid &grid, const std::function<bool(int)> &shown);

// The play bar of the record page. For a recording of `lengthSec` seconds:
// 10 segments, label i (0 .. 10) = i x step with step = the length / 10
// rounded up, as "mm:ss" (minutes not limited to 59), maximum = 10 x step
// (the last label's time, at or past the recording's end).
// Idle (nothing open): 12 segments labelled "00:00", "00:05" ... "00:55",
// "00:60", maximum 60.
struct TPlayBarScale {
    int Max = 60;
    int Segments = 12;
    QStringList Labels;
};
TPlayBarScale PlayBarScale(int lengthSec);
TPlayBarScale IdlePlayBarScale();

// Elapsed seconds as "mm:ss" (minutes not capped).
QString WardrunMinSec(int seconds);
