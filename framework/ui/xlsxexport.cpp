#include "xlsxexport.h"

#include "datasetmodel.h"

#include <QAbstractItemModel>
#include <QDateTime>
#include <QFile>

#include <xlsxwriter.h>

namespace {
lxw_datetime ToLxw(const QDateTime &dt)
{
    const QDate d = dt.date();
    const QTime t = dt.time();
    return lxw_datetime{d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}
}  // namespace

bool ExportModelToXlsx(const QAbstractItemModel &model, const QString &fileName, QString *error)
{
    const QByteArray path = QFile::encodeName(fileName);
    lxw_workbook *wb = workbook_new(path.constData());
    if (!wb) {
        if (error)
            *error = QStringLiteral("cannot create %1").arg(fileName);
        return false;
    }
    lxw_worksheet *ws = workbook_add_worksheet(wb, nullptr);
    lxw_format *bold = workbook_add_format(wb);
    format_set_bold(bold);
    lxw_format *dateFmt = workbook_add_format(wb);
    format_set_num_format(dateFmt, "yyyy-mm-dd");
    lxw_format *dateTimeFmt = workbook_add_format(wb);
    format_set_num_format(dateTimeFmt, "yyyy-mm-dd hh:mm:ss");
    lxw_format *timeFmt = workbook_add_format(wb);
    format_set_num_format(timeFmt, "hh:mm:ss");
    const bool exportRole = dynamic_cast<const TDataSetTableModel *>(&model) != nullptr;

    const int cols = model.columnCount();
    for (int c = 0; c < cols; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c),
                               model.headerData(c, Qt::Horizontal).toString().toUtf8().constData(), bold);
    for (int r = 0; r < model.rowCount(); ++r) {
        const lxw_row_t row = lxw_row_t(r + 1);
        for (int c = 0; c < cols; ++c) {
            const QModelIndex ix = model.index(r, c);
            const QVariant raw = exportRole ? model.data(ix, GridExportRole) : model.data(ix);
            const lxw_col_t col = lxw_col_t(c);
            if (raw.isNull() || !raw.isValid())
                continue;
            switch (raw.typeId()) {
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
            case QMetaType::Double:
            case QMetaType::Float:
                worksheet_write_number(ws, row, col, raw.toDouble(), nullptr);
                continue;
            case QMetaType::Bool:
                worksheet_write_boolean(ws, row, col, raw.toBool(), nullptr);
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
                worksheet_write_string(ws, row, col, text.toUtf8().constData(), nullptr);
        }
    }
    const lxw_error rc = workbook_close(wb);
    if (rc != LXW_NO_ERROR) {
        if (error)
            *error = QString::fromUtf8(lxw_strerror(rc));
        return false;
    }
    return true;
}
