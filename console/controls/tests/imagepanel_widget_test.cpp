// The picture gallery panel as a widget: pictures read from files, the
// selection, removal, mouse, keys and wheel in both views, and its drawing.
#include <gtest/gtest.h>

#include "controlstestsupport.h"
#include "myimagepanel.h"
#include "mythinscrollbar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {
// Pictures of one colour each, written as the console writes snapshots.
class Pictures {
public:
    // The format is passed apart from the name, so a test can write BMP data under a .JPG name. A
    // failed save is only a non-fatal test failure, and the path is still returned.
    QString Write(const QString &name, const QColor &color, const char *format, QSize size = QSize(80, 60))
    {
        QImage img(size, QImage::Format_RGB32);
        img.fill(color);
        const QString path = FDir.filePath(name);
        EXPECT_TRUE(img.save(path, format)) << path.toStdString();
        return path;
    }
    QString Path(const QString &name) const { return FDir.filePath(name); }

private:
    // The directory and the pictures in it are removed when this object is destroyed.
    QTemporaryDir FDir;
};

// The colours lie far enough apart for Near to tell them from one another after JPEG compression.
const QColor kColours[] = {QColor(200, 30, 30),  QColor(30, 160, 30),  QColor(30, 30, 200),
                           QColor(200, 200, 30), QColor(30, 200, 200), QColor(200, 30, 200)};

struct PanelFixture : ::testing::Test {
    // Members are built in this order and destroyed in reverse: the spy needs a finished panel,
    // and the picture files outlive the panel that shows them.
    Pictures pictures;
    TMyImagePanel panel;
    QSignalSpy changes{&panel, &TMyImagePanel::Change};

    PanelFixture()
    {
        // The layout numbers expected in the gallery tests follow from this size and the image
        // width of 184, so changing either means working them out again.
        panel.setGeometry(0, 0, 692, 470);
        panel.SetGalleryImageWidth(184);
        panel.show();
    }
    // Adds n pictures in a single update. Colours repeat after six, so item 6 has the colour of
    // item 0.
    void Fill(int n)
    {
        panel.BeginUpdate();
        for (int i = 0; i < n; ++i)
            panel.Add(pictures.Write(QStringLiteral("p%1.JPG").arg(i), kColours[i % 6], "JPEG"),
                      QStringLiteral("caption %1").arg(i));
        panel.EndUpdate();
    }
    void Wheel(int delta) { WheelAt(panel, QPoint(100, 100), delta); }
    // The centre of a cell's picture.
    QPoint Cell(int index) const { return panel.Gallery().ImageRect(index, panel.GalleryScroll()).center(); }
};

// JPEG is lossy and a plain colour may come back slightly changed, so each channel may differ by
// up to 11.
bool Near(QColor a, QColor b)
{
    return qAbs(a.red() - b.red()) < 12 && qAbs(a.green() - b.green()) < 12 && qAbs(a.blue() - b.blue()) < 12;
}
}  // namespace

TEST_F(PanelFixture, ThePanelLaysOutItsGalleryFromItsSize)
{
    const TGalleryViewInfo &g = panel.GalleryViewInfo();
    EXPECT_EQ(g.Col, 3);
    // The bar takes 9 of the 692 pixels. Three images of 184 leave 683 - 552 = 131, shared by four
    // gaps: 131 / 4 = 32, rounded down.
    EXPECT_EQ(g.XSpace, 32);
    EXPECT_EQ(g.ImageHeight, 138);
    EXPECT_EQ(g.Row, 2);
    // A cell is 168 high, the image's 138 and 30 for the text. Two rows leave 470 - 336 = 134 for
    // three gaps: 134 / 3 = 44, rounded down.
    EXPECT_EQ(g.YSpace, 44);
    EXPECT_EQ(panel.ScrollBar()->geometry(), QRect(683, 0, 9, 461));
    Fill(7);  // three rows: more than the panel's height
    EXPECT_TRUE(panel.ScrollVisible());
    // Seven pictures in three columns need three rows, with a gap above, between and below them:
    // 504 + 176 = 680, against the 470 in view.
    EXPECT_EQ(panel.ScrollBar()->MaxRange(), 3 * 168 + 4 * 44);
    EXPECT_EQ(panel.ScrollBar()->ViewRange(), 470);
    panel.resize(0, 0);  // no room: nothing laid out, nothing hit
    EXPECT_EQ(panel.GalleryViewInfo().Col, 0);
    EXPECT_EQ(panel.GetItemAt(10, 10), nullptr);
    GrabControl(panel, QStringLiteral("gallery_no_room"));
}

TEST_F(PanelFixture, PicturesAreReadOnceAndUnusableFilesShowThePlaceholder)
{
    TMyImagePanelItem *jpg = panel.Add(pictures.Write(QStringLiteral("a.jpg"), Qt::red, "JPEG"), QString());
    TMyImagePanelItem *bmp = panel.Add(pictures.Write(QStringLiteral("b.BMP"), Qt::blue, "BMP"), QString());
    // This is sound JPEG data, yet it is expected to be missed: the .jpeg ending is not taken,
    // while .jpg and .BMP are, in either case.
    TMyImagePanelItem *jpeg =
        panel.Add(pictures.Write(QStringLiteral("c.jpeg"), Qt::green, "JPEG"), QString());
    TMyImagePanelItem *missing = panel.Add(pictures.Path(QStringLiteral("gone.JPG")), QString());
    // The data has to agree with the ending: BMP data under a .JPG name counts as missed too.
    TMyImagePanelItem *bmpNamedJpg =
        panel.Add(pictures.Write(QStringLiteral("d.JPG"), Qt::blue, "BMP"), QString());
    EXPECT_FALSE(jpg->Missed());
    EXPECT_EQ(jpg->ImageWidth(), 80);
    EXPECT_FALSE(bmp->Missed());
    for (TMyImagePanelItem *bad : {jpeg, missing, bmpNamedJpg}) {
        EXPECT_TRUE(bad->Missed());
        // An unusable file still yields an image, the placeholder of 720 by 576, so callers get a
        // picture to draw either way.
        EXPECT_EQ(bad->Image().size(), QSize(720, 576));
    }
    // The name is read once: a later change reads nothing again.
    jpg->SetFileName(pictures.Path(QStringLiteral("gone.JPG")));
    EXPECT_FALSE(jpg->Missed());
    EXPECT_EQ(jpg->GetThumbImage(16, 12).size(), QSize(16, 12));
    // A thumbnail with no width is a null image, not an error.
    EXPECT_TRUE(jpg->GetThumbImage(0, 12).isNull());

    panel.SetMissedText(QStringLiteral("no picture"));
    const QImage img = GrabControl(panel, QStringLiteral("gallery_missed"));
    // A framed red picture in cell 0, the white placeholder in cell 2.
    EXPECT_TRUE(Near(QColor(img.pixel(Cell(0))), Qt::red));
    const QRect cell2 = panel.Gallery().ImageRect(2, 0);
    // The placeholder is compared exactly, as it does not pass through a JPEG file. The point is
    // 10 pixels inside the cell to stay clear of the frame.
    EXPECT_EQ(QColor(img.pixel(cell2.left() + 10, cell2.top() + 10)), QColor(Qt::white));
    EXPECT_TRUE(AnyPixel(img, QRect(cell2.left() + 10, cell2.center().y() - 8, cell2.width() - 24, 16),
                         [](QColor c) { return c.red() < 100; }));  // the text over it
}

TEST_F(PanelFixture, MouseSelectsOnceAndDoubleClicksReport)
{
    Fill(5);
    QSignalSpy doubles(&panel, &TMyImagePanel::ItemDblClick);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, Cell(4));
    EXPECT_EQ(panel.ItemIndex(), 4);
    EXPECT_EQ(changes.count(), 1);
    QTest::mouseClick(&panel, Qt::LeftButton, {}, Cell(4));
    // Clicking the item that is already selected emits no second Change.
    EXPECT_EQ(changes.count(), 1);
    // The point lies in the margin before the first cell, which starts at 32, 44. Such a click
    // keeps the selection instead of clearing it.
    QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(5, 5));  // between the cells
    EXPECT_EQ(panel.ItemIndex(), 4);
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, Cell(1));
    // This must stop the test on failure, because the next line reads the first recorded signal.
    ASSERT_EQ(doubles.count(), 1);
    EXPECT_EQ(doubles[0][0].value<TMyImagePanelItem *>(), panel.Item(1));
}

TEST_F(PanelFixture, ArrowKeysMoveTheSelectionAndKeepTheFocus)
{
    QWidget other;
    other.show();
    Fill(20);
    panel.setFocus();
    panel.SetItemIndex(0);
    QTest::keyClick(&panel, Qt::Key_Right);
    EXPECT_EQ(panel.ItemIndex(), 1);
    QTest::keyClick(&panel, Qt::Key_Down);
    // Down moves by one row of three columns: 1 + 3 = 4.
    EXPECT_EQ(panel.ItemIndex(), 4);
    EXPECT_EQ(panel.focusWidget(), &panel);
    // Down into the third row scrolls it into full view.
    QTest::keyClick(&panel, Qt::Key_Down);
    EXPECT_EQ(panel.ItemIndex(), 7);
    // The gallery moves by one whole row, 168 + 44 = 212. The third row then starts at 468 - 212 =
    // 256 and ends at 424, inside the 470 in view.
    EXPECT_EQ(panel.ScrollBar()->Pos(), 212);
    QTest::keyClick(&panel, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(panel.ItemIndex(), 19);
    EXPECT_EQ(panel.ScrollBar()->Pos(), panel.ScrollBar()->MaxRange() - panel.ScrollBar()->ViewRange());
}

TEST_F(PanelFixture, WheelScrollsAndTheNextRefreshReturnsToTheFirstVisibleRow)
{
    Fill(20);
    Wheel(-120);
    // One wheel step is the image height plus a quarter of the text height in integer division:
    // 138 + 7 = 145.
    const int page = 138 + 30 / 4;
    EXPECT_EQ(panel.ScrollBar()->Pos(), page);
    Wheel(120);
    // The second step back has nothing left to scroll and stops at 0.
    Wheel(120);
    EXPECT_EQ(panel.ScrollBar()->Pos(), 0);
    Wheel(-120);
    // An empty update is enough to cause the refresh. At 145 the first row, which ends at 212, is
    // still partly in view, so the gallery goes back to its start.
    panel.BeginUpdate();
    panel.EndUpdate();
    EXPECT_EQ(panel.ScrollBar()->Pos(), 0);  // the row of item 0
}

TEST_F(PanelFixture, RemovingHoveredOrSelectedItemsLeavesNoPointer)
{
    Fill(6);
    TMyImagePanelItem *hovered = panel.Item(2);
    HoverAt(panel, Cell(2));
    ASSERT_EQ(panel.HotItem(), hovered);
    // The local pointer dangles from here on and must not be used again; the panel has to drop its
    // own hot pointer as well.
    delete hovered;  // freeing an item takes it out of its panel
    EXPECT_EQ(panel.Count(), 5);
    EXPECT_EQ(panel.HotItem(), nullptr);
    GrabControl(panel, QStringLiteral("gallery_after_delete"));

    panel.SetItemIndex(4);
    // Earlier selections have been counted by the spy, so it is emptied to count only what the
    // deletion emits.
    changes.clear();
    panel.Delete(4);  // the selected last one
    // With the last item gone, the selection falls back to the new last one, and this is reported
    // once.
    EXPECT_EQ(panel.ItemIndex(), 3);
    EXPECT_EQ(changes.count(), 1);

    HoverAt(panel, Cell(1));
    ASSERT_NE(panel.HotItem(), nullptr);
    changes.clear();
    panel.Clear();
    EXPECT_EQ(panel.Count(), 0);
    EXPECT_EQ(panel.Selected(), nullptr);
    EXPECT_EQ(panel.HotItem(), nullptr);
    EXPECT_EQ(panel.FirstVisibleItem(), nullptr);
    EXPECT_EQ(changes.count(), 1);
    // Hovering, a key and drawing must all cope with a panel that has no items; running through
    // them is the test.
    HoverAt(panel, Cell(1));
    QTest::keyClick(&panel, Qt::Key_Right);
    GrabControl(panel, QStringLiteral("gallery_after_clear"));
}

TEST_F(PanelFixture, SingleViewEndSelectsTheLastPictureOfTheStrip)
{
    panel.resize(600, 400);
    panel.SetThumbeImageWidth(48);
    Fill(20);
    panel.SetViewType(mipvtSingle);
    // The indexes below rest on eleven thumbnails fitting the strip, so the test stops here if the
    // layout differs.
    ASSERT_EQ(panel.SingleViewInfo().vcount, 11);
    ASSERT_TRUE(panel.ScrollVisible());
    EXPECT_EQ(panel.ScrollBar()->geometry(), QRect(25, 40, 550, 9));
    QTest::keyClick(&panel, Qt::Key_End);
    // Plain End goes to the last thumbnail in the strip, 0 + 11 - 1 = 10, while Ctrl+End goes to
    // the last picture of all.
    EXPECT_EQ(panel.ItemIndex(), 10);
    QTest::keyClick(&panel, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(panel.ItemIndex(), 19);
    // The strip can start no later than 20 - 11 = 9 and still be full.
    EXPECT_EQ(panel.IndexOf(panel.FirstVisibleItem()), 9);  // the strip follows its bar
    QTest::keyClick(&panel, Qt::Key_End);
    EXPECT_EQ(panel.ItemIndex(), 19);
    QTest::keyClick(&panel, Qt::Key_Home);
    EXPECT_EQ(panel.ItemIndex(), 9);
    QTest::keyClick(&panel, Qt::Key_Left);  // before the strip: it scrolls
    EXPECT_EQ(panel.ItemIndex(), 8);
    EXPECT_EQ(panel.IndexOf(panel.FirstVisibleItem()), 8);
    // In this view the bar counts pictures, not pixels, so its position equals the index of the
    // first thumbnail.
    EXPECT_EQ(panel.ScrollBar()->Pos(), 8);
}

TEST_F(PanelFixture, DraggingTheStripBarMovesTheSelectionQuietly)
{
    panel.resize(600, 400);
    panel.SetThumbeImageWidth(48);
    Fill(20);
    panel.SetViewType(mipvtSingle);
    panel.SetItemIndex(2);
    changes.clear();
    TMyThinScrollbar *bar = panel.ScrollBar();
    // The press has to land on the bar's thumb to start a drag, so its middle is worked out from
    // the bar's own metrics.
    const int thumb = bar->Metrics().BarStart() + bar->Metrics().BarLen() / 2;
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(thumb, 4));
    // The move goes far past the end of the bar, and the position is held at its maximum, 9.
    QTest::mouseMove(bar, QPoint(thumb + 1000, 4));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(thumb + 1000, 4));
    EXPECT_EQ(panel.IndexOf(panel.FirstVisibleItem()), 9);
    EXPECT_EQ(panel.ItemIndex(), 9);  // the first picture shown
    // The selection moved from 2 to 9, but a drag does not emit Change, unlike a click or a
    // deletion.
    EXPECT_EQ(changes.count(), 0);
}

TEST_F(PanelFixture, HoveringTheStripPreviewsAPictureLarge)
{
    panel.resize(600, 400);
    panel.SetThumbeImageWidth(48);
    Fill(6);
    panel.SetViewType(mipvtSingle);
    panel.SetItemIndex(0);
    const TSingleGeometry g = panel.Single();
    const QPoint large = g.PictureRect().center();
    EXPECT_TRUE(
        Near(QColor(GrabControl(panel, QStringLiteral("single_selected")).pixel(large)), kColours[0]));
    HoverAt(panel, g.ThumbRect(3).center());
    EXPECT_EQ(panel.HotItem(), panel.Item(3));
    EXPECT_TRUE(Near(QColor(GrabControl(panel, QStringLiteral("single_hover")).pixel(large)), kColours[3]));
    // Once the mouse has left, the large picture goes back to the selected item; hovering never
    // changed the selection.
    LeaveControl(panel);
    EXPECT_TRUE(Near(QColor(GrabControl(panel, QStringLiteral("single_left")).pixel(large)), kColours[0]));
    // The large picture counts as the selected item.
    QSignalSpy doubles(&panel, &TMyImagePanel::ItemDblClick);
    QTest::mouseDClick(&panel, Qt::LeftButton, {}, large);
    ASSERT_EQ(doubles.count(), 1);
    // The double click falls outside the thumbnails, so the item reported is the selected one.
    EXPECT_EQ(doubles[0][0].value<TMyImagePanelItem *>(), panel.Item(0));
}

TEST_F(PanelFixture, TheThirdViewShowsOnlyItsBackground)
{
    Fill(4);
    panel.SetItemIndex(1);
    panel.SetViewType(mipvtMacView);
    EXPECT_FALSE(panel.ScrollVisible());
    // The point would hit item 1 in the gallery, but this view has no items to hit.
    EXPECT_EQ(panel.GetItemAt(Cell(1).x(), Cell(1).y()), nullptr);
    QTest::keyClick(&panel, Qt::Key_Right);
    // Keys leave the selection alone here; it also survived the change of view.
    EXPECT_EQ(panel.ItemIndex(), 1);
    const QImage img = GrabControl(panel, QStringLiteral("macview"));
    EXPECT_FALSE(AnyPixel(img, img.rect(), [&](QColor c) { return c != panel.Color(); }));
}

TEST(ImagePanelDrawing, GalleryCellsMatchTheGoldenPicture)
{
    Pictures pictures;
    TMyImagePanel panel;
    panel.setGeometry(0, 0, 200, 150);
    panel.SetColor(QColor(30, 30, 30));
    panel.SetTextHeight(6);
    panel.SetGalleryImageWidth(40);
    // BMP keeps the colours exactly, so the pictures add no compression differences to the
    // comparison with the stored image.
    for (int i = 0; i < 5; ++i)
        panel.Add(pictures.Write(QStringLiteral("g%1.BMP").arg(i), kColours[i], "BMP", QSize(8, 6)),
                  QString());
    // One cell is selected so that the stored image covers the selected look beside the plain one.
    panel.SetItemIndex(1);
    EXPECT_TRUE(MatchesGolden(GrabControl(panel, QStringLiteral("gallery_golden")),
                              QStringLiteral("gallery_golden")));
}
