// The report viewer driven as an operator drives it, offscreen: its find
// box and keys mark the hits and bring them into view, its zoom commands
// and box size the pages, its page commands and outline move through the
// report, and its save and export commands write the files.
#include "appmessage.h"
#include "guiapp.h"
#include "reportpainter.h"
#include "reportviewer.h"
#include "tooloutput.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// Two parts in the outline: a block of project fields, then a device
// table of 150 rows over several pages.
TReportDocument SampleReport()
{
    TReportDocument doc;
    doc.Title = QStringLiteral("Report Device");
    TReportBand part = RecordBlock({{"Project Name", "Estate"}, {"IP Seg", "10.1.2"}});
    part.Outline = QStringLiteral("Project Information");
    doc.Add(part);
    // The break puts the table's heading at the top of page index 1, so the outline test can
    // expect entry 0 on page 0 and entry 1 on page 1.
    doc.PageBreak();
    TReportBand title(12);
    title.AddText(0, 1, doc.PageWidth(), 10, QStringLiteral("Device List"), TReportFont::Title,
                  Qt::AlignCenter);
    title.Outline = QStringLiteral("Device List");
    doc.Add(title);
    QList<QStringList> rows;
    // The last column is padded to three digits: row 14 reads "Door 014" and row 140 "Door 140". A
    // search for "Door 14" therefore hits rows 140 to 149 and not row 14, which the find test
    // counts on.
    for (int i = 0; i < 150; ++i)
        rows << QStringList{QStringLiteral("10.1.2.%1").arg(i), QStringLiteral("Model X"),
                            QStringLiteral("Door %1").arg(i, 3, 10, QLatin1Char('0'))};
    AddTable(doc, {"IP", "Model", "Device Name"}, rows);
    return doc;
}

// Gives each test its own sample report and a viewer already shown and active, with helpers that
// reach the viewer through its real buttons and key events instead of calling its slots.
class ReportViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Qt needs its application object before the first widget is built, so this comes ahead of
        // the viewer.
        TestApp();
        Viewer = std::make_unique<TReportViewer>(Doc);
        Viewer->resize(1000, 700);
        Viewer->show();
        // A fatal failure in SetUp makes gtest skip the test body, so no test goes on with a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Viewer.get()));
        Viewer->activateWindow();
        // A widget reports focus only while its window is active, and the find test asks for
        // exactly that after the Find key.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Viewer.get()));
    }
    // Finds the button the tool bar made for an action, so that a click runs the same path as the
    // operator's. The result is null when the action is not on the tool bar.
    QToolButton *Button(QAction *a) const
    {
        return qobject_cast<QToolButton *>(Viewer->ToolBar->widgetForAction(a));
    }
    // Sends the keys to the pages view unless a target is given, then runs the pending events so
    // that the checks after it see the finished state.
    void Key(QKeySequence key, QWidget *to = nullptr)
    {
        QTest::keySequence(to ? to : Viewer->PagesView(), key);
        QApplication::processEvents();
    }
    // How many pixels of the rectangle show the mark's orange.
    int OrangePixels(const QRect &r) const
    {
        const QImage img = Viewer->PagesView()->viewport()->grab().toImage();
        int n = 0;
        // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=
        // in both loops.
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                // The rectangle is in logical pixels and the grabbed image in device pixels: at a
                // ratio of 2, point (10, 5) is read at (20, 10).
                const QColor c = img.pixelColor(QPoint(x, y) * img.devicePixelRatio());
                // The comparison adds 1 or 0. An orange such as (255, 165, 0) counts; white fails
                // on green and blue, black text on red.
                n += c.red() > 200 && c.green() > 100 && c.green() < 220 && c.blue() < 120;
            }
        return n;
    }
    // Declared before the viewer, which is built from it. Members go in reverse order, so the
    // report outlives the viewer.
    TReportDocument Doc = SampleReport();
    std::unique_ptr<TReportViewer> Viewer;
};

TEST_F(ReportViewerTest, FindMarksTheHitsAndBringsThemIntoView)
{
    // The steps below need a report long enough for a hit well past the first screen.
    ASSERT_GE(Doc.PageCount(), 4);
    Key(QKeySequence::Find);
    ASSERT_TRUE(Viewer->Edit_Find->hasFocus());
    // Typed in lower case while the table holds "Door 123", so a hit also shows that the search
    // ignores case.
    QTest::keyClicks(Viewer->Edit_Find, QStringLiteral("door 123"));
    QTest::keyClick(Viewer->Edit_Find, Qt::Key_Return);
    ASSERT_EQ(Viewer->HitCount(), 1);
    EXPECT_EQ(Viewer->Label_FindResult->text(), QStringLiteral("1 of 1"));
    const int page = Viewer->HitPage(0);
    // Page 0 holds the fields and page 1 starts the table. A hit on page 2 or later means that the
    // view had to move to show it.
    EXPECT_GE(page, 2);
    EXPECT_EQ(Viewer->CurrentPage(), page);
    // Page numbers are counted from 0 in the viewer's methods and from 1 in the page box.
    EXPECT_EQ(Viewer->Edit_Page->value(), page + 1);
    const QRect mark = Viewer->HitViewportRect(0);
    ASSERT_TRUE(Viewer->PagesView()->viewport()->rect().contains(mark)) << mark.x() << "," << mark.y();
    // The letters of the hit cover part of the mark, so a third is enough: a mark of 60 by 12
    // needs more than 240 orange pixels.
    EXPECT_GT(OrangePixels(mark), mark.width() * mark.height() / 3);
    SaveScreenShot(*Viewer, "QUORVIN_REPORT_SHOTS", QStringLiteral("viewer-find-hit"));

    // Several hits: F3 walks forward from the first, Shift+F3 back, both
    // round the ends; the tool bar's arrows do the same.
    Viewer->Edit_Find->selectAll();
    QTest::keyClicks(Viewer->Edit_Find, QStringLiteral("Door 14"));
    // No Return after the new text: F3 in the find box has to start the new search by itself.
    Key(QKeySequence(Qt::Key_F3), Viewer->Edit_Find);
    ASSERT_EQ(Viewer->HitCount(), 10);  // 140 to 149
    // From the page in view onwards.
    const int first = Viewer->CurrentHit();
    EXPECT_GE(Viewer->HitPage(first), page);
    Key(QKeySequence(Qt::Key_F3));
    EXPECT_EQ(Viewer->CurrentHit(), (first + 1) % 10);
    Key(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    Key(QKeySequence(Qt::SHIFT | Qt::Key_F3));
    // The two steps back start from first + 1 and end one before first. Adding 9 instead of
    // subtracting 1 keeps the remainder from going negative: first = 0 gives 9.
    EXPECT_EQ(Viewer->CurrentHit(), (first + 9) % 10);
    Button(Viewer->Act_FindNext)->click();
    EXPECT_EQ(Viewer->CurrentHit(), first);
    EXPECT_EQ(Viewer->Label_FindResult->text(), QStringLiteral("%1 of 10").arg(first + 1));
    EXPECT_EQ(Viewer->CurrentPage(), Viewer->HitPage(first));

    Viewer->Edit_Find->selectAll();
    QTest::keyClicks(Viewer->Edit_Find, QStringLiteral("Door 999"));
    QTest::keyClick(Viewer->Edit_Find, Qt::Key_Return);
    EXPECT_EQ(Viewer->HitCount(), 0);
    EXPECT_EQ(Viewer->Label_FindResult->text(), QStringLiteral("Not found"));
}

TEST_F(ReportViewerTest, ZoomAndPagesFromTheToolBarKeysAndBoxes)
{
    QAbstractScrollArea *view = Viewer->PagesView();
    // Millimetres over 25.4 give inches, times the dots per inch gives pixels at zoom 1: 210 mm at
    // 96 dpi is about 794 pixels.
    const double paperW = Doc.PaperSize().width() * view->viewport()->logicalDpiX() / 25.4;
    const double paperH = Doc.PaperSize().height() * view->viewport()->logicalDpiX() / 25.4;
    // Reads the zoom anew at each call, so the same lambda serves before and after a zoom command.
    auto pageWidth = [&] { return paperW * Viewer->Zoom(); };
    // Opened at the view's width.
    EXPECT_NEAR(pageWidth(), view->viewport()->width() - 24, 2);

    Button(Viewer->Act_FitPage)->click();
    // The page may not be taller than the view less its margin of 24, with one pixel allowed for
    // rounding. The next check keeps it from being much smaller.
    EXPECT_LE(paperH * Viewer->Zoom(), view->viewport()->height() - 23);
    EXPECT_NEAR(paperH * Viewer->Zoom(), view->viewport()->height() - 24, 2);
    const double fitted = Viewer->Zoom();
    Button(Viewer->Act_ZoomIn)->click();
    const double afterIn = Viewer->Zoom();
    EXPECT_GT(afterIn, fitted);
    Key(QKeySequence::ZoomIn);
    EXPECT_GT(Viewer->Zoom(), afterIn);
    Key(QKeySequence::ZoomOut);
    // One step in and one out must land on the same value. The comparison is with afterIn because
    // a fitted zoom need not lie on a step.
    EXPECT_DOUBLE_EQ(Viewer->Zoom(), afterIn);
    auto wheel = [&](int delta) {
        // An angle delta of 120 is one notch of a usual mouse wheel. The Ctrl modifier in the
        // event is what asks for a zoom instead of a scroll.
        const QPointF at(50, 50);
        QWheelEvent e(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(120);
    EXPECT_GT(Viewer->Zoom(), afterIn);
    wheel(-120);
    EXPECT_DOUBLE_EQ(Viewer->Zoom(), afterIn);
    Key(QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_NEAR(pageWidth(), view->viewport()->width() - 24, 2);
    Key(QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_NEAR(paperH * Viewer->Zoom(), view->viewport()->height() - 24, 2);
    // The zoom box: a step from its list, and a typed size.
    Viewer->CB_Zoom->activated(Viewer->CB_Zoom->findText(QStringLiteral("200%")));
    // The signal is emitted by hand in place of a pick from the list, so this checks the viewer's
    // answer to it.
    EXPECT_DOUBLE_EQ(Viewer->Zoom(), 2);
    Viewer->CB_Zoom->lineEdit()->selectAll();
    QTest::keyClicks(Viewer->CB_Zoom->lineEdit(), QStringLiteral("60"));
    QTest::keyClick(Viewer->CB_Zoom->lineEdit(), Qt::Key_Return);
    // The number is taken as a percentage even without its sign, and the box then writes it back
    // with one.
    EXPECT_DOUBLE_EQ(Viewer->Zoom(), 0.6);
    EXPECT_EQ(Viewer->CB_Zoom->currentText(), QStringLiteral("60%"));

    // Pages: keys, tool bar, the page box, the outline.
    const int last = Doc.PageCount() - 1;
    Key(QKeySequence(Qt::Key_PageDown));
    EXPECT_EQ(Viewer->CurrentPage(), 1);
    Key(QKeySequence(QStringLiteral("Ctrl+End")));
    EXPECT_EQ(Viewer->CurrentPage(), last);
    EXPECT_EQ(Viewer->Edit_Page->value(), last + 1);
    EXPECT_FALSE(Viewer->Act_NextPage->isEnabled());
    Button(Viewer->Act_PriorPage)->click();
    EXPECT_EQ(Viewer->CurrentPage(), last - 1);
    Button(Viewer->Act_FirstPage)->click();
    EXPECT_EQ(Viewer->CurrentPage(), 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), 0);
    // The box counts from 1, so 3 means page index 2. That also leaves page 0, so the outline
    // click below has somewhere to go.
    Viewer->Edit_Page->setValue(3);
    EXPECT_EQ(Viewer->CurrentPage(), 2);
    QTreeWidget *outline = Viewer->Tree_Outline;
    ASSERT_TRUE(outline->isVisible());
    // Two bands carry an outline text; the 150 table rows add no entries of their own.
    ASSERT_EQ(outline->topLevelItemCount(), 2);
    EXPECT_EQ(outline->topLevelItem(1)->text(0), QStringLiteral("Device List"));
    outline->itemClicked(outline->topLevelItem(0), 0);
    EXPECT_EQ(Viewer->CurrentPage(), 0);
    outline->itemClicked(outline->topLevelItem(1), 0);
    EXPECT_EQ(Viewer->CurrentPage(), 1);
}

TEST_F(ReportViewerTest, SavesAsPdfAndExportsTheTable)
{
    TScriptedUIService ui;
    // The scope is declared after the service and so ends before it, while the service still
    // exists.
    TUIServiceScope scope(&ui);
    QTemporaryDir dir;
    // One answer for each file dialog, in order: the PDF first, then the workbook. Neither has an
    // extension, yet the files are read back as .pdf and .xlsx, so the viewer must add it.
    ui.FileAnswers << dir.filePath(QStringLiteral("devices")) << dir.filePath(QStringLiteral("devices"));
    Button(Viewer->Act_SavePdf)->click();
    const QString text = PdfText(dir.filePath(QStringLiteral("devices.pdf")));
    for (const char *in : {"Report Device", "Estate", "Door 000", "Door 149", "Device Name"})
        EXPECT_TRUE(text.contains(QLatin1String(in))) << in;
    // The extracted text has one form feed for each page, so their count is the number of pages
    // written.
    EXPECT_EQ(int(text.count(QLatin1Char('\f'))), Doc.PageCount());

    ASSERT_TRUE(Viewer->Act_ExportXlsx->isVisible());
    Key(QKeySequence(QStringLiteral("Ctrl+E")));
    const TXlsxSheet sheet = ReadXlsx(dir.filePath(QStringLiteral("devices.xlsx")));
    EXPECT_EQ(sheet.value(QStringLiteral("C1")).Text, QStringLiteral("Device Name"));
    // Row 1 is the heading and the data starts in row 2, so the entry for i = 149 stands in row
    // 151.
    EXPECT_EQ(sheet.value(QStringLiteral("C151")).Text, QStringLiteral("Door 149"));
    EXPECT_TRUE(ui.Boxes.isEmpty()) << ui.BoxTexts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ui.FileDialogs, (QStringList{"Save as PDF", "Export to Excel"}));

    // A file that cannot be written: its box, the viewer stays.
    ui.FileAnswers << dir.filePath(QStringLiteral("no/such/folder/r.pdf"));
    Key(QKeySequence::Save);
    // The next line reads Boxes[0], so the test has to stop here if no box came.
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_TRUE(ui.Boxes[0].Text.contains(QStringLiteral("no such folder")));
    EXPECT_TRUE(Viewer->isVisible());
}

// A report without a table offers no export, one without outline texts no
// outline.
TEST(ReportViewer, OffersWhatTheReportHas)
{
    TestApp();
    TReportDocument doc;
    doc.Title = QStringLiteral("Blocks");
    doc.Add(RecordBlock({{"Device No.", "001"}}));
    TReportViewer viewer(doc);
    viewer.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer));
    EXPECT_FALSE(viewer.Act_ExportXlsx->isVisible());
    EXPECT_FALSE(viewer.Tree_Outline->isVisible());
    EXPECT_EQ(viewer.windowTitle(), QStringLiteral("Preview - Blocks"));
    EXPECT_EQ(viewer.Label_PageCount->text().trimmed(), QStringLiteral("of 1"));
    // Its tool bar fits its width: nothing hides behind the overflow button.
    auto *overflow = viewer.ToolBar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(!overflow || !overflow->isVisible());
}

}  // namespace
