// The skinned window bases and the drawing routines, offscreen.
#include "bmpbutton.h"
#include "guiapp.h"
#include "myskin.h"
#include "skindraw.h"
#include "skinnedforms.h"
#include "uistrings.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Turns a point in the window into a screen point, using the window's place at the time of the
// call. After a drag has moved the window the same local point gives another result, so the
// callers keep the value from before the press.
QPoint Global(QWidget *w, QPoint local)
{
    return w->frameGeometry().topLeft() + local;
}

// The caller names a point of the window while the event goes to the widget lying there, so the
// point is converted into that widget's own coordinates.
void Press(QWidget *target, QWidget *window, QPoint windowLocal)
{
    QTest::mousePress(target, Qt::LeftButton, {}, target->mapFromGlobal(Global(window, windowLocal)));
}

// Sends one move with the left button held, as a drag does. The third argument is a screen point,
// as the callers pass what Global gave them before the press. Delta is added to that fixed point,
// so the target may move under the pointer without changing where the pointer is.
void MoveTo(QWidget *target, QWidget *window, QPoint windowLocalAtStart, QPoint delta)
{
    // Positions relative to the window's geometry at press time.
    const QPoint g = windowLocalAtStart + delta;
    QMouseEvent e(QEvent::MouseMove, target->mapFromGlobal(g), g, Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(target, &e);
    (void)window;
}

// One double click, delivered as such (two QTest double clicks in a row can
// pair their presses into further double clicks).
void DoubleClick(QWidget *w, QPoint local)
{
    QMouseEvent e(QEvent::MouseButtonDblClick, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
    QCoreApplication::processEvents();  // the window system's answer to a state change
}

// Finds the widget that would receive a click at this point. childAt gives null where no visible
// child lies, and then the window itself is the target.
QWidget *ChildAt(QWidget *w, QPoint local)
{
    QWidget *c = w->childAt(local);
    return c ? c : w;
}

TEST(SkinForms, WhiteBaseStartsNotSizeableWithItsStrip)
{
    TestApp();
    TBaseWhiteForm f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.size(), QSize(956, 495));
    EXPECT_FALSE(f.Sizeable());
    EXPECT_FALSE(f.ImgBtn_Min->isVisible());
    EXPECT_FALSE(f.ImgBtn_Max->isVisible());
    EXPECT_FALSE(f.ImgBtn_Restore->isVisible());
    EXPECT_TRUE(f.ImgBtn_Close->isVisible());
    EXPECT_FALSE(f.BKPanel->isVisible());
    // One pixel of frame at the left, right and bottom and 39 pixels of strip on top: 956 - 2 =
    // 954 wide, 495 - 39 - 1 = 455 high.
    EXPECT_EQ(f.ClientPanel->geometry(), QRect(1, 39, 954, 455));
    EXPECT_EQ(f.ImgBtn_Close->geometry(), QRect(932, 13, 13, 13));
    EXPECT_EQ(f.Shape_WinBottom->geometry(), QRect(0, 494, 956, 1));
    EXPECT_EQ(f.ImgBtn_Close->toolTip(), UIText(APP_Hint_CloseWindow));
    EXPECT_EQ(f.ImgBtn_Restore->toolTip(), QStringLiteral("Restore window size"));

    // Called on a window already on screen, so the buttons have to appear at once without another
    // show().
    f.SetSizeable(true);
    EXPECT_TRUE(f.ImgBtn_Min->isVisible());
    EXPECT_TRUE(f.ImgBtn_Max->isVisible());
    f.resize(700, 400);
    // The close button keeps its distance from the right edge: 956 - 932 = 24 before, 700 - 24 =
    // 676 now.
    EXPECT_EQ(f.ImgBtn_Close->x(), 676);
    // Restore and Max share one place, which works because the window shows one of them at a time.
    EXPECT_EQ(f.ImgBtn_Restore->x(), f.ImgBtn_Max->x());
    EXPECT_EQ(f.ClientPanel->geometry(), QRect(1, 39, 698, 360));
}

TEST(SkinForms, MaximiseButtonUsesTheWorkAreaAndRestoreReturns)
{
    TestApp();
    TBaseWhiteForm f;
    f.SetSizeable(true);
    f.setGeometry(120, 90, 700, 400);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // Read after the window is exposed, so it holds the geometry really in effect and not merely
    // the one asked for.
    const QRect normal = f.geometry();
    QTest::mouseClick(f.ImgBtn_Max, Qt::LeftButton);
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(f.geometry(), f.screen()->availableGeometry());
    EXPECT_FALSE(f.ImgBtn_Max->isVisible());
    EXPECT_TRUE(f.ImgBtn_Restore->isVisible());
    EXPECT_EQ(f.ImgBtn_Close->x(), f.width() - 24);

    QTest::mouseClick(f.ImgBtn_Restore, Qt::LeftButton);
    EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(f.ImgBtn_Max->isVisible());
    EXPECT_FALSE(f.ImgBtn_Restore->isVisible());
    EXPECT_EQ(f.geometry(), normal) << "the place and size from before the maximise";
}

TEST(SkinForms, DoubleClickOnTheStripTogglesOnlyWhenSizeable)
{
    TestApp();
    TBaseWhiteForm f;
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    // y = 20 lies inside the 39-pixel strip, so the missing reaction comes from the window not
    // being sizeable and not from the place clicked.
    DoubleClick(&f, QPoint(300, 20));
    EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);

    f.SetSizeable(true);
    f.setGeometry(120, 90, 700, 400);
    const QRect normal = f.geometry();
    DoubleClick(&f, QPoint(300, 20));
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(f.ImgBtn_Restore->isVisible());
    EXPECT_EQ(f.geometry(), f.screen()->availableGeometry()) << "the work area, as the button gives it";
    DoubleClick(&f, QPoint(300, 20));
    EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(f.geometry(), normal);
    // Below the strip the double click is the client's.
    DoubleClick(&f, QPoint(300, 100));
    EXPECT_FALSE(f.windowState() & Qt::WindowMaximized);
    // The top sizing edge is frame too, and within the strip's height.
    QWidget *edge = ChildAt(&f, QPoint(300, 2));
    // A sizeable window has a child widget on its edge, and that child gets the double click
    // instead of the form. Without this check the step could pass on the form's own handler and
    // say nothing about the edge.
    ASSERT_NE(edge, &f);
    DoubleClick(edge, edge->mapFrom(&f, QPoint(300, 2)));
    EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
}

// Each drag is a press, one move and a release on the widget under the pointer. The rectangles are
// compared with those taken just before, so a drag that moves the wrong side is caught as well as
// one that does nothing.
TEST(SkinForms, EdgesResizeAndTheStripMoves)
{
    TestApp();
    TBaseWhiteForm f;
    f.move(200, 100);
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    const QRect before = f.geometry();

    // Not sizeable: the left edge below the strip is client; nothing moves.
    QWidget *t = ChildAt(&f, QPoint(2, 200));
    Press(t, &f, QPoint(2, 200));
    MoveTo(t, &f, Global(&f, QPoint(2, 200)), QPoint(-40, 0));
    QTest::mouseRelease(t, Qt::LeftButton);
    EXPECT_EQ(f.geometry(), before);

    f.SetSizeable(true);
    // Taken before the press, since dragging the left edge shifts the window's origin and with it
    // what Global returns.
    const QPoint start = Global(&f, QPoint(2, 200));
    // Looked up again because the sizeable window may have an edge widget where the client lay
    // before.
    t = ChildAt(&f, QPoint(2, 200));
    Press(t, &f, QPoint(2, 200));
    // The 7 pixels downwards are there to be ignored: a side edge changes the width alone, which
    // the height check below confirms.
    MoveTo(t, &f, start, QPoint(-40, 7));
    QTest::mouseRelease(t, Qt::LeftButton);
    // The right edge stays put while the left one goes out by 40, so the window grows by 40
    // instead of moving.
    EXPECT_EQ(f.geometry().right(), before.right());
    EXPECT_EQ(f.geometry().left(), before.left() - 40);
    EXPECT_EQ(f.geometry().height(), before.height());

    // Bottom-right corner grows both ways.
    const QRect mid = f.geometry();
    // Two pixels in from the right and bottom edges, near enough to both for the drag to take the
    // corner and not one side.
    const QPoint corner(mid.width() - 2, mid.height() - 2);
    const QPoint cstart = Global(&f, corner);
    t = ChildAt(&f, corner);
    Press(t, &f, corner);
    MoveTo(t, &f, cstart, QPoint(30, 20));
    QTest::mouseRelease(t, Qt::LeftButton);
    EXPECT_EQ(f.geometry().size(), mid.size() + QSize(30, 20));
    EXPECT_EQ(f.geometry().topLeft(), mid.topLeft());

    // The strip drags the window.
    const QRect g = f.geometry();
    const QPoint sstart = Global(&f, QPoint(300, 20));
    // Pressed on the form itself, at a height below the top sizing edge, so that the drag moves
    // the window and does not size it.
    Press(&f, &f, QPoint(300, 20));
    MoveTo(&f, &f, sstart, QPoint(25, 15));
    QTest::mouseRelease(&f, Qt::LeftButton);
    EXPECT_EQ(f.geometry().topLeft(), g.topLeft() + QPoint(25, 15));
    // A move must leave the size alone; a drag wrongly taken for sizing would show here.
    EXPECT_EQ(f.geometry().size(), g.size());
}

TEST(SkinForms, BlackBaseFullScreenHidesTheStrip)
{
    TestApp();
    TBaseBlackForm f;
    f.Label_Caption1->setText(QStringLiteral("W"));
    f.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
    EXPECT_EQ(f.size(), QSize(966, 444));
    // Min starts visible on the dark base; Max waits for Sizeable.
    EXPECT_TRUE(f.ImgBtn_Min->isVisible());
    EXPECT_FALSE(f.ImgBtn_Max->isVisible());
    // The two title lines lie directly above each other at 36 and 37, inside the one-pixel side
    // frame: 966 - 2 = 964 wide.
    EXPECT_EQ(f.Line_Title1->geometry(), QRect(1, 36, 964, 1));
    EXPECT_EQ(f.Line_Title2->geometry(), QRect(1, 37, 964, 1));

    f.SetSizeable(true);
    f.FormResize();
    EXPECT_TRUE(f.ImgBtn_Max->isVisible());

    f.SetFullScreen(true);
    EXPECT_TRUE(f.FullScreen());
    EXPECT_FALSE(f.ImgBtn_Close->isVisible());
    EXPECT_FALSE(f.Line_Title1->isVisible());
    EXPECT_EQ(f.ClientPanel->geometry(), f.rect());
    // Resized while full screen for two reasons: the client must go on filling the whole window,
    // and this size must not replace the 966 by 444 that has to come back later.
    f.resize(800, 500);
    EXPECT_EQ(f.ClientPanel->geometry(), QRect(0, 0, 800, 500));

    f.SetFullScreen(false);
    EXPECT_EQ(f.size(), QSize(966, 444)) << "the window comes back as it was";
    // A new size after leaving full screen makes the normal layout run again: the client becomes
    // 900 - 2 = 898 wide and 420 - 39 - 1 = 380 high.
    f.resize(900, 420);
    EXPECT_FALSE(f.FullScreen());
    EXPECT_TRUE(f.ImgBtn_Close->isVisible());
    EXPECT_TRUE(f.Line_Title1->isVisible());
    // Max and not Restore is shown, so the window has come back in its normal state and not as a
    // maximised one.
    EXPECT_TRUE(f.ImgBtn_Max->isVisible());
    EXPECT_FALSE(f.ImgBtn_Restore->isVisible());
    EXPECT_EQ(f.ClientPanel->geometry(), QRect(1, 39, 898, 380));
    EXPECT_EQ(f.Line_Title1->width(), 898);
}

TEST(SkinForms, CaptionButtonPictures)
{
    TestApp();
    const QImage up = SkinButtonPicture(TSkinGlyph::Close, TSkinFace::Up).toImage();
    // The pixel reads below need an image of this size; reading outside it gives no usable colour.
    ASSERT_EQ(up.size(), QSize(13, 13));
    EXPECT_EQ(QColor(up.pixel(0, 0)), QColor(0x42, 0x42, 0x42));
    EXPECT_EQ(QColor(up.pixel(6, 0)), QColor(0x37, 0x37, 0x37));
    EXPECT_EQ(QColor(up.pixel(2, 2)), QColor(0x4B, 0x4B, 0x4B));
    EXPECT_EQ(QColor(up.pixel(3, 3)), QColor(0xC4, 0xC4, 0xC4));  // cross
    // The cross has arms at columns 3 and 9 of the same row, equally far from the middle column 6
    // of the 13.
    EXPECT_EQ(QColor(up.pixel(9, 3)), QColor(0xC4, 0xC4, 0xC4));
    const QImage hot = SkinButtonPicture(TSkinGlyph::Min, TSkinFace::Hot).toImage();
    EXPECT_EQ(QColor(hot.pixel(3, 9)), QColor(0x76, 0xC7, 0xFF));  // bar at the bottom
    // The same column higher up shows plain face, so the glyph is a bar and not a filled box.
    EXPECT_EQ(QColor(hot.pixel(3, 3)), QColor(0x41, 0x41, 0x41));
    const QImage down = SkinButtonPicture(TSkinGlyph::Max, TSkinFace::Down).toImage();
    EXPECT_EQ(QColor(down.pixel(5, 4)), QColor(0x00, 0x96, 0xF5));  // 2-pixel top edge
    // Row 4 still belongs to the edge and row 5 is already inside, which fixes where the thick
    // edge ends.
    EXPECT_EQ(QColor(down.pixel(5, 5)), QColor(0x41, 0x41, 0x41));
    EXPECT_EQ(QColor(down.pixel(5, 1)), QColor(0x3C, 0x3C, 0x3C));
}

// Bounding box of the pixels of one colour.
QRect ColourBox(const QImage &img, QRgb colour)
{
    // Starts as a null rectangle, which a union ignores, so the first match sets the box and later
    // ones widen it. It stays empty when the colour is absent. Alpha is masked off, but the colour
    // must match exactly, so blended pixels at the rim of a letter do not count.
    QRect box;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if ((img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF))
                box |= QRect(x, y, 1, 1);
    return box;
}

TEST(SkinDraw, ShadowStringCentresOnThePoint)
{
    TestApp();
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        // The inner block ends the painter before the image is read or filled again.
        QPainter p(&img);
        DrawShadowString(p, QStringLiteral("HHHH"), QStringLiteral("DejaVu Sans"), 30, 200, 100,
                         QColor(255, 255, 0), Qt::black, QColor(0x30, 0x30, 0x30), 0, sdAlignHCenter,
                         sdAlignVCenter);
    }
    const QRect face = ColourBox(img, qRgb(255, 255, 0));
    // The comparisons that follow mean nothing for an empty box, so the test stops if no pure text
    // colour was drawn.
    ASSERT_FALSE(face.isEmpty());
    // The box is that of the visible letters, not of the font's line, hence a tolerance, and a
    // wider one for the height.
    EXPECT_NEAR(face.center().x(), 200, 3);
    EXPECT_NEAR(face.center().y(), 100, 6);
    // The outline rings the face, the shadow lies 2 pixels down-right.
    const QRect outline = ColourBox(img, qRgb(0, 0, 0));
    EXPECT_TRUE(outline.contains(face));
    const QRect shadow = ColourBox(img, qRgb(0x30, 0x30, 0x30));
    ASSERT_FALSE(shadow.isEmpty());
    EXPECT_GT(shadow.right(), face.right());
    EXPECT_GT(shadow.bottom(), face.bottom());

    // Left/top anchors: the text starts right of and below the point.
    img.fill(Qt::white);
    {
        QPainter p(&img);
        DrawShadowString(p, QStringLiteral("HH"), QStringLiteral("DejaVu Sans"), 20, 50, 40,
                         QColor(255, 0, 0), Qt::black, QColor(0x30, 0x30, 0x30), 0, sdAlignLeft, sdAlignTop);
    }
    // The image was filled white again, so this box cannot take in anything from the first
    // drawing.
    QRect red = ColourBox(img, qRgb(255, 0, 0));
    EXPECT_GE(red.left(), 50);
    EXPECT_GE(red.top(), 40);
    // Right/bottom anchors: the text ends left of and above the point.
    img.fill(Qt::white);
    {
        QPainter p(&img);
        DrawShadowString(p, QStringLiteral("HH"), QStringLiteral("DejaVu Sans"), 20, 300, 150,
                         QColor(255, 0, 0), Qt::black, QColor(0x30, 0x30, 0x30), 0, sdAlignRight,
                         sdAlignBottom);
    }
    red = ColourBox(img, qRgb(255, 0, 0));
    EXPECT_LE(red.right(), 300);
    EXPECT_LE(red.bottom(), 150);
}

TEST(SkinDraw, RoundRectPath)
{
    const QPainterPath path = CreateRoundRectPath(10, 20, 200, 99, 10);
    EXPECT_EQ(path.fillRule(), Qt::OddEvenFill);
    const QRectF b = path.boundingRect();
    EXPECT_NEAR(b.left(), 10, 0.01);
    EXPECT_NEAR(b.top(), 20, 0.01);
    EXPECT_NEAR(b.width(), 200, 0.01);
    EXPECT_NEAR(b.height(), 99, 0.01);
    // Close to the centre of the shape, which is at 10 + 200 / 2 = 110 and 20 + 99 / 2 = 69.5.
    EXPECT_TRUE(path.contains(QPointF(110, 70)));
    EXPECT_TRUE(path.contains(QPointF(20, 21)));     // on the straight top edge
    EXPECT_FALSE(path.contains(QPointF(11, 21)));    // cut off by the corner arc
    // The box runs from 10 to 210 and from 20 to 119, so this point lies one unit inside both
    // edges and only a rounded corner can leave it out.
    EXPECT_FALSE(path.contains(QPointF(209, 118)));  // bottom-right corner cut
    // The same x at mid height is inside: the right side is straight there, and the cut is limited
    // to the corner.
    EXPECT_TRUE(path.contains(QPointF(209, 70)));

    QImage img(240, 140, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QPainter p(&img);
        DrawRoundRect(p, 10, 20, 200, 99, 10, QColor(0x08, 0x37, 0x72), 2);
    }
    // The top line is drawn around y = 20, so this pixel has the pen's colour. The one at y = 70
    // is inside the shape and stays white, which shows that the outline is not filled.
    EXPECT_EQ(QColor(img.pixel(110, 20)), QColor(0x08, 0x37, 0x72));
    EXPECT_EQ(QColor(img.pixel(110, 70)), QColor(Qt::white));
}

TEST(MySkin, RegisteredFromStartToEnd)
{
    TestApp();
    RegisterMySkin();
    EXPECT_TRUE(IsSkinRegistered(QStringLiteral("Office2007Blue2")));
    QWidget w;
    EXPECT_TRUE(ApplySkin(&w, QStringLiteral("Office2007Blue2")));
    EXPECT_FALSE(w.styleSheet().isEmpty());
    // An unknown name is reported by the return value, so a caller can tell that no skin was
    // applied.
    EXPECT_FALSE(ApplySkin(&w, QStringLiteral("NoSuchSkin")));
    UnregisterMySkin();
    EXPECT_FALSE(IsSkinRegistered(QStringLiteral("Office2007Blue2")));
}

}  // namespace
