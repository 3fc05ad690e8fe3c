#include "reportpainter.h"

#include "datasetmodel.h"
#include "guardedslot.h"

#include <QAbstractItemModel>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace {
// Millimetres.
constexpr double kPageW = 210, kPageH = 297, kMargin = 10;
constexpr double kHeaderBand = 25, kFooterBand = 6, kRowH = 6, kPad = 0.8;
constexpr double kTitleX = 40, kTitleW = 110, kTitleH = 9, kTitleY = 8;

QPageLayout A4Layout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}

QFont ReportFont(TReportFont kind)
{
    QFont f(QStringLiteral("DejaVu Sans"));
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

TReportBand RecordBlock(const QList<TReportField> &fields, const QList<TReportGroup> &groups,
                        const TRecordBlockLayout &layout)
{
    const double width = TReportDocument::PageWidth();
    const double lh = layout.LineHeight;
    TReportBand band(0);
    double y = 1;
    const int cols = qMax(1, layout.Columns);
    const double colW = width / cols;
    for (int i = 0; i < fields.size(); ++i) {
        const double x = (i % cols) * colW;
        const double top = y + (i / cols) * lh;
        band.AddText(x + kPad, top, layout.LabelWidth - kPad, lh, fields[i].Label, TReportFont::Bold);
        band.AddText(x + layout.LabelWidth, top, colW - layout.LabelWidth - kPad, lh, fields[i].Value);
    }
    y += ((fields.size() + cols - 1) / cols) * lh;

    const int gcols = qMax(1, layout.GroupColumns);
    const double groupW = width / gcols;
    for (int first = 0; first < groups.size(); first += gcols) {
        const double top = y + 1.5;
        double tallest = 0;
        for (int g = first; g < qMin(int(groups.size()), first + gcols); ++g) {
            const TReportGroup &group = groups[g];
            const double x = (g - first) * groupW;
            band.AddText(x + kPad, top, groupW - 2 * kPad, lh, group.Heading, TReportFont::Heading);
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
    band.Height = y + 1.5;
    return band;
}

QList<double> ColumnWidths(const QList<double> &weights)
{
    double total = 0;
    for (double w : weights)
        total += w;
    QList<double> out;
    for (double w : weights)
        out << (total > 0 ? w / total * TReportDocument::PageWidth() : 0);
    return out;
}

namespace {
TReportBand RowBand(const QStringList &cells, const QList<double> &widths, TReportFont font, bool line)
{
    TReportBand band(kRowH);
    double x = 0;
    for (int c = 0; c < widths.size(); ++c) {
        band.AddText(x + kPad, 0, widths[c] - 2 * kPad, kRowH, cells.value(c), font);
        x += widths[c];
    }
    if (line)
        band.AddLine(0, kRowH, x, kRowH);
    return band;
}
}  // namespace

TReportBand TableHeader(const QStringList &headers, const QList<double> &widths)
{
    return RowBand(headers, widths, TReportFont::Bold, true);
}

TReportBand TableRow(const QStringList &cells, const QList<double> &widths)
{
    return RowBand(cells, widths, TReportFont::Normal, false);
}

void AddTable(TReportDocument &doc, const QStringList &headers, const QList<QStringList> &rows,
              QList<double> weights)
{
    if (weights.size() != headers.size()) {
        // The widest text of each column as printed, in millimetres (the
        // bold header included), with its padding; one long text takes at
        // most 60 mm.
        QImage ref(1, 1, QImage::Format_Mono);
        ref.setDotsPerMeterX(int(300 / 0.0254));
        ref.setDotsPerMeterY(int(300 / 0.0254));
        const QFontMetricsF head(ReportFont(TReportFont::Bold), &ref);
        const QFontMetricsF cell(ReportFont(TReportFont::Normal), &ref);
        const double mmPerDot = 25.4 / 300;
        weights.clear();
        for (int c = 0; c < headers.size(); ++c) {
            double w = head.horizontalAdvance(headers.at(c));
            for (const QStringList &row : rows)
                w = qMax(w, cell.horizontalAdvance(row.value(c)));
            weights << qBound(6.0, w * mmPerDot + 3 * kPad, 60.0);
        }
    }
    const QList<double> widths = ColumnWidths(weights);
    doc.SetColumnHeader(TableHeader(headers, widths));
    for (const QStringList &row : rows)
        doc.Add(TableRow(row, widths));
    doc.ClearColumnHeader();
}

void AddModelTable(TReportDocument &doc, const QAbstractItemModel &model, const QList<double> &weights)
{
    QStringList headers;
    for (int c = 0; c < model.columnCount(); ++c)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QList<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c) {
            const QModelIndex ix = model.index(r, c);
            const QVariant print = model.data(ix, GridPrintRole);
            row << (print.isValid() ? print.toString() : model.data(ix).toString());
        }
        rows << row;
    }
    AddTable(doc, headers, rows, weights);
}

// ---- the document ------------------------------------------------------------------

double TReportDocument::PageWidth()
{
    return kPageW - 2 * kMargin;
}

double TReportDocument::PageHeight()
{
    return kPageH - 2 * kMargin;
}

void TReportDocument::SetPageHeader(const TReportBand &band)
{
    FHeader = band;
    FOwnHeader = true;
}

void TReportDocument::Add(const TReportBand &band)
{
    FEntries << TEntry{TEntry::Band, band};
}

void TReportDocument::PageBreak()
{
    FEntries << TEntry{TEntry::Break, TReportBand(0)};
}

void TReportDocument::SetColumnHeader(const TReportBand &band)
{
    FEntries << TEntry{TEntry::Header, band};
}

void TReportDocument::ClearColumnHeader()
{
    FEntries << TEntry{TEntry::NoHeader, TReportBand(0)};
}

TReportBand TReportDocument::PageHeaderBand() const
{
    if (FOwnHeader)
        return FHeader;
    TReportBand band(kHeaderBand);
    band.AddText(kTitleX, kTitleY, kTitleW, kTitleH, Title, TReportFont::Title, Qt::AlignCenter);
    return band;
}

QString TReportDocument::PageFooter(int page, int pageCount) const
{
    return FooterFormat.arg(page).arg(pageCount);
}

QList<QList<TReportDocument::TPlaced>> TReportDocument::Layout() const
{
    const double headerH = PageHeaderBand().Height;
    const double bottom = PageHeight() - kFooterBand;
    QList<QList<TPlaced>> pages;
    double y = 0;
    int columnHeader = -1;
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
    newPage();
    for (int i = 0; i < FEntries.size(); ++i) {
        const TEntry &e = FEntries[i];
        switch (e.Kind) {
        case TEntry::Break:
            if (content)
                newPage();
            break;
        case TEntry::NoHeader:
            columnHeader = -1;
            break;
        case TEntry::Header:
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

bool TReportDocument::Paint(QPagedPaintDevice &device, QString *error) const
{
    device.setPageLayout(A4Layout());
    QPainter p;
    if (!p.begin(&device)) {
        if (error)
            *error = QStringLiteral("The report cannot be painted on this device");
        return false;
    }
    const double mm = device.logicalDpiX() / 25.4;
    auto rect = [mm](const QRectF &r, double dy) {
        return QRectF(r.x() * mm, (r.y() + dy) * mm, r.width() * mm, r.height() * mm);
    };
    const TReportBand header = PageHeaderBand();
    auto paintBand = [&](const TReportBand &band, double y) {
        for (const TReportItem &it : band.Items) {
            const QRectF r = rect(it.Rect, y);
            switch (it.Kind) {
            case TReportItem::ikText: {
                const QFont font = ReportFont(it.Font);
                p.setFont(font);
                const QString text =
                    QFontMetricsF(font, &device).elidedText(it.Text, Qt::ElideRight, r.width());
                p.drawText(r, it.Align | Qt::TextSingleLine, text);
                break;
            }
            case TReportItem::ikLine:
                p.drawLine(r.topLeft(), r.bottomRight());
                break;
            case TReportItem::ikFrame:
                p.drawRect(r);
                break;
            }
        }
    };
    const auto pages = Layout();
    p.setPen(Qt::black);
    for (int page = 0; page < pages.size(); ++page) {
        if (page > 0 && !device.newPage()) {
            if (error)
                *error = QStringLiteral("The report cannot start a new page");
            return false;
        }
        for (const TPlaced &placed : pages[page])
            paintBand(placed.Entry < 0 ? header : FEntries[placed.Entry].Content, placed.Y);
        p.setFont(ReportFont(TReportFont::Normal));
        p.drawText(rect(QRectF(0, PageHeight() - kFooterBand, PageWidth(), kFooterBand), 0), Qt::AlignCenter,
                   PageFooter(page + 1, int(pages.size())));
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
    if (!info.absoluteDir().exists()) {
        if (error)
            *error = QStringLiteral("%1: no such folder").arg(info.absolutePath());
        return false;
    }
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
    if (ok && QFileInfo(fileName).size() == 0) {
        if (error)
            *error = QStringLiteral("%1: nothing was written").arg(fileName);
        ok = false;
    }
    return ok;
}

int TReportDocument::ShowPreview(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(A4Layout());
    QPrintPreviewDialog preview(&printer, parent);
    Connect(&preview, &QPrintPreviewDialog::paintRequested, &preview, [this](QPrinter *pr) { Paint(*pr); });
    return preview.exec();
}
