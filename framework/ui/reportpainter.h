#pragma once
// Banded reports on A4 pages (10 mm margins), portrait unless a table needs
// the width of landscape, painted with QPainter onto a PDF writer, a
// printer or the report viewer; the pages and their breaks are the same on
// every device.
//
// A report (TReportDocument) is a list of bands laid out down the page: the
// page header on every page (by default the title, centred, in a 25 mm
// band), the content bands in order, and the page footer (6 mm) with the
// page number in the format the window picks: ReportFooterOf "n of N"
// (the default), ReportFooterSlash "n / N". A band never splits: one that
// does not fit on the rest of a page starts the next. PageBreak() starts a
// new page; a column header set with SetColumnHeader repeats under the page
// header of every later page until ClearColumnHeader.
//
// A band holds items at free positions: texts, lines and frames, in
// millimetres from the left of the printable width (PageWidth, 190 mm in
// portrait, 277 mm in landscape) and the top of the band. No text is ever
// cut short: one wider than its rectangle is painted smaller, down to a
// floor, and only then broken into lines. Ready-made bands: RecordBlock
// (one record's label/value pairs with headed sub-blocks under them, the
// block of a device list), TableHeader and TableRow; AddTable and
// AddModelTable add a whole table whose columns are as wide as their
// heading and values (the flat grid report is AddModelTable of the grid's
// model and shown columns). A band with an Outline text is an entry of the
// report viewer's outline.
//
//     TReportDocument doc;
//     doc.Title = windowTitle();
//     doc.FooterFormat = ReportFooterSlash;
//     for (each record)
//         doc.Add(RecordBlock({{"Device No.", no}, ...}, {{"Cards", {{"Valid", n}}}}));
//     doc.ShowPreview(this);

#include <QList>
#include <QtCore/qnamespace.h>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QAbstractItemModel;
class QPagedPaintDevice;
class QPainter;
class QWidget;

enum class TReportFont { Normal, Bold, Small, Heading, Title };

struct TReportItem {
    enum TKind { ikText, ikLine, ikFrame };
    TKind Kind = ikText;
    QRectF Rect;  // a line runs from the top-left to the bottom-right corner
    QString Text;
    TReportFont Font = TReportFont::Normal;
    int Align = Qt::AlignLeft | Qt::AlignVCenter;
    bool Wrap = false;  // broken into lines at blanks within the rectangle
    double Scale = 1;   // of the font's size (a table shrunk to fit)
};

class TReportBand {
public:
    explicit TReportBand(double height = 6) : Height(height) {}
    double Height;
    QList<TReportItem> Items;
    QString Outline;  // the band's entry in the viewer's outline; empty: none

    // One line of text in the rectangle; a longer one is painted smaller
    // (down to a floor) and then broken, never cut short.
    TReportBand &AddText(double x, double y, double w, double h, const QString &text,
                         TReportFont font = TReportFont::Normal,
                         int align = Qt::AlignLeft | Qt::AlignVCenter);
    TReportBand &AddLine(double x1, double y1, double x2, double y2);
    TReportBand &AddFrame(double x, double y, double w, double h);
};

struct TReportField {
    QString Label;
    QString Value;
};

struct TReportGroup {
    QString Heading;
    QList<TReportField> Fields;
};

struct TRecordBlockLayout {
    int Columns = 2;         // label/value pairs side by side in the upper part
    double LabelWidth = 32;  // of each pair there
    int GroupColumns = 2;    // sub-blocks side by side
    double GroupLabelWidth = 48;
    double LineHeight = 5.5;
    bool Separator = true;  // a line under the block
    double Width = 190;     // the printable width of a portrait page
};

// A record's block: its pairs in rows of Columns, then the headed groups.
TReportBand RecordBlock(const QList<TReportField> &fields, const QList<TReportGroup> &groups = {},
                        const TRecordBlockLayout &layout = {});
// Column widths over the printable width in proportion to the weights.
QList<double> ColumnWidths(const QList<double> &weights, double pageWidth = 190);

// How a table's columns sit on the page: each as wide as its heading and
// widest value in the report's fonts. A table wider than portrait goes
// landscape; wider still, its texts break at blanks (a column no narrower
// than its longest word), then the font shrinks, down to 75 %; only past
// that floor does a word break. Room left over goes to the columns by the
// weights (by their widths without weights).
struct TTableFit {
    QList<double> Widths;  // mm
    double Scale = 1;      // of the fonts
    bool Landscape = false;
};
TTableFit FitTable(const QStringList &headers, const QList<QStringList> &rows,
                   const QList<double> &weights = {});
TReportBand TableHeader(const QStringList &headers, const QList<double> &widths, double scale = 1);
TReportBand TableRow(const QStringList &cells, const QList<double> &widths, double scale = 1);

// A table's cells as the spreadsheet export takes them (numbers and dates as
// values, everything else as the print shows it).
struct TReportTable {
    QStringList Headers;
    QList<QVariantList> Rows;
};

extern const QString ReportFooterOf;     // "%1 of %2"
extern const QString ReportFooterSlash;  // "%1 / %2"

class TReportDocument {
public:
    QString Title;
    QString FooterFormat = ReportFooterOf;  // %1 the page, %2 the page count
    bool Landscape = false;                 // AddTable turns it on for a wide table

    // Replaces the title header on every page; a band of height 0 gives none.
    void SetPageHeader(const TReportBand &band);
    void Add(const TReportBand &band);
    void PageBreak();
    void SetColumnHeader(const TReportBand &band);
    void ClearColumnHeader();

    static double PortraitWidth();   // the printable width of a portrait page, mm
    static double LandscapeWidth();  // and of a landscape one
    double PageWidth() const;        // the printable width, mm
    double PageHeight() const;       // the printable height, mm
    QSizeF PaperSize() const;        // the whole sheet, mm
    int PageCount() const;
    QString PageFooter(int page, int pageCount) const;

    // Sets the device's A4 layout and paints every page; false (with the
    // reason) when the device cannot be painted on.
    bool Paint(QPagedPaintDevice &device, QString *error = nullptr) const;
    // One page (0-based) on a painter whose origin is the sheet's top-left
    // corner, at dotsPerMm of the painter's device.
    void PaintPage(QPainter &painter, int page, double dotsPerMm) const;
    // False (with the reason) when the file cannot be written.
    bool WritePdf(const QString &fileName, QString *error = nullptr) const;
    // The report viewer (zoom, pages and outline, find, save as PDF, export
    // of its tables, print); the window's result.
    int ShowPreview(QWidget *parent) const;

    // The texts of a page as painted: each text item's rectangle on the
    // sheet (mm) and its text, for finding.
    struct TPageText {
        QRectF Rect;
        QString Text;
        TReportFont Font;
        int Align;
        bool Wrap;
        double Scale;
    };
    QList<TPageText> PageTexts(int page) const;
    // Where the text (without regard to case) is painted on a page: one
    // rectangle on the sheet (mm) per place, the whole text where it is
    // broken into lines.
    QList<QRectF> FindText(int page, const QString &text) const;
    // The bands with an Outline text: the text, its page (0-based) and
    // the band's top on the sheet (mm).
    struct TOutlineEntry {
        QString Text;
        int Page;
        double Top;
    };
    QList<TOutlineEntry> Outline() const;
    // The tables added with AddTable or AddModelTable, in order.
    void AddTableData(const TReportTable &table) { FTables << table; }
    const QList<TReportTable> &Tables() const { return FTables; }

private:
    struct TEntry {
        enum TKind { Band, Break, Header, NoHeader };
        TKind Kind = Band;
        TReportBand Content;
    };
    struct TPlaced {
        int Entry;  // -1: the page header
        double Y;
    };
    // The bands placed on their pages, worked out once for what was added
    // (painting, finding and counting pages all ask for it).
    const QList<QList<TPlaced>> &Layout() const;
    QList<QList<TPlaced>> ComputeLayout() const;
    void Changed() { FLayout.reset(); }
    TReportBand PageHeaderBand() const;
    mutable std::optional<QList<QList<TPlaced>>> FLayout;
    mutable bool FLayoutLandscape = false;
    QList<TEntry> FEntries;
    bool FOwnHeader = false;
    TReportBand FHeader;
    QList<TReportTable> FTables;
};

// A table: the header repeated on every page, then one row per line, the
// columns fitted by FitTable (the document goes landscape when the table
// needs it). The document keeps the table for the viewer's export.
void AddTable(TReportDocument &doc, const QStringList &headers, const QList<QStringList> &rows,
              const QList<double> &weights = {});
// The table of a model's rows in the given columns (every column when
// empty), in that order: the headers, and the cells' print text
// (GridPrintRole where the model gives one, else the display text); the
// export keeps the model's export values (GridExportRole).
void AddModelTable(TReportDocument &doc, const QAbstractItemModel &model, const QList<int> &columns = {},
                   const QList<double> &weights = {});
