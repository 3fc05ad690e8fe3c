#pragma once
// A tabular report on A4 portrait pages (10 mm margins): a 25 mm page
// header with the title centred, a column-header row and the data rows,
// and a 6 mm page footer "n of N". Painted with QPainter onto a PDF writer,
// a printer or the print preview; page count and breaks are the same on
// every device.

#include <QList>
#include <QString>
#include <QStringList>

class QAbstractItemModel;
class QPagedPaintDevice;
class QWidget;

class TReportPainter {
public:
    QString Title;
    QStringList Headers;
    QList<QStringList> Rows;
    // Relative column widths (defaults to the text lengths).
    QList<double> ColumnWeights;

    // Header and rows from a model's display texts.
    void FillFromModel(const QAbstractItemModel &model);
    int RowsPerPage() const;
    int PageCount() const;
    // Sets the device's A4 layout and paints every page.
    void Paint(QPagedPaintDevice &device) const;
    bool WritePdf(const QString &fileName) const;
    // The print preview (print, page setup, zoom, navigation).
    int ShowPreview(QWidget *parent) const;

    // The footer text of page n (from 1) of N.
    static QString PageFooter(int page, int pageCount);
};
