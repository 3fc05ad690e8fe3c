#pragma once
// Banded reports on A4 portrait pages (10 mm margins), painted with QPainter
// onto a PDF writer, a printer or the print preview; the pages and their
// breaks are the same on every device.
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
// millimetres from the left of the printable width (PageWidth, 190 mm) and
// the top of the band. Ready-made bands: RecordBlock (one record's
// label/value pairs with headed sub-blocks under them, the block of a
// device list), TableHeader and TableRow; AddTable and AddModelTable add a
// whole table (the flat grid report is AddModelTable of the grid's model).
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
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QPagedPaintDevice;
class QWidget;

enum class TReportFont { Normal, Bold, Small, Heading, Title };

struct TReportItem {
    enum TKind { ikText, ikLine, ikFrame };
    TKind Kind = ikText;
    QRectF Rect;  // a line runs from the top-left to the bottom-right corner
    QString Text;
    TReportFont Font = TReportFont::Normal;
    int Align = Qt::AlignLeft | Qt::AlignVCenter;
};

class TReportBand {
public:
    explicit TReportBand(double height = 6) : Height(height) {}
    double Height;
    QList<TReportItem> Items;

    // One line of text in the rectangle, cut short with "..." when longer.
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
};

// A record's block: its pairs in rows of Columns, then the headed groups.
TReportBand RecordBlock(const QList<TReportField> &fields, const QList<TReportGroup> &groups = {},
                        const TRecordBlockLayout &layout = {});
// Column widths over the printable width in proportion to the weights.
QList<double> ColumnWidths(const QList<double> &weights);
TReportBand TableHeader(const QStringList &headers, const QList<double> &widths);
TReportBand TableRow(const QStringList &cells, const QList<double> &widths);

extern const QString ReportFooterOf;     // "%1 of %2"
extern const QString ReportFooterSlash;  // "%1 / %2"

class TReportDocument {
public:
    QString Title;
    QString FooterFormat = ReportFooterOf;  // %1 the page, %2 the page count

    // Replaces the title header on every page; a band of height 0 gives none.
    void SetPageHeader(const TReportBand &band);
    void Add(const TReportBand &band);
    void PageBreak();
    void SetColumnHeader(const TReportBand &band);
    void ClearColumnHeader();

    static double PageWidth();   // the printable width, mm
    static double PageHeight();  // the printable height, mm
    int PageCount() const;
    QString PageFooter(int page, int pageCount) const;

    // Sets the device's A4 layout and paints every page; false (with the
    // reason) when the device cannot be painted on.
    bool Paint(QPagedPaintDevice &device, QString *error = nullptr) const;
    // False (with the reason) when the file cannot be written.
    bool WritePdf(const QString &fileName, QString *error = nullptr) const;
    // The print preview (print, page setup, zoom, navigation).
    int ShowPreview(QWidget *parent) const;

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
    QList<QList<TPlaced>> Layout() const;
    TReportBand PageHeaderBand() const;
    QList<TEntry> FEntries;
    bool FOwnHeader = false;
    TReportBand FHeader;
};

// A table: the header repeated on every page, then one row per line.
// Without weights the columns share the width by their longest texts.
void AddTable(TReportDocument &doc, const QStringList &headers, const QList<QStringList> &rows,
              QList<double> weights = {});
// The table of a model's columns and rows: the headers, and the cells'
// print text (GridPrintRole where the model gives one, else the display text).
void AddModelTable(TReportDocument &doc, const QAbstractItemModel &model, const QList<double> &weights = {});
