#pragma once
// A grid's rows written to an .xlsx workbook (libxlsxwriter): one sheet,
// the column headers in bold, then the cells as the grid model gives them
// for export (GridExportRole): numbers, dates and times as native cells,
// texts as shown (value lists, Booleans, masks); an empty value leaves the
// cell empty. A model without that role gives its display texts. There is
// no writer of the old binary .xls format on this platform.

#include <QString>

class QAbstractItemModel;

// False (with the reason in *error) when the file cannot be written.
bool ExportModelToXlsx(const QAbstractItemModel &model, const QString &fileName, QString *error = nullptr);
