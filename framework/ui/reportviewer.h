#pragma once
// TReportViewer: the one window in which every report of the suite is
// looked at before it goes to paper. It shows the pages one under another
// and offers, from its tool bar and keys:
//
//   print                Ctrl+P    (the printer dialog, then every page)
//   save as PDF          Ctrl+S
//   export to .xlsx      Ctrl+E    (a report with a table: its cells, dates
//                                   as date cells, as the grid export)
//   first/previous/next/last page  Ctrl+Home, PgUp, PgDown, Ctrl+End, and
//                                   the page box
//   zoom in/out          Ctrl++ / Ctrl+-, Ctrl+wheel (steps 25 % to 400 %)
//   fit width, fit page  Ctrl+1, Ctrl+2    (and the zoom box)
//   find                 Ctrl+F to the find box, Enter or F3 the next hit,
//                        Shift+F3 the previous one; every hit is marked,
//                        the current one stronger
//   close                Esc or the window's close box
//
// The outline on the left lists the report's bands that carry an outline
// text (a device list's devices, a report's parts) and goes to the one
// clicked; a report without any shows none.

#include "reportpainter.h"

#include <QDialog>
#include <QList>
#include <QRectF>

class QAbstractScrollArea;
class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class TReportPagesView;

class TReportViewer : public QDialog {
    Q_OBJECT

public:
    explicit TReportViewer(const TReportDocument &report, QWidget *parent = nullptr);
    ~TReportViewer() override;

    void ApplyLanguage();

    QToolBar *ToolBar = nullptr;
    QAction *Act_Print = nullptr, *Act_SavePdf = nullptr, *Act_ExportXlsx = nullptr;
    QAction *Act_FirstPage = nullptr, *Act_PriorPage = nullptr, *Act_NextPage = nullptr,
            *Act_LastPage = nullptr;
    QAction *Act_ZoomIn = nullptr, *Act_ZoomOut = nullptr, *Act_FitWidth = nullptr, *Act_FitPage = nullptr;
    QAction *Act_Find = nullptr, *Act_FindNext = nullptr, *Act_FindPrior = nullptr;
    QSpinBox *Edit_Page = nullptr;
    QLabel *Label_PageCount = nullptr;
    QComboBox *CB_Zoom = nullptr;
    QLineEdit *Edit_Find = nullptr;
    QLabel *Label_FindResult = nullptr;
    QTreeWidget *Tree_Outline = nullptr;

    const TReportDocument &Report() const { return FReport; }
    QAbstractScrollArea *PagesView() const;

    // 1 is the paper's own size on the screen.
    double Zoom() const { return FZoom; }
    void SetZoom(double zoom);
    void ZoomIn();
    void ZoomOut();
    void FitWidth();
    void FitPage();
    // 0-based; the page whose top is nearest the view's top.
    int CurrentPage() const;
    void GoToPage(int page);

    // Marks every hit of the text (without regard to case) and goes to
    // the first at or after the current page; the number of hits.
    int Find(const QString &text);
    void FindNext();
    void FindPrior();
    int HitCount() const { return int(FHits.size()); }
    int CurrentHit() const { return FHit; }  // -1: none
    // A hit's page and its place on the sheet (mm), and that place in the
    // view's viewport (pixels).
    int HitPage(int hit) const;
    QRectF HitRect(int hit) const;
    QRect HitViewportRect(int hit) const;

    // False (after its error box) when the file cannot be written.
    bool SaveAsPdf(const QString &fileName);
    bool ExportXlsx(const QString &fileName);
    void Print();

protected:
    void showEvent(QShowEvent *event) override;

private:
    struct THit {
        int Page;
        QRectF Rect;
    };
    void UpdatePageBox();
    void ShowHit(int hit);
    void SavePdfClick();
    void ExportClick();
    void ZoomChosen(int index);
    void OutlineClicked(QTreeWidgetItem *item);

    TReportDocument FReport;
    TReportPagesView *FView = nullptr;
    double FZoom = 1;
    QList<THit> FHits;
    int FHit = -1;
    bool FFitted = false;
    friend class TReportPagesView;
};
