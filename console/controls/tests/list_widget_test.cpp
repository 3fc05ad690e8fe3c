// The list control as a widget: selection and its notifications, removal,
// the mouse, keys and wheel, and its drawing.
#include <gtest/gtest.h>

#include "controlcolors.h"
#include "controlstestsupport.h"
#include "myimagelist.h"
#include "mylist.h"
#include "mythinscrollbar.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>

namespace {
// A list 200 x 172 with the outline of 1 and rows of 20: nine rows shown,
// eight whole.
struct ListFixture : ::testing::Test {
    TMyList list;
    QSignalSpy changes{&list, &TMyList::Change};

    ListFixture()
    {
        list.setGeometry(0, 0, 200, 172);
        list.show();
    }
    void Fill(int n)
    {
        list.BeginUpdate();
        for (int i = 0; i < n; ++i)
            list.Add(QStringLiteral("item %1").arg(i));
        list.EndUpdate();
    }
    QPoint RowPoint(int row, int x = 150) const { return QPoint(x, row * 20 + 10); }
    void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QTest::keyClick(&list, Qt::Key(key), mods);
    }
    void Wheel(int delta, QPoint at = QPoint(100, 50)) { WheelAt(list, at, delta); }
    int First() const { return list.IndexOf(list.FirstVisibleItem()); }
};

QPixmap Square(const QColor &c, int size)
{
    QPixmap p(size, size);
    p.fill(c);
    return p;
}
}  // namespace

TEST_F(ListFixture, VerticalBarShowsFromTheNinthItem)
{
    Fill(8);
    EXPECT_FALSE(list.VScrollVisible());
    EXPECT_EQ(list.DispCount(), 9);
    EXPECT_EQ(list.WholeRows(), 8);
    list.Add(QStringLiteral("ninth"));
    EXPECT_TRUE(list.VScrollVisible());
    EXPECT_EQ(list.VScrollBar()->geometry(), QRect(190, 1, 9, 170));
    EXPECT_EQ(list.VScrollBar()->MaxRange(), 9);
    EXPECT_EQ(list.VScrollBar()->ViewRange(), 8);
    EXPECT_FALSE(list.HScrollVisible());
}

TEST_F(ListFixture, NestedUpdatesRefreshOnceAtTheOutermostEnd)
{
    list.BeginUpdate();
    list.BeginUpdate();
    for (int i = 0; i < 12; ++i)
        list.Add(QStringLiteral("x"));
    list.EndUpdate();
    EXPECT_FALSE(list.VScrollVisible());
    list.EndUpdate();
    EXPECT_TRUE(list.VScrollVisible());
    list.EndUpdate();  // one too many does no harm
    EXPECT_TRUE(list.VScrollVisible());
}

TEST_F(ListFixture, AnEmptyListIgnoresKeysAndWheelAndDrawsOnlyBackgroundAndOutline)
{
    list.UpdateList();
    EXPECT_FALSE(list.VScrollVisible());
    EXPECT_FALSE(list.HScrollVisible());
    Key(Qt::Key_Down);
    Key(Qt::Key_PageDown);
    Wheel(-120);
    EXPECT_EQ(list.Selected(), nullptr);
    EXPECT_EQ(changes.count(), 0);
    const QImage img = GrabControl(list, QStringLiteral("list_empty"));
    EXPECT_EQ(QColor(img.pixel(0, 0)), list.BorderColor());
    EXPECT_EQ(QColor(img.pixel(199, 171)), list.BorderColor());
    EXPECT_FALSE(AnyPixel(img, QRect(1, 1, 198, 170), [&](QColor c) { return c != list.Color(); }));
}

TEST_F(ListFixture, ClicksSelectOnceAndTheCutRowScrollsIntoView)
{
    Fill(20);
    QTest::mouseClick(&list, Qt::LeftButton, {}, RowPoint(2));
    EXPECT_EQ(list.ItemIndex(), 2);
    EXPECT_EQ(changes.count(), 1);
    QTest::mouseClick(&list, Qt::LeftButton, {}, RowPoint(2));
    EXPECT_EQ(changes.count(), 1);  // the selected item again: no change
    EXPECT_EQ(list.focusWidget(), &list);

    // The ninth row is cut: a click there brings it into full view.
    QTest::mouseClick(&list, Qt::LeftButton, {}, RowPoint(8));
    EXPECT_EQ(list.ItemIndex(), 8);
    EXPECT_EQ(First(), 1);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ListFixture, DeletingPassesTheSelectionOn)
{
    Fill(3);
    list.SetItemIndex(2);
    changes.clear();
    list.Delete(2);  // the selected last item
    EXPECT_EQ(list.ItemIndex(), 1);
    EXPECT_EQ(changes.count(), 1);
    list.Delete(0);  // another one: the selection stays
    EXPECT_EQ(list.Selected()->Text(), QStringLiteral("item 1"));
    EXPECT_EQ(changes.count(), 1);
    list.Delete(0);  // the only one
    EXPECT_EQ(list.Selected(), nullptr);
    EXPECT_EQ(list.FirstVisibleItem(), nullptr);
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(ListFixture, RemovedItemsLeaveNoPointerBehind)
{
    Fill(12);
    TMyListItem *hovered = list.Item(3);
    HoverAt(list, RowPoint(3));
    ASSERT_EQ(list.HotItem(), hovered);
    hovered->SetSelected(true);  // marked as well
    delete hovered;              // freeing an item takes it out of the list
    EXPECT_EQ(list.Count(), 11);
    EXPECT_EQ(list.HotItem(), nullptr);
    HoverAt(list, RowPoint(4));
    GrabControl(list, QStringLiteral("list_after_delete"));

    // A taken item belongs to the caller and no longer to the list.
    std::unique_ptr<TMyListItem> taken = list.Take(0);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->List(), nullptr);
    EXPECT_EQ(list.IndexOf(taken.get()), -1);
    taken.reset();
    EXPECT_EQ(list.Count(), 10);

    // Clearing while an item is selected, hovered and on top.
    list.SetItemIndex(5);
    HoverAt(list, RowPoint(1));
    ASSERT_NE(list.HotItem(), nullptr);
    changes.clear();
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Selected(), nullptr);
    EXPECT_EQ(list.HotItem(), nullptr);
    EXPECT_EQ(list.FirstVisibleItem(), nullptr);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(list.VScrollVisible());
    HoverAt(list, RowPoint(1));
    Key(Qt::Key_Down);
    GrabControl(list, QStringLiteral("list_after_clear"));
}

TEST_F(ListFixture, RefObjectsStayTheCallers)
{
    int owned = 7;
    TMyListItem *item = list.AddObject(QStringLiteral("x"), &owned);
    EXPECT_EQ(item->Ref<int>(), &owned);
    EXPECT_EQ(item->Ref<const int>(), &owned);
    // Read back as another type, the object is not there.
    EXPECT_EQ(item->Ref<double>(), nullptr);
    EXPECT_EQ(list.Add(QStringLiteral("none"))->Ref<int>(), nullptr);
    list.Clear();
    EXPECT_EQ(owned, 7);
}

namespace {
// A record that counts the live ones.
struct TCounted {
    static inline int Alive = 0;
    int Id;
    explicit TCounted(int id) : Id(id) { ++Alive; }
    ~TCounted() { --Alive; }
};
}  // namespace

TEST_F(ListFixture, RecordsGoWithTheirRows)
{
    {
        TMyListRecords<TCounted> rows(&list);
        for (int i = 0; i < 5; ++i)
            rows.AddFirst(QStringLiteral("r%1").arg(i), std::make_unique<TCounted>(i));
        rows.Add(QStringLiteral("last"), std::make_unique<TCounted>(9));
        ASSERT_EQ(list.Count(), 6);
        EXPECT_EQ(rows.At(0)->Id, 4);
        EXPECT_EQ(list.Item(5)->Ref<TCounted>()->Id, 9);

        rows.Trim(3);  // the rows from the end, each with its record
        EXPECT_EQ(list.Count(), 3);
        EXPECT_EQ(rows.Count(), 3);
        EXPECT_EQ(TCounted::Alive, 3);
        EXPECT_EQ(rows.At(2)->Id, 2);

        rows.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(TCounted::Alive, 0);
        rows.Add(QStringLiteral("kept"), std::make_unique<TCounted>(1));
    }
    // The window's records go with it; the list keeps its row.
    EXPECT_EQ(TCounted::Alive, 0);
    EXPECT_EQ(list.Count(), 1);
}

TEST_F(ListFixture, KeysMoveTheSelectionAndTheTopRow)
{
    Fill(30);
    list.SetItemIndex(3);
    changes.clear();
    Key(Qt::Key_PageDown);
    EXPECT_EQ(list.ItemIndex(), 10);
    EXPECT_EQ(First(), 3);
    EXPECT_EQ(changes.count(), 1);
    Key(Qt::Key_Down);
    EXPECT_EQ(list.ItemIndex(), 11);
    EXPECT_EQ(First(), 4);
    Key(Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(list.ItemIndex(), 29);
    EXPECT_EQ(First(), 22);
    EXPECT_EQ(list.VScrollBar()->Pos(), 22);
    Key(Qt::Key_Home, Qt::ControlModifier);
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(First(), 0);
    list.MakeItemVisible(list.Item(27));
    EXPECT_EQ(First(), 22);
    // Shift is not the list's.
    Key(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(list.ItemIndex(), 0);
}

TEST_F(ListFixture, PageKeysTakeTheTopRowSilently)
{
    Fill(30);
    Key(Qt::Key_PageUp);
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(changes.count(), 0);
    list.SetSelected(nullptr);
    changes.clear();
    Key(Qt::Key_Up);  // Up does notify
    EXPECT_EQ(list.ItemIndex(), 0);
    EXPECT_EQ(changes.count(), 1);
}

TEST_F(ListFixture, WheelScrollsByOneRowWithinTheRange)
{
    Fill(12);
    Wheel(-120);
    EXPECT_EQ(First(), 1);
    Wheel(-1);  // any size is one step
    Wheel(-960);
    Wheel(-120);
    Wheel(-120);
    EXPECT_EQ(First(), 4);  // 12 - 8
    Wheel(120);
    EXPECT_EQ(First(), 3);
    Wheel(0);  // a sideways wheel moves nothing
    EXPECT_EQ(First(), 3);
    // With the mouse above the list nothing is highlighted.
    Wheel(120, QPoint(50, -5));
    EXPECT_EQ(list.HotItem(), nullptr);
    // A resize keeps the last page full.
    list.resize(200, 272);
    EXPECT_EQ(First(), 0);
    EXPECT_FALSE(list.VScrollVisible());
}

TEST_F(ListFixture, HoverHighlightsOtherRowsAndListBoxModeSelectsThem)
{
    Fill(5);
    list.SetItemIndex(1);
    HoverAt(list, RowPoint(1));
    EXPECT_EQ(list.HotItem(), nullptr);  // the selected row is not highlighted
    HoverAt(list, RowPoint(3));
    EXPECT_EQ(list.HotItem(), list.Item(3));
    HoverAt(list, QPoint(50, 150));  // below the items
    EXPECT_EQ(list.HotItem(), nullptr);
    HoverAt(list, RowPoint(2));
    LeaveControl(list);
    EXPECT_EQ(list.HotItem(), nullptr);

    list.SetListBoxMode(true);
    changes.clear();
    HoverAt(list, RowPoint(4));
    EXPECT_EQ(list.ItemIndex(), 4);
    EXPECT_EQ(list.HotItem(), nullptr);
    EXPECT_EQ(changes.count(), 1);
    HoverAt(list, QPoint(50, 150));
    EXPECT_EQ(list.Selected(), nullptr);
}

TEST_F(ListFixture, IconPressesReportTheIconAndDoubleClicksTheRest)
{
    TMyImageList images(16, 16), states(12, 12);
    images.Add(Square(Qt::red, 16));
    for (int i = 0; i < 4; ++i)
        states.Add(Square(Qt::blue, 12));
    list.SetImages(&images);
    list.SetStateImages(&states);
    TMyListItem *item = list.Add(QStringLiteral("a text long enough to need the horizontal bar beside it"));
    item->SetImageIndex(0);
    item->SetStateImageIndex(1);
    item->SetStateImageIndex2(2);
    TMyListItem *moved = list.Add(QStringLiteral("b"));
    moved->SetImageIndex(0);
    moved->SetStateImageIndex2(3);  // drawn in the first state icon's place
    list.resize(120, 172);
    list.UpdateList();
    ASSERT_TRUE(list.HScrollVisible());
    list.HScrollBar()->SetPos(10);

    QSignalSpy icons(&list, &TMyList::ItemIconClick);
    QSignalSpy doubles(&list, &TMyList::ItemDblClick);
    // Scrolled by 10: the first state icon is drawn from x = 13.
    QTest::mousePress(&list, Qt::LeftButton, {}, QPoint(15, 10));
    ASSERT_EQ(icons.count(), 1);
    EXPECT_EQ(icons[0][0].value<TMyListItem *>(), item);
    EXPECT_EQ(icons[0][1].toInt(), 1);
    QTest::mouseRelease(&list, Qt::LeftButton, {}, QPoint(15, 10));
    QTest::mousePress(&list, Qt::LeftButton, {}, QPoint(15, 30));
    EXPECT_EQ(icons.last()[1].toInt(), 2);
    QTest::mouseRelease(&list, Qt::LeftButton, {}, QPoint(15, 30));

    // The hand cursor only over state icons, and only with a listener.
    HoverAt(list, QPoint(15, 10));
    EXPECT_EQ(list.cursor().shape(), Qt::PointingHandCursor);
    HoverAt(list, QPoint(1, 10));  // the image: no hand
    EXPECT_EQ(list.cursor().shape(), Qt::ArrowCursor);
    TMyList quiet;
    quiet.resize(120, 60);
    quiet.SetStateImages(&states);
    quiet.Add(QStringLiteral("c"))->SetStateImageIndex(0);
    HoverAt(quiet, QPoint(6, 10));
    EXPECT_EQ(quiet.cursor().shape(), Qt::ArrowCursor);

    // Double click: on the text, not on an icon.
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(doubles.count(), 1);
    QTest::mouseDClick(&list, Qt::LeftButton, {}, QPoint(15, 30));
    EXPECT_EQ(doubles.count(), 1);

    // A destroyed image list is forgotten.
    {
        TMyImageList gone(16, 16);
        list.SetImages(&gone);
    }
    EXPECT_EQ(list.Images(), nullptr);
    GrabControl(list, QStringLiteral("list_icons"));
}

TEST_F(ListFixture, RowColoursAndTheOutline)
{
    Fill(5);
    list.SetItemIndex(1);
    list.Item(3)->SetSelected(true);  // marked: drawn like the selection
    HoverAt(list, RowPoint(2));
    const QImage img = GrabControl(list, QStringLiteral("list_rows"));
    EXPECT_EQ(QColor(img.pixel(180, 30)), ControlColors::Selected());
    EXPECT_EQ(QColor(img.pixel(180, 50)), ControlColors::Hot());
    EXPECT_EQ(QColor(img.pixel(180, 70)), ControlColors::Selected());
    EXPECT_EQ(QColor(img.pixel(180, 10)), list.Color());
    EXPECT_EQ(QColor(img.pixel(0, 30)), ControlColors::Border());
    // The selected row's text is in the selected font colour.
    EXPECT_TRUE(AnyPixel(img, QRect(10, 21, 80, 18), [](QColor c) { return c == QColor(Qt::white); }));
}

TEST_F(ListFixture, MultiLineItemColoursOnlyItsTitle)
{
    list.SetItemClass<TMyListMultiLineItem>();
    list.SetItemHeight(60);
    QFont bold = list.font();
    bold.setBold(true);
    list.SetTitleFont(bold);
    auto *item =
        static_cast<TMyListMultiLineItem *>(list.Add(QStringLiteral("body line one\r\nbody line two")));
    item->SetTitle(QStringLiteral("Missed"));
    item->SetFontColor(ColorFromValue(221));
    list.UpdateList();
    const QImage img = GrabControl(list, QStringLiteral("list_multiline"));
    const int titleBottom = QFontMetrics(bold).height() + 2;
    const auto red = [](QColor c) { return c.red() > 150 && c.green() < 90 && c.blue() < 90; };
    const auto dark = [](QColor c) { return c.red() < 90 && c.green() < 90 && c.blue() < 90; };
    EXPECT_TRUE(AnyPixel(img, QRect(5, 1, 150, titleBottom - 1), red));
    EXPECT_FALSE(AnyPixel(img, QRect(5, titleBottom, 150, 59 - titleBottom), red));
    EXPECT_TRUE(AnyPixel(img, QRect(5, titleBottom, 150, 59 - titleBottom), dark));
    EXPECT_GT(item->ItemWidth(), 5);

    // Selected, the title is in the selected font colour like the rest.
    list.SetSelected(item);
    const QImage selected = GrabControl(list, QStringLiteral("list_multiline_selected"));
    EXPECT_FALSE(AnyPixel(selected, QRect(5, 1, 150, titleBottom - 1), red));
    EXPECT_TRUE(AnyPixel(selected, QRect(5, 1, 150, titleBottom - 1),
                         [](QColor c) { return c == QColor(Qt::white); }));
}

TEST(ListDrawing, IconsAndRowsMatchTheGoldenPicture)
{
    TMyImageList images(8, 8), states(6, 6);
    images.Add(Square(QColor(200, 40, 40), 8));
    states.Add(Square(QColor(40, 160, 40), 6));
    states.Add(Square(QColor(40, 40, 200), 6));
    TMyList list;
    list.setGeometry(0, 0, 64, 52);
    list.SetItemHeight(12);
    list.SetColor(QColor(20, 20, 20));
    list.SetImages(&images);
    list.SetStateImages(&states);
    for (int i = 0; i < 5; ++i) {
        TMyListItem *item = list.Add(QString());
        item->SetImageIndex(i % 2 ? 0 : -1);
        item->SetStateImageIndex(i % 3 == 0 ? -1 : 0);
        item->SetStateImageIndex2(1);
        item->SetFourceIconSpace(i == 2);
    }
    list.SetItemIndex(1);
    list.Item(3)->SetSelected(true);
    EXPECT_TRUE(
        MatchesGolden(GrabControl(list, QStringLiteral("list_golden")), QStringLiteral("list_golden")));
}
