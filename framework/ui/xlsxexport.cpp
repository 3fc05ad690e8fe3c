/*
 * Turns table data into a one-sheet workbook with libxlsxwriter. ExportModelToXlsx reads the
 * headers and cells of the chosen columns into lists and hands them to ExportRowsToXlsx, which can
 * also be called directly with ready rows and a style. That function builds the shared formats
 * first, then picks the kind of cell by each value's QVariant type. All rows sit in memory before
 * the first cell is written, and success is known only when workbook_close returns.
 */
#include "xlsxexport.h"

#include "datasetmodel.h"
#include "formatsettings.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>

#include <xlsxwriter.h>

namespace {
// Milliseconds become the fraction of the seconds: 5 s and 250 ms give 5.25. Date and time are
// taken as dt shows them, with no time zone conversion.
lxw_datetime ToLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}
}  // namespace

bool ExportRowsToXlsx(const QStringList &headers, const QList<QVariantList> &rows, const QString &fileName,
                      QString *error, const TXlsxStyle &style)
{
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *wb = workbook_new(path.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(fileName);
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    // A format of the style; null when the style asks for nothing.
    auto cellFormat = [wb, &style](const QString &numberFormat = {}) -> lxw_format * {
        // A null format is valid for the write calls and means the default look. So plain is null
        // when Borders is off, which the empty-cell branches below test.
        if (numberFormat.isEmpty() && !style.Borders)
            return nullptr;
        // The workbook owns the format and frees it in workbook_close.
        lxw_format *f = workbook_add_format(wb);
        if (!numberFormat.isEmpty())
            format_set_num_format(f, numberFormat.toUtf8().constData());
        if (style.Borders) {
            format_set_border(f, LXW_BORDER_THIN);
            format_set_border_color(f, LXW_COLOR_BLACK);
        }
        return f;
    };
    lxw_format *header = workbook_add_format(wb);
    if (style.BoldHeaders)
        format_set_bold(header);
    if (style.Borders) {
        format_set_border(header, LXW_BORDER_THIN);
        format_set_border_color(header, LXW_COLOR_BLACK);
    }
    if (style.HeaderBackground.isValid()) {
        format_set_pattern(header, LXW_PATTERN_SOLID);
        // rgb() is 0xAARRGGBB; the mask drops the alpha byte, so an opaque 0xFFDDEEFF becomes
        // 0xDDEEFF.
        format_set_bg_color(header, lxw_color_t(style.HeaderBackground.rgb() & 0xFFFFFF));
    }
    lxw_format *plain = cellFormat();
    // Date cells show as the program shows dates: its short date, its
    // date with the long time, its long time.
    const TFormatSettings &fs = FormatSettings();
    lxw_format *dateFmt = cellFormat(ExcelDateTimeFormat(fs.ShortDateFormat, fs));
    lxw_format *dateTimeFmt = cellFormat(ExcelDateTimeFormat(QStringLiteral("c"), fs));
    lxw_format *timeFmt = cellFormat(ExcelDateTimeFormat(fs.LongTimeFormat, fs));

    for (int c = 0; c < headers.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), headers.at(c).toUtf8().constData(), header);
    for (int r = 0; r < rows.size(); ++r) {
        // Sheet row 0 holds the headers, so rows.at(0) goes to row 1.
        const lxw_row_t row = lxw_row_t(r + 1);
        const QVariantList &values = rows.at(r);
        for (int c = 0; c < values.size(); ++c) {
            const QVariant &raw = values.at(c);
            const lxw_col_t col = lxw_col_t(c);
            // Tested before the type switch because a null variant can still carry a type: a null
            // Int would otherwise be written as 0.
            if (raw.isNull() || !raw.isValid() ||
                (raw.typeId() == QMetaType::QString && raw.toString().isEmpty())) {
                // A blank cell is written only to carry the borders.
                if (plain)
                    worksheet_write_blank(ws, row, col, plain);
                continue;
            }
            // Each typed case ends in continue, which moves on to the next column; only the
            // default case reaches the text code below.
            switch (raw.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Double:
            case QMetaType::Float:
                worksheet_write_number(ws, row, col, raw.toDouble(), plain);
                continue;
            case QMetaType::Bool:
                worksheet_write_boolean(ws, row, col, raw.toBool(), plain);
                continue;
            case QMetaType::QDate: {
                lxw_datetime dt = ToLxw(QDateTime(raw.toDate(), QTime(0, 0)));
                worksheet_write_datetime(ws, row, col, &dt, dateFmt);
                continue;
            }
            case QMetaType::QDateTime: {
                lxw_datetime dt = ToLxw(raw.toDateTime());
                worksheet_write_datetime(ws, row, col, &dt, dateTimeFmt);
                continue;
            }
            case QMetaType::QTime: {
                // A time of day alone: Excel's date part 0.
                const QTime t = raw.toTime();
                lxw_datetime dt{0, 0, 0, t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
                worksheet_write_datetime(ws, row, col, &dt, timeFmt);
                continue;
            }
            default:
                break;
            }
            const QString text = raw.toString();
            if (!text.isEmpty())
                worksheet_write_string(ws, row, col, text.toUtf8().constData(), plain);
            else if (plain)
                worksheet_write_blank(ws, row, col, plain);
        }
    }
    // libxlsxwriter creates the file here, so an unwritable path shows up in rc, not at
    // workbook_new. The call frees wb and its formats even when it fails, so neither may be used
    // afterwards.
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}

bool ExportModelToXlsx(const QAbstractItemModel &model, const QString &fileName, QString *error,
                       const QList<int> &columns)
{
    QList<int> cols = columns;
    if (cols.isEmpty())
        for (int c = 0; c < model.columnCount(); ++c)
            cols << c;
    // Only the dataset model is asked for GridExportRole. A plain proxy model in front of one does
    // not pass this cast and gives its display texts.
    const bool exportRole = dynamic_cast<const TDataSetTableModel *>(&model) != nullptr;
    QStringList headers;
    for (int c : cols)
        headers << model.headerData(c, Qt::Horizontal).toString();
    QList<QVariantList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QVariantList values;
        for (int c : cols) {
            const QModelIndex ix = model.index(r, c);
            values << (exportRole ? model.data(ix, GridExportRole) : model.data(ix));
        }
        rows << values;
    }
    return ExportRowsToXlsx(headers, rows, fileName, error);
}
