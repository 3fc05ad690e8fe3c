#include "reportpainter.h"

#include <QAbstractItemModel>
#include <QPainter>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <cmath>

namespace {
// Band heights in millimetres.
constexpr double kPageW = 210, kPageH = 297, kMargin = 10;
constexpr double kHeaderBand = 25, kFooterBand = 6, kRowH = 6;
constexpr double kTitleX = 40, kTitleW = 110, kTitleH = 9, kTitleY = 8;

QPageLayout A4Layout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(kMargin, kMargin, kMargin, kMargin), QPageLayout::Millimeter);
}
}  // namespace

QString TReportPainter::PageFooter(int page, int pageCount)
{
    return QStringLiteral("%1 of %2").arg(page).arg(pageCount);
}

void TReportPainter::FillFromModel(const QAbstractItemModel &model)
{
    Headers.clear();
    Rows.clear();
    for (int c = 0; c < model.columnCount(); ++c)
        Headers << model.headerData(c, Qt::Horizontal).toString();
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < model.columnCount(); ++c)
            row << model.data(model.index(r, c)).toString();
        Rows << row;
    }
}

int TReportPainter::RowsPerPage() const
{
    const double body = kPageH - 2 * kMargin - kHeaderBand - kFooterBand - kRowH;  // less the column headers
    return qMax(1, int(std::floor(body / kRowH)));
}

int TReportPainter::PageCount() const
{
    const int per = RowsPerPage();
    return qMax(1, int((Rows.size() + per - 1) / per));
}

void TReportPainter::Paint(QPagedPaintDevice &device) const
{
    device.setPageLayout(A4Layout());
    QPainter p(&device);
    // Millimetres from the top-left corner of the printable area.
    const double mm = device.logicalDpiX() / 25.4;
    const double width = kPageW - 2 * kMargin;
    const double height = kPageH - 2 * kMargin;
    auto r = [mm](double x, double y, double w, double h) { return QRectF(x * mm, y * mm, w * mm, h * mm); };

    const int columns = int(Headers.size());
    QList<double> weights = ColumnWeights;
    if (weights.size() != columns) {
        weights.clear();
        for (int c = 0; c < columns; ++c) {
            int len = int(Headers.at(c).size());
            for (const QStringList &row : Rows)
                len = qMax(len, int(row.value(c).size()));
            weights << qBound(4, len, 40);
        }
    }
    double total = 0;
    for (double w : weights)
        total += w;
    QList<double> colX{0};
    for (double w : weights)
        colX << colX.last() + (total > 0 ? w / total * width : 0);

    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPointSizeF(14);
    titleFont.setBold(true);
    QFont headFont(QStringLiteral("DejaVu Sans"));
    headFont.setPointSizeF(8);
    headFont.setBold(true);
    QFont cellFont(QStringLiteral("DejaVu Sans"));
    cellFont.setPointSizeF(8);

    const int pages = PageCount();
    const int per = RowsPerPage();
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device.newPage();
        p.setFont(titleFont);
        p.setPen(Qt::black);
        p.drawText(r(kTitleX, kTitleY, kTitleW, kTitleH), Qt::AlignCenter | Qt::TextSingleLine, Title);
        double y = kHeaderBand;
        p.setFont(headFont);
        for (int c = 0; c < columns; ++c)
            p.drawText(r(colX[c] + 0.8, y, colX[c + 1] - colX[c] - 1.6, kRowH),
                       Qt::AlignLeft | Qt::AlignVCenter, Headers.at(c));
        p.drawLine(QPointF(0, (y + kRowH) * mm), QPointF(width * mm, (y + kRowH) * mm));
        y += kRowH;
        p.setFont(cellFont);
        const int first = page * per;
        const int last = qMin(int(Rows.size()), first + per);
        for (int i = first; i < last; ++i, y += kRowH) {
            const QStringList &row = Rows.at(i);
            for (int c = 0; c < columns; ++c)
                p.drawText(r(colX[c] + 0.8, y, colX[c + 1] - colX[c] - 1.6, kRowH),
                           Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, row.value(c));
        }
        p.drawText(r(0, height - kFooterBand, width, kFooterBand), Qt::AlignCenter,
                   PageFooter(page + 1, pages));
    }
}

bool TReportPainter::WritePdf(const QString &fileName) const
{
    QPdfWriter writer(fileName);
    writer.setResolution(300);
    writer.setTitle(Title);
    writer.setCreator(QStringLiteral("Quorvin"));
    Paint(writer);
    return true;
}

int TReportPainter::ShowPreview(QWidget *parent) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(A4Layout());
    QPrintPreviewDialog preview(&printer, parent);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [this](QPrinter *pr) { Paint(*pr); });
    return preview.exec();
}
