/*
 * Shows a paged report in a dialog with a tool bar, an outline tree and a scrolled view that
 * paints just the pages in sight. The dialog keeps the zoom and the search hits; the view keeps
 * the page count, the current page and the scroll position, and reads the zoom back from the
 * dialog. Commands end in SetZoom(), GoToPage() or ShowHit(), which move the view through
 * ScrollToPage(); scrolling by hand comes back through scrollContentsBy() to UpdatePageBox().
 * Places in the report are in millimetres from the page's corner and become pixels through
 * DotsPerMm(). Page numbers count from 0, except in the page box, which counts from 1.
 */
#include "reportviewer.h"

#include "appmessage.h"
#include "framework_strings.h"
#include "guardedslot.h"
#include "toolbaroverflow.h"
#include "xlsxexport.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <cmath>

namespace {
// Not scaled by the zoom, so code that turns pixels into millimetres must take the gap out first.
constexpr int kGap = 12;  // pixels around and between pages
// Must stay in ascending order: ZoomIn() takes the first larger step, ZoomOut() searches from the
// end, and the two ends set the limits in SetZoom().
const double kSteps[] = {0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 3, 4};
// Item data of the two fit entries in the zoom box. Negative, so they cannot clash with the
// percentages 25 to 400 stored in the other items.
constexpr int kFitWidthItem = -1, kFitPageItem = -2;

// Small tool-bar pictures of the zoom commands: a magnifier with a sign,
// and a page with arrows along its width or around it.
QIcon Glyph(char kind)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x08, 0x37, 0x72), 1.6));
    if (kind == '+' || kind == '-') {
        p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
        p.drawLine(QPointF(12, 12), QPointF(17.5, 17.5));
        p.drawLine(QPointF(5.5, 8), QPointF(10.5, 8));
        if (kind == '+')
            p.drawLine(QPointF(8, 5.5), QPointF(8, 10.5));
    } else {
        p.setBrush(Qt::white);
        // Both shapes are centred on x = 10: 2.5 + 15 / 2 for the wide one, 5.5 + 9 / 2 for the
        // upright one.
        p.drawRect(QRectF(kind == 'w' ? 2.5 : 5.5, 2.5, kind == 'w' ? 15 : 9, 15));
        p.drawLine(QPointF(kind == 'w' ? 4.5 : 7.5, 10), QPointF(kind == 'w' ? 15.5 : 12.5, 10));
        if (kind == 'p')
            p.drawLine(QPointF(10, 4.5), QPointF(10, 15.5));
    }
    return QIcon(pm);
}
}  // namespace

// The pages one under another, each painted when it comes into view.
class TReportPagesView : public QAbstractScrollArea {
public:
    explicit TReportPagesView(TReportViewer *viewer) : QAbstractScrollArea(viewer), FViewer(viewer)
    {
        setObjectName(QStringLiteral("Pages"));
        // A bar that came and went would change the viewport's width, and with it the result of
        // FitWidth().
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setFocusPolicy(Qt::StrongFocus);
        viewport()->setAutoFillBackground(false);
    }

    // Pixels per millimetre at zoom 1, and at the viewer's zoom.
    double BaseDotsPerMm() const { return viewport()->logicalDpiX() / 25.4; }
    // At 96 dpi the base is 96 / 25.4 = 3.78 pixels, so a page 210 mm wide takes about 794 pixels
    // at zoom 1.
    double DotsPerMm() const { return BaseDotsPerMm() * FViewer->FZoom; }
    QSizeF PagePixels() const { return FViewer->FReport.PaperSize() * DotsPerMm(); }
    int Pages() const { return FPages; }
    // Leaves the scroll bars as they are; their ranges follow at the next resize or zoom change.
    void SetPages(int n) { FPages = n; }

    // A page in the scrolled content's coordinates.
    QRectF PageRect(int page) const
    {
        const QSizeF size = PagePixels();
        // A page narrower than the viewport is centred. A wider one makes the content its own
        // width plus a gap on both sides, so its left edge lies at kGap.
        const double contentW = qMax<double>(viewport()->width(), size.width() + 2 * kGap);
        // With pages 1000 pixels high, page 2 begins at 12 + 2 * 1012 = 2036.
        return QRectF((contentW - size.width()) / 2, kGap + page * (size.height() + kGap), size.width(),
                      size.height());
    }
    // Subtracting this from content coordinates gives viewport coordinates.
    QPointF Offset() const { return QPointF(horizontalScrollBar()->value(), verticalScrollBar()->value()); }

    // Must run after a change of zoom or viewport size and before the bars are set, because a
    // scroll bar cuts its value to the range it has at that moment.
    void UpdateScrollBars()
    {
        const QSizeF size = PagePixels();
        const int contentW = int(std::ceil(size.width() + 2 * kGap));
        // One gap above each page and one below the last: three pages of 1000 pixels give 3 * 1012
        // + 12 = 3048, and a viewport 700 high can then scroll to 2348.
        const int contentH = int(std::ceil(FPages * (size.height() + kGap) + kGap));
        horizontalScrollBar()->setRange(0, qMax(0, contentW - viewport()->width()));
        horizontalScrollBar()->setPageStep(viewport()->width());
        verticalScrollBar()->setRange(0, qMax(0, contentH - viewport()->height()));
        verticalScrollBar()->setPageStep(viewport()->height());
        // A twentieth of a page; the added 1 keeps the step above zero for very small pages.
        verticalScrollBar()->setSingleStep(int(size.height() / 20) + 1);
    }

    // The top of the page at the view's top.
    void ScrollToPage(int page, double withinMm = 0)
    {
        // Out-of-range pages are cut to the nearest one, so callers may pass the current page plus
        // or minus 1 unchecked. With no pages the result is 0.
        FCurrent = qBound(0, page, qMax(0, FPages - 1));
        // Setting the bar calls scrollContentsBy() at once. The flag stops it from working out the
        // page from the position: the last pages may not reach the view's top, and the page asked
        // for would be replaced by an earlier one.
        FOwnScroll = true;
        // Taking off kGap leaves the gap visible above the page; withinMm then moves further down
        // the page.
        verticalScrollBar()->setValue(int(PageRect(FCurrent).top() - kGap + withinMm * DotsPerMm()));
        FOwnScroll = false;
        // Needed when the bar's value did not change, since no scrolling then takes place to
        // repaint the view.
        viewport()->update();
    }
    int Current() const { return FCurrent; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(viewport());
        p.fillRect(viewport()->rect(), QColor(0x8a, 0x95, 0xa5));
        if (FPages == 0)
            return;
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        const QPointF off = Offset();
        const double step = PagePixels().height() + kGap;
        // With pages of 1000 pixels, an offset of 2100 and a view 700 high, first is 2088 / 1012 =
        // 2 and last is 2800 / 1012 = 2, so one page is painted. The last page may still lie up to
        // a gap below the view, which costs time but shows nothing wrong.
        const int first = qMax(0, int((off.y() - kGap) / step));
        const int last = qMin(FPages - 1, int((off.y() + viewport()->height()) / step));
        const double zoom = FViewer->FZoom;
        const double base = BaseDotsPerMm();
        for (int page = first; page <= last; ++page) {
            const QRectF r = PageRect(page).translated(-off);
            p.fillRect(r.translated(3, 3), QColor(0x50, 0x58, 0x66));
            p.fillRect(r, Qt::white);
            // The shift and scale below add to the painter's state, so it must be put back before
            // the next page.
            p.save();
            p.translate(r.topLeft());
            // The painter does the zooming while PaintPage() gets the scale of zoom 1. The marks
            // below are therefore in base pixels too; using DotsPerMm() here would apply the zoom
            // twice.
            p.scale(zoom, zoom);
            FViewer->FReport.PaintPage(p, page, base);
            for (int h = 0; h < FViewer->FHits.size(); ++h) {
                const auto &hit = FViewer->FHits[h];
                if (hit.Page != page)
                    continue;
                const QRectF mark(hit.Rect.x() * base, hit.Rect.y() * base, hit.Rect.width() * base,
                                  hit.Rect.height() * base);
                const bool current = h == FViewer->FHit;
                // Partly transparent, so the text under the mark stays readable.
                p.fillRect(mark, current ? QColor(255, 140, 0, 150) : QColor(255, 230, 0, 120));
                if (current) {
                    // Divided by the zoom because the painter multiplies it again: the outline
                    // stays 0.8 pixels wide on screen.
                    p.setPen(QPen(QColor(0xd0, 0x60, 0x00), 0.8 / zoom));
                    p.drawRect(mark);
                }
            }
            p.restore();
        }
    }
    // Ctrl and the wheel zoom by steps, as in other viewers.
    void wheelEvent(QWheelEvent *event) override
    {
        // Just the sign of the movement counts, so one event is one zoom step however far the
        // wheel turned.
        if (event->modifiers() & Qt::ControlModifier) {
            if (event->angleDelta().y() > 0)
                FViewer->ZoomIn();
            else if (event->angleDelta().y() < 0)
                FViewer->ZoomOut();
            event->accept();
            return;
        }
        QAbstractScrollArea::wheelEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        // The ranges depend on the viewport's size. The zoom stays as it is, so a fitted page is
        // not fitted again.
        UpdateScrollBars();
    }
    // Reached on each movement of either bar, by the user or by ScrollToPage().
    void scrollContentsBy(int, int) override
    {
        if (!FOwnScroll && FPages > 0) {
            const double step = PagePixels().height() + kGap;
            // The page lying a third of the way down the view counts as current. With pages of
            // 1000 pixels, an offset of 2000 and a view 700 high, (2000 + 233) / 1012 gives page
            // 2, although the end of page 1 still shows at the top.
            FCurrent = qBound(0, int((Offset().y() + viewport()->height() / 3.0) / step), FPages - 1);
        }
        FViewer->UpdatePageBox();
        viewport()->update();
    }

private:
    TReportViewer *FViewer;
    int FPages = 0;
    // Set by ScrollToPage() to the page asked for, otherwise worked out from the scroll position.
    int FCurrent = 0;
    // True just while ScrollToPage() sets the vertical bar.
    bool FOwnScroll = false;
};

// Builds the widgets without texts, fills them from the report, connects the signals and then lets
// ApplyLanguage() set the texts. The first zoom waits for showEvent(), when the viewport has its
// real size.
TReportViewer::TReportViewer(const TReportDocument &report, QWidget *parent)
    : QDialog(parent), FReport(report)
{
    setObjectName(QStringLiteral("TReportViewer"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint | Qt::WindowMinMaxButtonsHint);
    setSizeGripEnabled(true);
    resize(1100, 780);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    ToolBar->setIconSize(QSize(20, 20));
    EnableToolBarOverflowMenu(ToolBar);  // as on the base forms' tool bars
    auto action = [this](const char *name, const QIcon &icon, const QList<QKeySequence> &keys) {
        auto *a = new QAction(icon, QString(), this);
        a->setObjectName(QLatin1String(name));
        a->setShortcuts(keys);
        // Adding the action to the dialog itself makes its shortcut work without a tool-bar
        // button, as Act_Find needs: it is not put on the bar.
        addAction(a);
        return a;
    };
    QStyle *st = style();
    Act_Print =
        action("Act_Print", st->standardIcon(QStyle::SP_FileDialogDetailedView), {QKeySequence::Print});
    Act_SavePdf = action("Act_SavePdf", st->standardIcon(QStyle::SP_DialogSaveButton), {QKeySequence::Save});
    Act_ExportXlsx =
        action("Act_ExportXlsx", st->standardIcon(QStyle::SP_FileIcon), {QKeySequence("Ctrl+E")});
    Act_FirstPage =
        action("Act_FirstPage", st->standardIcon(QStyle::SP_MediaSkipBackward), {QKeySequence("Ctrl+Home")});
    Act_PriorPage =
        action("Act_PriorPage", st->standardIcon(QStyle::SP_ArrowBack), {QKeySequence(Qt::Key_PageUp)});
    Act_NextPage =
        action("Act_NextPage", st->standardIcon(QStyle::SP_ArrowForward), {QKeySequence(Qt::Key_PageDown)});
    Act_LastPage =
        action("Act_LastPage", st->standardIcon(QStyle::SP_MediaSkipForward), {QKeySequence("Ctrl+End")});
    // The second key serves keyboards where plus is typed as Shift and the equals key.
    Act_ZoomIn = action("Act_ZoomIn", Glyph('+'), {QKeySequence::ZoomIn, QKeySequence("Ctrl+=")});
    Act_ZoomOut = action("Act_ZoomOut", Glyph('-'), {QKeySequence::ZoomOut});
    Act_FitWidth = action("Act_FitWidth", Glyph('w'), {QKeySequence("Ctrl+1")});
    Act_FitPage = action("Act_FitPage", Glyph('p'), {QKeySequence("Ctrl+2")});
    Act_Find = action("Act_Find", QIcon(), {QKeySequence::Find});
    Act_FindPrior = action("Act_FindPrior", st->standardIcon(QStyle::SP_ArrowUp), {QKeySequence("Shift+F3")});
    Act_FindNext = action("Act_FindNext", st->standardIcon(QStyle::SP_ArrowDown), {QKeySequence("F3")});

    Edit_Page = new QSpinBox(ToolBar);
    Edit_Page->setObjectName(QStringLiteral("Edit_Page"));
    // Without this, typing 12 would jump to page 1 before the second digit arrives.
    Edit_Page->setKeyboardTracking(false);
    Label_PageCount = new QLabel(ToolBar);
    Label_PageCount->setObjectName(QStringLiteral("Label_PageCount"));
    CB_Zoom = new QComboBox(ToolBar);
    CB_Zoom->setObjectName(QStringLiteral("CB_Zoom"));
    CB_Zoom->setEditable(true);
    // Typed percentages must not become items: ApplyLanguage() counts on the fit entries being
    // items 0 and 1.
    CB_Zoom->setInsertPolicy(QComboBox::NoInsert);
    CB_Zoom->setMinimumContentsLength(5);
    CB_Zoom->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // The text comes from ApplyLanguage(); ZoomChosen() goes by the item data, never by the text.
    CB_Zoom->addItem(QString(), kFitWidthItem);
    CB_Zoom->addItem(QString(), kFitPageItem);
    for (double z : kSteps)
        CB_Zoom->addItem(QStringLiteral("%1%").arg(int(z * 100)), int(z * 100));
    Edit_Find = new QLineEdit(ToolBar);
    Edit_Find->setObjectName(QStringLiteral("Edit_Find"));
    Edit_Find->setClearButtonEnabled(true);
    Edit_Find->setFixedWidth(130);
    Label_FindResult = new QLabel(ToolBar);
    Label_FindResult->setObjectName(QStringLiteral("Label_FindResult"));
    Label_FindResult->setMinimumWidth(60);

    ToolBar->addAction(Act_Print);
    ToolBar->addAction(Act_SavePdf);
    ToolBar->addAction(Act_ExportXlsx);
    ToolBar->addSeparator();
    ToolBar->addAction(Act_FirstPage);
    ToolBar->addAction(Act_PriorPage);
    ToolBar->addWidget(Edit_Page);
    ToolBar->addWidget(Label_PageCount);
    ToolBar->addAction(Act_NextPage);
    ToolBar->addAction(Act_LastPage);
    ToolBar->addSeparator();
    ToolBar->addAction(Act_ZoomOut);
    ToolBar->addWidget(CB_Zoom);
    ToolBar->addAction(Act_ZoomIn);
    ToolBar->addAction(Act_FitWidth);
    ToolBar->addAction(Act_FitPage);
    ToolBar->addSeparator();
    ToolBar->addWidget(Edit_Find);
    ToolBar->addAction(Act_FindPrior);
    ToolBar->addAction(Act_FindNext);
    ToolBar->addWidget(Label_FindResult);
    for (QAction *a : {Act_Print, Act_SavePdf, Act_ExportXlsx})
        if (auto *b = qobject_cast<QToolButton *>(ToolBar->widgetForAction(a)))
            b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);

    Tree_Outline = new QTreeWidget(this);
    Tree_Outline->setObjectName(QStringLiteral("Tree_Outline"));
    Tree_Outline->setColumnCount(1);
    Tree_Outline->setRootIsDecorated(false);
    // Created after the page box and the page commands, which UpdatePageBox() touches whenever the
    // view scrolls.
    FView = new TReportPagesView(this);
    auto *split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(Tree_Outline);
    split->addWidget(FView);
    // Extra width goes to the pages; the outline keeps its own when the window grows.
    split->setStretchFactor(1, 1);
    split->setSizes({200, 860});

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(ToolBar);
    v->addWidget(split, 1);

    // The report's pages, outline and tables.
    const int pages = FReport.PageCount();
    FView->SetPages(pages);
    // The lower limit of 1 keeps the range valid for a report without pages. The box is not
    // connected yet, so no page change is set off here.
    Edit_Page->setRange(1, qMax(1, pages));
    for (const TReportDocument::TOutlineEntry &e : FReport.Outline()) {
        auto *item = new QTreeWidgetItem(Tree_Outline, QStringList{e.Text});
        // OutlineClicked() reads these two back: the page, and the distance from its top in
        // millimetres.
        item->setData(0, Qt::UserRole, e.Page);
        item->setData(0, Qt::UserRole + 1, e.Top);
    }
    Tree_Outline->setVisible(Tree_Outline->topLevelItemCount() > 0);
    // ExportXlsx() makes the same test for calls that do not come through this command.
    Act_ExportXlsx->setVisible(!FReport.Tables().isEmpty());

    Connect(Act_Print, &QAction::triggered, this, [this] { Print(); });
    Connect(Act_SavePdf, &QAction::triggered, this, [this] { SavePdfClick(); });
    Connect(Act_ExportXlsx, &QAction::triggered, this, [this] { ExportClick(); });
    Connect(Act_FirstPage, &QAction::triggered, this, [this] { GoToPage(0); });
    Connect(Act_PriorPage, &QAction::triggered, this, [this] { GoToPage(CurrentPage() - 1); });
    Connect(Act_NextPage, &QAction::triggered, this, [this] { GoToPage(CurrentPage() + 1); });
    Connect(Act_LastPage, &QAction::triggered, this, [this] { GoToPage(FView->Pages() - 1); });
    Connect(Act_ZoomIn, &QAction::triggered, this, [this] { ZoomIn(); });
    Connect(Act_ZoomOut, &QAction::triggered, this, [this] { ZoomOut(); });
    Connect(Act_FitWidth, &QAction::triggered, this, [this] { FitWidth(); });
    Connect(Act_FitPage, &QAction::triggered, this, [this] { FitPage(); });
    Connect(Act_Find, &QAction::triggered, this, [this] {
        Edit_Find->setFocus(Qt::ShortcutFocusReason);
        Edit_Find->selectAll();
    });
    Connect(Act_FindNext, &QAction::triggered, this, [this] { FindNext(); });
    Connect(Act_FindPrior, &QAction::triggered, this, [this] { FindPrior(); });
    Connect(Edit_Find, &QLineEdit::returnPressed, this, [this] { FindNext(); });
    // The box counts from 1. Skipping the page that is already current keeps the view from jumping
    // back to that page's top.
    Connect(Edit_Page, &QSpinBox::valueChanged, this, [this](int page) {
        if (page - 1 != CurrentPage())
            GoToPage(page - 1);
    });
    // This signal also comes when the same item is chosen again, so "fit width" can be repeated
    // after the window was resized.
    Connect(CB_Zoom, &QComboBox::activated, this, [this](int index) { ZoomChosen(index); });
    // Accepts "150%" as well as "150", both giving zoom 1.5. For anything that is not a positive
    // number, setting the present zoom again puts its percentage back into the box.
    Connect(CB_Zoom->lineEdit(), &QLineEdit::returnPressed, this, [this] {
        bool ok = false;
        const double percent = CB_Zoom->currentText().remove(QLatin1Char('%')).trimmed().toDouble(&ok);
        if (ok && percent > 0)
            SetZoom(percent / 100);
        else
            SetZoom(FZoom);
    });
    Connect(Tree_Outline, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { OutlineClicked(item); });
    ApplyLanguage();
    UpdatePageBox();
}

TReportViewer::~TReportViewer() = default;

// Can be called again after the language strings change. It needs the view and the widgets to
// exist, so the constructor calls it near its end.
void TReportViewer::ApplyLanguage()
{
    setWindowTitle(FReport.Title.isEmpty()
                       ? APP_Caption_ReportViewer
                       : APP_Caption_ReportViewer + QStringLiteral(" - ") + FReport.Title);
    const struct {
        QAction *Action;
        const QString &Text;
    } texts[] = {{Act_Print, APP_Btn_Print},
                 {Act_SavePdf, APP_Viewer_SavePdf},
                 {Act_ExportXlsx, APP_Viewer_ExportXlsx},
                 {Act_FirstPage, APP_Viewer_FirstPage},
                 {Act_PriorPage, APP_Viewer_PriorPage},
                 {Act_NextPage, APP_Viewer_NextPage},
                 {Act_LastPage, APP_Viewer_LastPage},
                 {Act_ZoomIn, APP_Viewer_ZoomIn},
                 {Act_ZoomOut, APP_Viewer_ZoomOut},
                 {Act_FitWidth, APP_Viewer_FitWidth},
                 {Act_FitPage, APP_Viewer_FitPage},
                 {Act_Find, APP_Btn_Find},
                 {Act_FindPrior, APP_Viewer_FindPrior},
                 {Act_FindNext, APP_Viewer_FindNext}};
    for (const auto &t : texts) {
        t.Action->setText(t.Text);
        // This is the first shortcut of the action's list, so the tip of Act_ZoomIn does not
        // mention its second key.
        const QKeySequence key = t.Action->shortcut();
        t.Action->setToolTip(
            key.isEmpty() ? t.Text
                          : QStringLiteral("%1 (%2)").arg(t.Text, key.toString(QKeySequence::NativeText)));
    }
    CB_Zoom->setItemText(0, APP_Viewer_FitWidth);
    CB_Zoom->setItemText(1, APP_Viewer_FitPage);
    Edit_Find->setPlaceholderText(APP_Btn_Find);
    Tree_Outline->setHeaderLabels({APP_Viewer_Outline});
    Label_PageCount->setText(QLatin1Char(' ') + APP_Viewer_PageOf.arg(FView->Pages()) + QLatin1Char(' '));
    // The "hit of count" text is built from a language string, so ShowHit() writes it anew; it
    // also brings the current hit back into view.
    if (!FHits.isEmpty())
        ShowHit(FHit);
}

QAbstractScrollArea *TReportViewer::PagesView() const
{
    return FView;
}

void TReportViewer::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fitting is done at the first show, once the layout has sized the viewport. Later shows leave
    // the zoom the user has chosen.
    if (!FFitted) {
        FFitted = true;
        FitWidth();
    }
}

// Changes the zoom but keeps the same place of the current page at the view's top; the other zoom
// methods all end here.
void TReportViewer::SetZoom(double zoom)
{
    // The page and the place in it are read first, because the new scroll ranges below can move
    // the view and change the current page.
    const int page = CurrentPage();
    const double dpm = FView->DotsPerMm();
    // In millimetres, so it holds at any zoom. With 4 pixels per mm, page 2 at 2036 and the bar at
    // 2324, it is (2324 - 2036 + 12) / 4 = 75 mm; at twice the zoom the page starts at 4036 and
    // the bar goes to 4024 + 75 * 8 = 4624.
    const double within = (FView->verticalScrollBar()->value() - FView->PageRect(page).top() + kGap) / dpm;
    // The limits are 0.125 and 4. Half the smallest step is allowed so that fitting a page into a
    // small window can go below 25%.
    FZoom = qBound(kSteps[0] / 2, zoom, kSteps[std::size(kSteps) - 1]);
    // Must come before scrolling, or the new position would be cut to the old range.
    FView->UpdateScrollBars();
    // The place is negative when the current page starts below the view's top; the page is then
    // moved up to the top.
    FView->ScrollToPage(page, qMax(0.0, within));
    const QSignalBlocker block(CB_Zoom);
    // Shows the real zoom, which after fitting is often none of the listed steps.
    CB_Zoom->setEditText(QStringLiteral("%1%").arg(qRound(FZoom * 100)));
    // Same tolerance as in ZoomIn() and ZoomOut(), so a command is disabled exactly when its loop
    // would find no further step.
    Act_ZoomIn->setEnabled(FZoom < kSteps[std::size(kSteps) - 1] - 1e-6);
    Act_ZoomOut->setEnabled(FZoom > kSteps[0] + 1e-6);
}

// Goes to the next larger step, also from a fitted zoom between steps: 1.14 becomes 1.25. At the
// largest step nothing happens.
void TReportViewer::ZoomIn()
{
    for (double z : kSteps)
        if (z > FZoom + 1e-6) {
            SetZoom(z);
            return;
        }
}

// The mirror of ZoomIn(): 1.14 becomes 1. At or below the smallest step nothing happens.
void TReportViewer::ZoomOut()
{
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < FZoom - 1e-6) {
            SetZoom(*it);
            return;
        }
}

void TReportViewer::FitWidth()
{
    const QSizeF paper = FReport.PaperSize() * FView->BaseDotsPerMm();
    // The gaps are taken off before dividing, as they do not grow with the zoom: a viewport of 818
    // pixels and a page of 794 give exactly 1.
    SetZoom((FView->viewport()->width() - 2.0 * kGap) / paper.width());
}

void TReportViewer::FitPage()
{
    const QSizeF paper = FReport.PaperSize() * FView->BaseDotsPerMm();
    // The smaller ratio wins, so both sides fit: ratios of 1 for the width and 0.6 for the height
    // give zoom 0.6.
    SetZoom(qMin((FView->viewport()->width() - 2.0 * kGap) / paper.width(),
                 (FView->viewport()->height() - 2.0 * kGap) / paper.height()));
}

void TReportViewer::ZoomChosen(int index)
{
    const int value = CB_Zoom->itemData(index).toInt();
    if (value == kFitWidthItem)
        FitWidth();
    else if (value == kFitPageItem)
        FitPage();
    else
        SetZoom(value / 100.0);
}

int TReportViewer::CurrentPage() const
{
    return FView->Current();
}

void TReportViewer::GoToPage(int page)
{
    FView->ScrollToPage(page);
    // Needed although scrolling also updates the box: near the report's end two pages can share
    // one scroll position, and the bar then reports no change.
    UpdatePageBox();
}

void TReportViewer::UpdatePageBox()
{
    // Writing the page number here must not count as the user asking for a page.
    const QSignalBlocker block(Edit_Page);
    Edit_Page->setValue(CurrentPage() + 1);
    // This is -1 for a report without pages, which disables all four page commands.
    const int last = FView->Pages() - 1;
    Act_FirstPage->setEnabled(CurrentPage() > 0);
    Act_PriorPage->setEnabled(CurrentPage() > 0);
    Act_NextPage->setEnabled(CurrentPage() < last);
    Act_LastPage->setEnabled(CurrentPage() < last);
}

void TReportViewer::OutlineClicked(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Leaves 2 mm above the entry, or less when it lies at the very top of its page.
    FView->ScrollToPage(item->data(0, Qt::UserRole).toInt(),
                        qMax(0.0, item->data(0, Qt::UserRole + 1).toDouble() - 2));
    UpdatePageBox();
}

// ---- find ------------------------------------------------------------------------------

int TReportViewer::Find(const QString &text)
{
    // Collects the hits in page order, shows one of them and returns their number; the old hits
    // are dropped even if the new text is empty.
    FHits.clear();
    FHit = -1;
    // Remembered so that FindNext() and FindPrior() can tell a repeated search from a changed
    // text.
    Edit_Find->setProperty("searched", text);
    if (!text.isEmpty())
        for (int page = 0; page < FView->Pages(); ++page)
            for (const QRectF &r : FReport.FindText(page, text))
                FHits << THit{page, r};
    if (FHits.isEmpty()) {
        Label_FindResult->setText(text.isEmpty() ? QString() : APP_Viewer_NotFound);
        // Repaints to remove the marks of the search before.
        FView->viewport()->update();
        return 0;
    }
    // Starts at the first hit on or after the current page and wraps to the first of all. With
    // hits on pages 0, 2 and 5, page 3 leads to the hit on page 5, page 6 to the one on page 0.
    int first = 0;
    while (first < FHits.size() && FHits[first].Page < CurrentPage())
        ++first;
    ShowHit(first < FHits.size() ? first : 0);
    return int(FHits.size());
}

void TReportViewer::FindNext()
{
    const QString text = Edit_Find->text();
    // A changed text starts a new search, which shows its own first hit instead of moving on by
    // one. The test for no hits also keeps the remainder below from dividing by zero.
    if (text != Edit_Find->property("searched").toString() || FHits.isEmpty()) {
        Find(text);
        return;
    }
    ShowHit((FHit + 1) % FHits.size());
}

void TReportViewer::FindPrior()
{
    const QString text = Edit_Find->text();
    if (text != Edit_Find->property("searched").toString() || FHits.isEmpty()) {
        Find(text);
        return;
    }
    // The size is added because the remainder of a negative number is negative in C++: from hit 0
    // of 3, (0 - 1 + 3) % 3 gives 2, the last hit.
    ShowHit((FHit - 1 + FHits.size()) % FHits.size());
}

void TReportViewer::ShowHit(int hit)
{
    if (hit < 0 || hit >= FHits.size())
        return;
    FHit = hit;
    Label_FindResult->setText(APP_Viewer_FindHit.arg(hit + 1).arg(FHits.size()));
    // Into view when it is not: a third of the view above it.
    const QRect mark = HitViewportRect(hit);
    // A hit already in full view leaves the position alone. Otherwise, with the hit at 200 mm, a
    // view 600 high and 4 pixels per mm, the page scrolls to 200 - 600 / 3 / 4 = 150 mm.
    if (!FView->viewport()->rect().contains(mark))
        FView->ScrollToPage(FHits[hit].Page, qMax(0.0, FHits[hit].Rect.top() - FView->viewport()->height() /
                                                                                   3.0 / FView->DotsPerMm()));
    // Worked out again because the view may just have moved. ScrollToPage() sets the vertical bar
    // alone, so a hit off to the side is centred here.
    const QRect now = HitViewportRect(hit);
    if (now.right() > FView->viewport()->width() || now.left() < 0)
        FView->horizontalScrollBar()->setValue(FView->horizontalScrollBar()->value() + now.center().x() -
                                               FView->viewport()->width() / 2);
    UpdatePageBox();
    FView->viewport()->update();
}

// Gives -1 for an index outside the hits.
int TReportViewer::HitPage(int hit) const
{
    return hit >= 0 && hit < FHits.size() ? FHits[hit].Page : -1;
}

// In millimetres from the page's top left corner; an empty rectangle for an index outside the
// hits.
QRectF TReportViewer::HitRect(int hit) const
{
    return hit >= 0 && hit < FHits.size() ? FHits[hit].Rect : QRectF();
}

// Holds just for the present zoom and scroll position, so it must be asked for again after either
// changes.
QRect TReportViewer::HitViewportRect(int hit) const
{
    if (hit < 0 || hit >= FHits.size())
        return {};
    const double dpm = FView->DotsPerMm();
    const QRectF r = FHits[hit].Rect;
    const QRectF page = FView->PageRect(FHits[hit].Page).translated(-FView->Offset());
    // Rounded outwards to whole pixels, so that no edge of the hit is cut off.
    return QRectF(page.x() + r.x() * dpm, page.y() + r.y() * dpm, r.width() * dpm, r.height() * dpm)
        .toAlignedRect();
}

// ---- files and paper ---------------------------------------------------------------------

namespace {
QString WithSuffix(const QString &file, const char *suffix)
{
    // Adds the suffix just when the name has none: "report" becomes "report.pdf", while
    // "report.old" stays as it is.
    return QFileInfo(file).suffix().isEmpty() ? file + QLatin1Char('.') + QLatin1String(suffix) : file;
}
}  // namespace

// Returns false after showing the error, so callers need not report it again.
bool TReportViewer::SaveAsPdf(const QString &fileName)
{
    QString error;
    if (!FReport.WritePdf(WithSuffix(fileName, "pdf"), &error)) {
        ShowError(error);
        return false;
    }
    return true;
}

bool TReportViewer::ExportXlsx(const QString &fileName)
{
    // Without a table this returns false and shows no message.
    if (FReport.Tables().isEmpty())
        return false;
    // The first table is the one written, even if the report has more.
    const TReportTable &table = FReport.Tables().first();
    QString error;
    if (!ExportRowsToXlsx(table.Headers, table.Rows, WithSuffix(fileName, "xlsx"), &error)) {
        ShowError(error);
        return false;
    }
    return true;
}

void TReportViewer::SavePdfClick()
{
    const QString file = UIService().GetSaveFileName(APP_Viewer_SavePdf, QString(),
                                                     QStringLiteral("PDF File (*.pdf);;All File (*)"));
    // An empty name means there is nothing to write.
    if (!file.isEmpty())
        SaveAsPdf(file);
}

void TReportViewer::ExportClick()
{
    const QString file = UIService().GetSaveFileName(APP_Viewer_ExportXlsx, QString(),
                                                     QStringLiteral("Excel File (*.xlsx);;All File (*)"));
    if (!file.isEmpty())
        ExportXlsx(file);
}

void TReportViewer::Print()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(FReport.Title);
    QPrintDialog dialog(&printer, this);
    // Page ranges are not offered, as Paint() below is handed no range by this method.
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QString error;
    // The report is painted anew for the printer, so the zoom and the search marks on screen play
    // no part.
    if (!FReport.Paint(printer, &error))
        ShowError(error);
}
