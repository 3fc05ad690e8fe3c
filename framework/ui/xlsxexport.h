#pragma once
// A grid's rows written to an .xlsx workbook (libxlsxwriter): one sheet,
// the column headers in bold, then the cells as the grid model gives them
// for export (GridExportRole): numbers as number cells, dates and times as
// date cells in the program's regional formats, texts as shown (value
// lists, Booleans, masks); an empty value leaves the cell empty. A model
// without that role gives its display texts. There is no writer of the old
// binary .xls format on this platform.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class QAbstractItemModel;

// How the cells look: the grid exports' bold headers, or a window's own
// sheet with thin black borders round every cell (empty ones too) and a
// background behind the headers.
struct TXlsxStyle {
    bool BoldHeaders = true;
    bool Borders = false;
    QColor HeaderBackground;  // invalid: none
};

// The given columns of the model in that order (every column when empty).
// False (with the reason in *error) when the file cannot be written.
bool ExportModelToXlsx(const QAbstractItemModel &model, const QString &fileName, QString *error = nullptr,
                       const QList<int> &columns = {});
// Rows of values under the headers, each value written by its type as above.
bool ExportRowsToXlsx(const QStringList &headers, const QList<QVariantList> &rows, const QString &fileName,
                      QString *error = nullptr, const TXlsxStyle &style = {});
