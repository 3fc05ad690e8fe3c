/*
 * Collects report bands, places them on A4 pages and paints them with QPainter. Methods that add
 * content append entries and drop the cached layout; counting, finding, outlining and painting
 * then share the layout that Layout() works out on demand. Table functions measure their texts at
 * 300 dots per inch first, to choose column widths, font scale and orientation before the rows
 * become bands. Texts reach both the painter and the search through PageTexts and LookOf, so a hit
 * lies where the text is painted. Positions stay in millimetres until a device's resolution is
 * applied.
 */
#include "reportpainter.h"

#include "datasetmodel.h"
#include "guardedslot.h"
#include "reportviewer.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QRegularExpression>

namespace {
// Millimetres.
constexpr double kPageW = 210, kPageH = 297, kMargin = 10;
constexpr double kHeaderBand = 25, kFooterBand = 6, kRowH = 6, kPad = 0.8;
// The title ends at 8 + 9 = 17 mm, which leaves 8 mm of the 25 mm header band free above the
// content.
constexpr double kTitleW = 110, kTitleH = 9, kTitleY = 8;
// A text wider than its place is painted no smaller than this share of its
// size; a table column wraps beyond this width when its texts can break.
constexpr double kFontFloor = 0.75, kWrapWidth = 60;
// Room that measuring at one resolution and painting at another may need.
constexpr double kSlack = 0.6;
// Above and below a table cell's lines.
constexpr double kCellVPad = 2.7;

// Paint shifts its origin back by this same kMargin, so the two must change together.
QPageLayout A4Layout(bool landscape)
{
    return QPageLayout(QPageSize(QPageSize::A4), landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

// The default scale stands on this declaration; the definition below may not repeat it.
QFont ReportFont(TReportFont kind, double scale = 1);

// Sizes are in points before any scaling. Normal and Bold share 8 points, so a table's header and
// cells shrink alike.
QFont BaseFont(TReportFont kind)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    // Unhinted, a text takes the same share of its line on the screen, on
    // paper and in the PDF, so the viewer breaks lines where the print does.
    f.setHintingPreference(QFont::PreferNoHinting);
    switch (kind) {
    case TReportFont::Normal:
        f.setPointSizeF(8);
        break;
    case TReportFont::Bold:
        f.setPointSizeF(8);
        f.setBold(true);
        break;
    case TReportFont::Small:
        f.setPointSizeF(7);
        break;
    case TReportFont::Heading:
        f.setPointSizeF(9);
        f.setBold(true);
        break;
    case TReportFont::Title:
        f.setPointSizeF(14);
        f.setBold(true);
        break;
    }
    return f;
}

QFont ReportFont(TReportFont kind, double scale)
{
    QFont f = BaseFont(kind);
    if (scale != 1)
        f.setPointSizeF(f.pointSizeF() * scale);
    return f;
}

// The measuring device of layouts: 300 dots per inch, as the PDF is written.
const QImage &MeasureDevice()
{
    // Font metrics take only the resolution from this image, so one pixel is enough. Qt counts in
    // dots per metre: 300 / 0.0254 is cut to 11811.
    static const QImage ref = [] {
        QImage img(1, 1, QImage::Format_Mono);
        img.setDotsPerMeterX(int(300 / 0.0254));
        img.setDotsPerMeterY(int(300 / 0.0254));
        return img;
    }();
    return ref;
}
constexpr double kMmPerDot = 25.4 / 300;

const QRegularExpression &Blanks()
{
    static const QRegularExpression re(QStringLiteral("\\s+"));
    return re;
}

// Tells words from plain values: "12:30 01/02" has no letter, so FitTable keeps it on one line.
bool HasLetter(const QString &text)
{
    for (QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// The narrowest a text can get when broken at blanks only. An empty or blank text gives 0.
double WidestWord(const QFontMetricsF &fm, const QString &text)
{
    double w = 0;
    for (const QString &word : text.split(Blanks(), Qt::SkipEmptyParts))
        w = qMax(w, fm.horizontalAdvance(word));
    return w;
}

// How a text item is painted in its rectangle (device units): the font,
// made smaller down to the floor where the text (or, wrapped, its widest
// word) is wider than the rectangle, and the drawing flags, breaking
// anywhere only past the floor.
struct TTextLook {
    QFont Font;
    int Flags;
};

// fontScale enlarges the fonts for a device painted as a finer one.
TTextLook LookOf(const TReportItem &it, double width, const QPaintDevice *device, double fontScale = 1)
{
    // The item's own scale (a shrunk table) and the device's fontScale multiply. The width must be
    // in the units of the same device that measures here.
    QFont font = ReportFont(it.Font, it.Scale * fontScale);
    int flags = it.Align | (it.Wrap ? Qt::TextWordWrap : Qt::TextSingleLine);
    // What has to fit: the widest word when the text may wrap, otherwise the whole line.
    const auto need = [&](const QFont &f) {
        const QFontMetricsF fm(f, device);
        return it.Wrap ? WidestWord(fm, it.Text) : fm.horizontalAdvance(it.Text);
    };
    const double w = need(font);
    if (w > width && w > 0) {
        const double base = font.pointSizeF();
        // The floor counts from the unscaled font, so a table already shrunk to 75 % is not shrunk
        // a second time: 8 points never go below 6.
        const double floor = ReportFont(it.Font).pointSizeF() * kFontFloor * fontScale;
        // The 2 % taken off keeps rounding in the metrics from leaving the text a hair too wide. A
        // text of 100 units in 80 goes from 8 to 8 * 0.8 * 0.98 = 6.27 points; in 50 units it
        // would need 3.92, stops at 6 and breaks.
        font.setPointSizeF(qMax(floor, base * width / w * 0.98));
        if (need(font) > width)
            flags = (flags & ~Qt::TextSingleLine) | Qt::TextWrapAnywhere;
    }
    return {font, flags};
}
}  // namespace

const QString ReportFooterOf = QStringLiteral("%1 of %2");
const QString ReportFooterSlash = QStringLiteral("%1 / %2");

// ---- bands ----------------------------------------------------------------------

TReportBand &TReportBand::AddText(double x, double y, double w, double h, const QString &text,
                                  TReportFont font, int align)
{
    TReportItem it;
    it.Kind = TReportItem::ikText;
    it.Rect = QRectF(x, y, w, h);
    it.Text = text;
    it.Font = font;
    it.Align = align;
    Items << it;
    return *this;
}

// The two points become the corners of the rectangle without being put in order, so a level line
// has height 0 and a rising one a negative height. PaintPage joins the same two corners again.
TReportBand &TReportBand::AddLine(double x1, double y1, double x2, double y2)
{
    TReportItem it;
    it.Kind = TReportItem::ikLine;
    it.Rect = QRectF(QPointF(x1, y1), QPointF(x2, y2));
    Items << it;
    return *this;
}

TReportBand &TReportBand::AddFrame(double x, double y, double w, double h)
{
    TReportItem it;
    it.Kind = TReportItem::ikFrame;
    it.Rect = QRectF(x, y, w, h);
    Items << it;
    return *this;
}

// Works down the band with y as the running bottom: the pairs row by row, then the groups in rows,
// then the separator. With the default layout a pair is 190 / 2 = 95 mm wide, and its value gets
// 95 - 32 - 0.8 = 62.2 mm.
TReportBand RecordBlock(const QList<TReportField> &fields, const QList<TReportGroup> &groups,
                        const TRecordBlockLayout &layout)
{
    const double width = layout.Width;
    const double lh = layout.LineHeight;
    // The height is known only after the last group and is set at the end. The page layout breaks
    // pages by it, so it must cover all that was added.
    TReportBand band(0);
    double y = 1;
    // At least one column, as the count is a divisor below.
    const int cols = qMax(1, layout.Columns);
    const double colW = width / cols;
    for (int i = 0; i < fields.size(); ++i) {
        const double x = (i % cols) * colW;
        const double top = y + (i / cols) * lh;
        band.AddText(x + kPad, top, layout.LabelWidth - kPad, lh, fields[i].Label, TReportFont::Bold);
        band.AddText(x + layout.LabelWidth, top, colW - layout.LabelWidth - kPad, lh, fields[i].Value);
    }
    // Rounded up to whole rows: five pairs in two columns take (5 + 1) / 2 = 3 rows, and no pairs
    // take none.
    y += ((fields.size() + cols - 1) / cols) * lh;

    const int gcols = qMax(1, layout.GroupColumns);
    const double groupW = width / gcols;
    // Groups stand side by side, and the next row starts under the tallest of them. With groups of
    // three and one fields the row takes 5.5 * 4 + 0.5 = 22.5 mm.
    for (int first = 0; first < groups.size(); first += gcols) {
        const double top = y + 1.5;
        double tallest = 0;
        for (int g = first; g < qMin(int(groups.size()), first + gcols); ++g) {
            const TReportGroup &group = groups[g];
            const double x = (g - first) * groupW;
            band.AddText(x + kPad, top, groupW - 2 * kPad, lh, group.Heading, TReportFont::Heading);
            // The line stops 3 mm short of the group's width, so the rules of neighbouring groups
            // do not run into one another.
            band.AddLine(x + kPad, top + lh, x + groupW - 3, top + lh);
            for (int k = 0; k < group.Fields.size(); ++k) {
                const double ly = top + lh + 0.5 + k * lh;
                band.AddText(x + 2 * kPad, ly, layout.GroupLabelWidth - kPad, lh, group.Fields[k].Label);
                band.AddText(x + layout.GroupLabelWidth, ly, groupW - layout.GroupLabelWidth - kPad, lh,
                             group.Fields[k].Value, TReportFont::Bold);
            }
            tallest = qMax(tallest, lh * (1 + group.Fields.size()) + 0.5);
        }
        y = top + tallest;
    }
    y += 1.5;
    if (layout.Separator)
        band.AddLine(0, y, width, y);
    // Four pairs without groups end at y = 12, the separator stands at 13.5, and the band is 15 mm
    // high.
    band.Height = y + 1.5;
    return band;
}

// Weights 1 and 3 over 190 mm give 47.5 and 142.5. When the weights add up to nothing the widths
// are 0, which avoids a division by zero.
QList<double> ColumnWidths(const QList<double> &weights, double pageWidth)
{
    double total = 0;
    for (double w : weights)
        total += w;
    QList<double> out;
    for (double w : weights)
        out << (total > 0 ? w / total * pageWidth : 0);
    return out;
}

TTableFit FitTable(const QStringList &headers, const QList<QStringList> &rows, const QList<double> &weights)
{
    const QFontMetricsF head(ReportFont(TReportFont::Bold), &MeasureDevice());
    const QFontMetricsF cell(ReportFont(TReportFont::Normal), &MeasureDevice());
    // The headers set the number of columns: further cells of a row are ignored, and missing ones
    // count as empty text.
    const int n = int(headers.size());
    // Padding on both sides plus the slack, 2.2 mm. RowBand takes off the padding only, so the
    // slack stays available to the text.
    const double pad = 2 * kPad + kSlack;
    // Each column's width on one line, and its narrowest with its texts
    // broken at blanks.
    QList<double> natural, narrowest;
    for (int c = 0; c < n; ++c) {
        double w = head.horizontalAdvance(headers.at(c));
        double m = WidestWord(head, headers.at(c));
        for (const QStringList &row : rows) {
            const QString &text = row.value(c);
            const double one = cell.horizontalAdvance(text);
            w = qMax(w, one);
            // A value without letters (a date and time, a number with its
            // unit) stays on one line.
            m = qMax(m, HasLetter(text) ? WidestWord(cell, text) : one);
        }
        // Both widths were measured in dots and become millimetres here, so that they compare with
        // kWrapWidth and the page.
        w = w * kMmPerDot + pad;
        m = m * kMmPerDot + pad;
        // A long text that can break takes a bounded width and wraps.
        if (w > kWrapWidth && m < kWrapWidth)
            w = kWrapWidth;
        // A text 150 mm wide whose longest word needs 20 mm enters with a natural width of 60 and
        // a narrowest of 20. A value that cannot break below 60 mm keeps its full width.
        natural << w;
        // Never above the natural width, so that stretching from narrowest to natural cannot go
        // backwards.
        narrowest << qMin(m, w);
    }
    auto sum = [](const QList<double> &l) {
        double t = 0;
        for (double v : l)
            t += v;
        return t;
    };
    TTableFit fit;
    fit.Widths = natural;
    double width = TReportDocument::PortraitWidth();
    const double wide = sum(natural);
    // Decided by the natural widths: a table that could squeeze into portrait by wrapping still
    // goes landscape first.
    if (wide > width) {
        fit.Landscape = true;
        width = TReportDocument::LandscapeWidth();
    }
    if (wide > width) {
        const double least = sum(narrowest);
        if (least <= width) {
            // Between each column's narrowest and its one-line width, the
            // same share for all.
            const double t = wide > least ? (width - least) / (wide - least) : 0;
            // With 300 mm natural, 200 narrowest and 277 available, t is 0.77; a column between 20
            // and 60 mm gets 50.8, and the widths add up to the page.
            for (int c = 0; c < n; ++c)
                fit.Widths[c] = narrowest[c] + (natural[c] - narrowest[c]) * t;
        } else {
            // A narrowest total of 320 mm gives a scale of 277 / 320 = 0.87 and fills the page. A
            // total of 400 would need 0.69, stops at 0.75 and comes to 300 mm, so the widths are
            // cut once more while the font stays.
            fit.Scale = qMax(kFontFloor, width / least);
            for (int c = 0; c < n; ++c)
                fit.Widths[c] = narrowest[c] * fit.Scale;
            // Past the floor the columns share the width and words break.
            const double over = sum(fit.Widths);
            if (over > width)
                for (double &w : fit.Widths)
                    w *= width / over;
        }
    }
    const double spare = width - sum(fit.Widths);
    if (spare > 0 && n > 0) {
        // The table always fills the page: natural widths of 30 and 50 leave 110 mm spare in
        // portrait, and equal weights make them 85 and 105. A weight list of the wrong length
        // counts as none, and the fitted widths set the shares.
        const QList<double> share = ColumnWidths(weights.size() == n ? weights : fit.Widths, spare);
        for (int c = 0; c < n; ++c)
            fit.Widths[c] += share[c];
    }
    return fit;
}

namespace {
// Measures with the same font, scale and padding that the items are painted with; if these
// differed, wrapped lines could outgrow the row.
TReportBand RowBand(const QStringList &cells, const QList<double> &widths, TReportFont font, bool line,
                    double scale)
{
    // As tall as the cell with the most lines.
    const QFontMetricsF fm(ReportFont(font, scale), &MeasureDevice());
    double textH = fm.height() * kMmPerDot;
    for (int c = 0; c < widths.size(); ++c) {
        const QString text = cells.value(c);
        const double w = (widths[c] - 2 * kPad) / kMmPerDot;
        if (text.isEmpty() || fm.horizontalAdvance(text) <= w)
            continue;
        // The box is practically endless in height, so the result is the full height of the text
        // wrapped to the cell's width.
        const QRectF box = fm.boundingRect(QRectF(0, 0, w, 1e6), Qt::TextWordWrap, text);
        textH = qMax(textH, box.height() * kMmPerDot);
    }
    // A row is at least 6 mm high, less when the table is shrunk. A cell with 9.9 mm of lines
    // makes it 12.6 mm, and all cells take that height, so single lines stand centred beside
    // wrapped ones.
    const double h = qMax(kRowH * qMin(1.0, scale), textH + kCellVPad);
    TReportBand band(h);
    double x = 0;
    for (int c = 0; c < widths.size(); ++c) {
        band.AddText(x + kPad, 0, widths[c] - 2 * kPad, h, cells.value(c), font);
        // Applies to the item AddText has just appended, so it has to come before the next one.
        band.Items.last().Wrap = true;
        band.Items.last().Scale = scale;
        x += widths[c];
    }
    // By now x is the sum of the widths, so the rule spans the table at the bottom of the band.
    if (line)
        band.AddLine(0, h, x, h);
    return band;
}

void AddFittedTable(TReportDocument &doc, const QStringList &headers, const QList<QStringList> &rows,
                    const QList<double> &weights)
{
    const TTableFit fit = FitTable(headers, rows, weights);
    // Only ever switched on: one wide table turns the whole document, and a narrow one after it
    // does not turn it back.
    if (fit.Landscape)
        doc.Landscape = true;
    doc.SetColumnHeader(TableHeader(headers, fit.Widths, fit.Scale));
    for (const QStringList &row : rows)
        doc.Add(TableRow(row, fit.Widths, fit.Scale));
    // Without this, bands added after the table would still get its header on later pages.
    doc.ClearColumnHeader();
}
}  // namespace

// Header and rows line up only when they get the widths and scale of the same FitTable result.
TReportBand TableHeader(const QStringList &headers, const QList<double> &widths, double scale)
{
    return RowBand(headers, widths, TReportFont::Bold, true, scale);
}

TReportBand TableRow(const QStringList &cells, const QList<double> &widths, double scale)
{
    return RowBand(cells, widths, TReportFont::Normal, false, scale);
}

void AddTable(TReportDocument &doc, const QStringList &headers, const QList<QStringList> &rows,
              const QList<double> &weights)
{
    // The table is kept twice: as data for the export, here with each cell as text, and as bands
    // for the pages.
    TReportTable table;
    table.Headers = headers;
    for (const QStringList &row : rows) {
        QVariantList values;
        for (const QString &text : row)
            values << text;
        table.Rows << values;
    }
    doc.AddTableData(table);
    AddFittedTable(doc, headers, rows, weights);
}

void AddModelTable(TReportDocument &doc, const QAbstractItemModel &model, const QList<int> &columns,
                   const QList<double> &weights)
{
    QList<int> cols = columns;
    if (cols.isEmpty())
        for (int c = 0; c < model.columnCount(); ++c)
            cols << c;
    TReportTable table;
    for (int c : cols)
        table.Headers << model.headerData(c, Qt::Horizontal).toString();
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        QVariantList values;
        for (int c : cols) {
            const QModelIndex ix = model.index(r, c);
            // An invalid value means the model has no print text for the cell, and the display
            // text is used. A valid but empty one prints empty.
            const QVariant print = model.data(ix, GridPrintRole);
            const QString text = print.isValid() ? print.toString() : model.data(ix).toString();
            row << text;
            const QVariant value = model.data(ix, GridExportRole);
            // A cell with print text but no export value keeps an invalid value here; the display
            // text stands in only when the model gives neither.
            values << (value.isValid() || print.isValid() ? value : QVariant(text));
        }
        rows << row;
        table.Rows << values;
    }
    doc.AddTableData(table);
    AddFittedTable(doc, table.Headers, rows, weights);
}

// ---- the document ------------------------------------------------------------------

double TReportDocument::PortraitWidth()
{
    // 210 - 20 = 190 mm, and 297 - 20 = 277 mm for landscape. The printable height takes the same
    // two figures the other way round.
    return kPageW - 2 * kMargin;
}

double TReportDocument::LandscapeWidth()
{
    return kPageH - 2 * kMargin;
}

double TReportDocument::PageWidth() const
{
    return Landscape ? LandscapeWidth() : PortraitWidth();
}

double TReportDocument::PageHeight() const
{
    return (Landscape ? kPageW : kPageH) - 2 * kMargin;
}

QSizeF TReportDocument::PaperSize() const
{
    return Landscape ? QSizeF(kPageH, kPageW) : QSizeF(kPageW, kPageH);
}

void TReportDocument::SetPageHeader(const TReportBand &band)
{
    // The cached layout goes first, as a new header height moves everything below it. The other
    // methods that add entries do the same.
    Changed();
    FHeader = band;
    FOwnHeader = true;
}

void TReportDocument::Add(const TReportBand &band)
{
    Changed();
    FEntries << TEntry{TEntry::Band, band};
}

void TReportDocument::PageBreak()
{
    Changed();
    FEntries << TEntry{TEntry::Break, TReportBand(0)};
}

void TReportDocument::SetColumnHeader(const TReportBand &band)
{
    Changed();
    // The header stays in the entry list, so the layout can repeat it on later pages by its index.
    FEntries << TEntry{TEntry::Header, band};
}

void TReportDocument::ClearColumnHeader()
{
    Changed();
    FEntries << TEntry{TEntry::NoHeader, TReportBand(0)};
}

TReportBand TReportDocument::PageHeaderBand() const
{
    // A flag rather than the height tells whether a header was set, since a band of height 0 is a
    // valid way to have none.
    if (FOwnHeader)
        return FHeader;
    // Built anew on each call, so a later change of Title or Landscape shows. The height is fixed,
    // so a new title needs no new layout.
    TReportBand band(kHeaderBand);
    band.AddText((PageWidth() - kTitleW) / 2, kTitleY, kTitleW, kTitleH, Title, TReportFont::Title,
                 Qt::AlignCenter);
    return band;
}

QString TReportDocument::PageFooter(int page, int pageCount) const
{
    // Each arg call fills the lowest marker left, so the page goes in before the count: "3 of 12".
    return FooterFormat.arg(page).arg(pageCount);
}

const QList<QList<TReportDocument::TPlaced>> &TReportDocument::Layout() const
{
    // The page's size follows Landscape, which callers may set at any time.
    if (!FLayout || FLayoutLandscape != Landscape) {
        // Fills the mutable cache from a const method. The reference returned holds until content
        // is added or Landscape changes.
        FLayout = ComputeLayout();
        FLayoutLandscape = Landscape;
    }
    return *FLayout;
}

// One pass over the entries, with y measured from the top of the printable area. In portrait the
// body runs from 25 to 277 - 6 = 271 mm, room for 41 bands of 6 mm. A placed entry is an index and
// a position, so a repeated header is not copied.
QList<QList<TReportDocument::TPlaced>> TReportDocument::ComputeLayout() const
{
    const double headerH = PageHeaderBand().Height;
    const double bottom = PageHeight() - kFooterBand;
    QList<QList<TPlaced>> pages;
    double y = 0;
    int columnHeader = -1;
    // True once a content band stands on the page; headers do not count. It stops breaks on a
    // fresh page, so two page breaks in a row leave no empty page between them.
    bool content = false;
    auto newPage = [&] {
        pages.append(QList<TPlaced>());
        y = 0;
        if (headerH > 0) {
            pages.last() << TPlaced{-1, 0};
            y = headerH;
        }
        if (columnHeader >= 0) {
            pages.last() << TPlaced{columnHeader, y};
            y += FEntries[columnHeader].Content.Height;
        }
        content = false;
    };
    // The first page exists before any entry is read, so an empty document still has one page.
    newPage();
    for (int i = 0; i < FEntries.size(); ++i) {
        const TEntry &e = FEntries[i];
        switch (e.Kind) {
        case TEntry::Break:
            if (content)
                newPage();
            break;
        case TEntry::NoHeader:
            // Takes effect with the next page; a header already placed on this one stays.
            columnHeader = -1;
            break;
        case TEntry::Header:
            // Set before the page test, because newPage places the current column header itself.
            // In that case it must not be placed again here.
            columnHeader = i;
            if (content && y + e.Content.Height > bottom) {
                newPage();
            } else {
                pages.last() << TPlaced{i, y};
                y += e.Content.Height;
            }
            break;
        case TEntry::Band:
            // A band taller than a page body is placed alone and cut off.
            if (content && y + e.Content.Height > bottom)
                newPage();
            pages.last() << TPlaced{i, y};
            y += e.Content.Height;
            content = true;
            break;
        }
    }
    return pages;
}

int TReportDocument::PageCount() const
{
    return int(Layout().size());
}

QList<TReportDocument::TPageText> TReportDocument::PageTexts(int page) const
{
    const auto pages = Layout();
    QList<TPageText> out;
    // A page out of range has no texts at all, not even a footer.
    if (page < 0 || page >= pages.size())
        return out;
    const TReportBand header = PageHeaderBand();
    for (const TPlaced &placed : pages[page]) {
        const TReportBand &band = placed.Entry < 0 ? header : FEntries[placed.Entry].Content;
        for (const TReportItem &it : band.Items)
            if (it.Kind == TReportItem::ikText && !it.Text.isEmpty())
                out << TPageText{it.Rect.translated(kMargin, kMargin + placed.Y),
                                 it.Text,
                                 it.Font,
                                 it.Align,
                                 it.Wrap,
                                 it.Scale};
    }
    // The last 6 mm of the printable height, which the layout keeps free. In portrait that is 281
    // to 287 mm on the sheet.
    const QRectF footer(0, PageHeight() - kFooterBand, PageWidth(), kFooterBand);
    out << TPageText{footer.translated(kMargin, kMargin),
                     PageFooter(page + 1, int(pages.size())),
                     TReportFont::Normal,
                     Qt::AlignCenter,
                     false,
                     1};
    return out;
}

QList<TReportDocument::TOutlineEntry> TReportDocument::Outline() const
{
    const auto pages = Layout();
    QList<TOutlineEntry> out;
    // Column headers and the page header are passed over, so a repeated band does not list its
    // text again for every page.
    for (int page = 0; page < pages.size(); ++page)
        for (const TPlaced &placed : pages[page])
            if (placed.Entry >= 0 && FEntries[placed.Entry].Kind == TEntry::Band &&
                !FEntries[placed.Entry].Content.Outline.isEmpty())
                out << TOutlineEntry{FEntries[placed.Entry].Content.Outline, page, kMargin + placed.Y};
    return out;
}

namespace {
// The rectangle is left out because LookOf takes the width separately, in the units of its device.
TReportItem ItemOf(const TReportDocument::TPageText &t)
{
    TReportItem it;
    it.Text = t.Text;
    it.Font = t.Font;
    it.Align = t.Align;
    it.Wrap = t.Wrap;
    it.Scale = t.Scale;
    return it;
}
}  // namespace

QList<QRectF> TReportDocument::FindText(int page, const QString &text) const
{
    QList<QRectF> out;
    if (text.isEmpty())
        return out;
    const double mm = 1 / kMmPerDot;
    // Works in dots of the measuring device and turns the hits back into millimetres at the end.
    // The look is worked out as for painting, so shrunk and broken texts are found where they
    // stand.
    for (const TPageText &t : PageTexts(page)) {
        if (!t.Text.contains(text, Qt::CaseInsensitive))
            continue;
        const TReportItem it = ItemOf(t);
        const QRectF r(t.Rect.x() * mm, t.Rect.y() * mm, t.Rect.width() * mm, t.Rect.height() * mm);
        const TTextLook look = LookOf(it, r.width(), &MeasureDevice());
        const QFontMetricsF fm(look.Font, &MeasureDevice());
        const QRectF drawn = fm.boundingRect(r, look.Flags, t.Text);
        auto toMm = [](const QRectF &d) {
            return QRectF(d.x() * kMmPerDot, d.y() * kMmPerDot, d.width() * kMmPerDot,
                          d.height() * kMmPerDot);
        };
        // More than one and a half line heights can only mean several lines, where the position of
        // a single match cannot be had from the text before it.
        if (!(look.Flags & Qt::TextSingleLine) && drawn.height() > fm.height() * 1.5) {
            // Broken into lines: the whole text is the hit.
            out << toMm(drawn);
            continue;
        }
        // The search goes on behind each match, so hits do not overlap: "aa" is found once in
        // "aaa".
        for (qsizetype at = t.Text.indexOf(text, 0, Qt::CaseInsensitive); at >= 0;
             at = t.Text.indexOf(text, at + text.size(), Qt::CaseInsensitive)) {
            const double x = drawn.x() + fm.horizontalAdvance(t.Text.left(at));
            const double w = fm.horizontalAdvance(t.Text.mid(at, text.size()));
            out << toMm(QRectF(x, drawn.y(), w, drawn.height()));
        }
    }
    return out;
}

void TReportDocument::PaintPage(QPainter &p, int page, double mm) const
{
    QPaintDevice *device = p.device();
    p.save();
    p.setPen(Qt::black);
    // A coarse device (the screen) is painted as one of the measuring
    // resolution, scaled down: its texts then break and shrink where the
    // PDF's do, whatever the hinting of its small font sizes.
    const double fine = device->logicalDpiX() < 300 ? 300.0 / device->logicalDpiX() : 1;
    p.scale(1 / fine, 1 / fine);
    // Undoes the painter's scale for positions, so they land where the caller's mm put them.
    mm *= fine;
    auto rect = [mm](const QRectF &r) {
        return QRectF(r.x() * mm, r.y() * mm, r.width() * mm, r.height() * mm);
    };
    // Includes the texts of the page header and the footer; lines and frames follow below from the
    // bands themselves.
    for (const TPageText &t : PageTexts(page)) {
        const TReportItem it = ItemOf(t);
        const QRectF r = rect(t.Rect);
        const TTextLook look = LookOf(it, r.width(), device, fine);
        p.setFont(look.Font);
        p.drawText(r, look.Flags, it.Text);
    }
    const auto pages = Layout();
    if (page >= 0 && page < pages.size()) {
        const TReportBand header = PageHeaderBand();
        for (const TPlaced &placed : pages[page]) {
            const TReportBand &band = placed.Entry < 0 ? header : FEntries[placed.Entry].Content;
            for (const TReportItem &it : band.Items) {
                const QRectF r = rect(it.Rect.translated(kMargin, kMargin + placed.Y));
                if (it.Kind == TReportItem::ikLine)
                    p.drawLine(r.topLeft(), r.bottomRight());
                else if (it.Kind == TReportItem::ikFrame)
                    p.drawRect(r);
            }
        }
    }
    p.restore();
}

bool TReportDocument::Paint(QPagedPaintDevice &device, QString *error) const
{
    // Comes before begin, so that the first page already has the right size and orientation.
    device.setPageLayout(A4Layout(Landscape));
    QPainter p;
    if (!p.begin(&device)) {
        if (error)
            *error = QStringLiteral("The report cannot be painted on this device");
        return false;
    }
    const double mm = device.logicalDpiX() / 25.4;
    // The painter's origin is the printable area's corner; pages are
    // painted from the sheet's.
    p.translate(-kMargin * mm, -kMargin * mm);
    const int pages = PageCount();
    for (int page = 0; page < pages; ++page) {
        // The painter opens the first page itself; asking for one there as well would leave a
        // blank sheet in front.
        if (page > 0 && !device.newPage()) {
            if (error)
                *error = QStringLiteral("The report cannot start a new page");
            return false;
        }
        PaintPage(p, page, mm);
    }
    if (!p.end()) {
        if (error)
            *error = QStringLiteral("The report could not be finished");
        return false;
    }
    return true;
}

bool TReportDocument::WritePdf(const QString &fileName, QString *error) const
{
    const QFileInfo info(fileName);
    // Checked first so that a wrong folder is named as the reason instead of a general painting
    // error.
    if (!info.absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("%1: no such folder").arg(info.absolutePath());
        return false;
    }
    // The inner block destroys the writer before the size is checked below, so the file is
    // complete by then.
    bool ok = false;
    {
        QPdfWriter writer(fileName);
        writer.setResolution(300);
        writer.setTitle(Title);
        writer.setCreator(QStringLiteral("Quorvin"));
        // The writer opens the file when painting begins: a file that
        // cannot be created makes the painter refuse to start.
        QString why;
        ok = Paint(writer, &why);
        if (!ok && error)
            *error = QStringLiteral("%1: cannot be written (%2)").arg(fileName, why);
    }
    // Asks with a new QFileInfo, since the one above was made before the file was written. This
    // catches a run that painted without an error but left an empty file.
    if (ok && QFileInfo(fileName).size() == 0) {
        if (error)
            *error = QStringLiteral("%1: nothing was written").arg(fileName);
        ok = false;
    }
    return ok;
}

int TReportDocument::ShowPreview(QWidget *parent) const
{
    TReportViewer viewer(*this, parent);
    // Returns when the viewer is closed, so a document on the caller's stack outlives it.
    return viewer.exec();
}
