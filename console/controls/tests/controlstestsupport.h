#pragma once
// Widget tests of the display controls (the application comes from the
// test-support library): grabs of a control, their comparison with golden
// pictures, and mouse and wheel messages sent straight to a control.

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

class QPoint;
class QWidget;

// A mouse move without buttons delivered straight to the widget (QTest's
// moves go through the window system, which under X moves the real cursor
// and arrives later).
void HoverAt(QWidget &w, const QPoint &pos);
void LeaveControl(QWidget &w);
// One wheel message of `delta` (vertical) with the mouse at `pos`.
void WheelAt(QWidget &w, const QPoint &pos, int delta);

// The control drawn into an RGB32 picture. With QUORVIN_CONTROLS_SHOTS set
// to a folder, the picture is also written there as <name>.png (and four
// times enlarged as <name>_x4.png), so that a run under a real X server
// leaves pictures to look at.
QImage GrabControl(QWidget &w, const QString &name);

// Compares a grab with golden/<name>.png pixel for pixel; on a difference
// the grab is written beside the test's temporary files and the first
// differing pixel named. QUORVIN_UPDATE_GOLDEN=1 writes the golden instead.
::testing::AssertionResult MatchesGolden(const QImage &actual, const QString &name);

// True when some pixel of `area` satisfies `test`.
template <class Pred>
bool AnyPixel(const QImage &img, const QRect &area, Pred test)
{
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(QColor(img.pixel(x, y))))
                return true;
    return false;
}
