#pragma once
// A grid's rows written to an .xlsx workbook (libxlsxwriter): one sheet,
// the column headers in bold, numbers and dates as native cell values from
// the model's Qt::UserRole (else its display text). There is no writer of
// the old binary .xls format on this platform.

#include <QString>

class QAbstractItemModel;

// False (with the reason in *error) when the file cannot be written.
bool ExportModelToXlsx(const QAbstractItemModel &model, const QString &fileName, QString *error = nullptr);
