/*
 * Builds the rows of the project's call tables and writes them into one device. CallTableKind
 * describes each table (its id, row length, parameter numbers and texts), the Build functions turn
 * project data into row objects, and TDMTableDownload sends those rows. A job has to run in order:
 * Begin checks the capacity and clears the table, then WriteNextBatch is repeated until Done. The
 * Write functions at the end wrap that sequence for a single device and hand back the operator's
 * message. The guard-unit priority is the exception: it goes out as device parameters, not as a
 * table.
 */
#include "dmcalltablewriters.h"

#include "dbdataset.h"
#include "devicemgr_strings.h"
#include "devicemgrlog.h"
#include "dmbiz.h"
#include "dmcmdsender.h"
#include "dmservices.h"
#include "logunit.h"
#include "placeholders.h"
#include "utils.h"

#include <algorithm>

// The descriptions are function-local statics because TDMTableDownload keeps a reference to the
// one it gets, so they have to outlive every job. Their texts are pointers to the global strings,
// read only when a message is built.
const TDMCallTableKind &CallTableKind(TDMCallTable table)
{
    // The positional values follow the field order of TDMCallTableKind: table id, row length,
    // capacity parameter, batch parameter, then the over-capacity, clear, write and section texts.
    // A field inserted in the struct shifts them all.
    static const TDMCallTableKind local{DM_Table_LocalCall,
                                        TDM_LocalCallTableRow::Length,
                                        96,
                                        102,
                                        &APP_DM_Tip_LocalCallTableOverFail,
                                        &APP_DM_Tip_ClearLocalCallTableError,
                                        &APP_DM_Tip_DownloadLocalCallTableFail,
                                        &APP_DM_Label_LocalCallTable};
    static const TDMCallTableKind ip{DM_Table_IPCall,
                                     TDM_IPCallTableRow::Length,
                                     95,
                                     101,
                                     &APP_DM_Tip_IPCallTableOverFail,
                                     &APP_DM_Tip_ClearIPTableError,
                                     &APP_DM_Tip_DownloadIPCallTableFail,
                                     &APP_DM_Label_IPCallTable};
    static const TDMCallTableKind common{DM_Table_CommonCall,
                                         TDM_CommonCallTableRow::Length,
                                         94,
                                         100,
                                         &APP_DM_Tip_CDSCallTableOverFail,
                                         &APP_DM_Tip_ClearCommonCallTableError,
                                         &APP_DM_Tip_DownloadCDSCallTableFail,
                                         &APP_DM_Label_CommonCallTable};
    // The button table's clear failure reads like its write failure.
    static const TDMCallTableKind button{DM_Table_ButtonCall,
                                         TDM_ButtonCallTableRow::Length,
                                         0,
                                         103,
                                         nullptr,
                                         &App_DM_Tip_DownloadButtonCallTableFail,
                                         &App_DM_Tip_DownloadButtonCallTableFail,
                                         &APP_DM_Label_ButtonCallTable};
    switch (table) {
    case TDMCallTable::Local:
        return local;
    case TDMCallTable::IP:
        return ip;
    case TDMCallTable::Common:
        return common;
    // Button leaves the switch and is returned below it, which gives the function a return value
    // on every path.
    case TDMCallTable::Button:
        break;
    }
    return button;
}

int DMRowsPerWrite(qint64 deviceValue, int rowLength)
{
    // The payload left after the command head limits the rows: with 20-byte rows (242 - 7) / 20
    // gives 11. A device value of 0 or less then yields 3, a value of 5 yields 5 and a value of 50
    // yields 11. The max guards the division against a row length of 0.
    const int most = (DM_MaxTablePayload - DM_TableWriteHead) / std::max(rowLength, 1);
    // The minimum is taken in 64 bits, before the cast, so a huge device value cannot overflow the
    // int.
    const int rows = deviceValue <= 0 ? 3 : int(std::min<qint64>(deviceValue, most));
    // The clamp also cuts the default of 3: 100-byte rows leave room for 2, so 2 is returned.
    return std::clamp(rows, 1, most);
}

QString ProjectIPPrefix3()
{
    return QString::fromLatin1(GetIPPrefix(DMBiz().GetProjectInfo().IP));
}

// ---- rows -----------------------------------------------------------------------

namespace {

// Tests only whether the text parses as IPv4, not whether the device can be reached. A rejected
// device is logged in any case; skipped may be null when the caller does not need the names.
bool RowHasIP(const TDeviceItem &d, QStringList *skipped)
{
    if (ParseIPv4(d.FIP))
        return true;
    qCWarning(lcDeviceMgr).noquote() << d.GetDeviceIPName()
                                     << "has no IP address; its call-table row is left out";
    if (skipped)
        *skipped << d.GetDeviceIPName();
    return false;
}

}  // namespace

QStringList SkippedRowLines(const QStringList &skipped)
{
    QStringList lines;
    for (const QString &name : skipped)
        lines << name + QStringLiteral(": ") + APP_DM_tip_InvalidIP;
    return lines;
}

TTableRowList BuildIPCallRows(QStringList *skipped)
{
    TTableRowList rows;
    const TDeviceNameList top = DMBiz().LoadTopDeviceToList(false);
    for (int i = 0; i < top.Count(); ++i) {
        const TDeviceItem &d = *top.Items(i);
        // The input is tested first, so a device without an IP input is passed over silently, and
        // only one that should have had a row is reported as skipped.
        if (d.FIPInputAddr.trimmed().isEmpty() || !RowHasIP(d, skipped))
            continue;
        auto row = std::make_unique<TDM_IPCallTableRow>();
        row->FInput = d.FIPInputAddr;
        row->FIP = d.FIP;
        rows.push_back(std::move(row));
    }
    return rows;
}

TTableRowList BuildCommonCallRows(QStringList *skipped)
{
    TTableRowList rows;
    const QString defInput = DMBiz().GetProjectInfo().DefGLInput;
    // The default guard unit's row goes in before the device rows, so it becomes row 1 of the
    // table. With a blank default input it is left out and the devices start at row 1.
    if (!defInput.trimmed().isEmpty()) {
        auto row = std::make_unique<TDM_CommonCallTableRow>();
        row->FInput = defInput;
        row->FDevAddr = ByteString("\xFF\xFF", 2);
        row->FIP = ProjectIPPrefix3() + QStringLiteral(".254");
        rows.push_back(std::move(row));
    }
    const TDeviceItemList devices = DMBiz().LoadCommonCallDevice();
    for (const auto &d : devices) {
        if (!RowHasIP(*d, skipped))
            continue;
        auto row = std::make_unique<TDM_CommonCallTableRow>();
        row->FInput = d->FCDSInputAddr;
        row->FIP = d->FIP;
        row->FDevAddr = d->GetUnifyAddr2();
        rows.push_back(std::move(row));
    }
    return rows;
}

TTableRowList BuildLocalCallRows(const QString &ip)
{
    TTableRowList rows;
    auto data = DMBiz().LoadLocalCallTable(ip);
    for (data->First(); !data->Eof(); data->Next()) {
        auto row = std::make_unique<TDM_LocalCallTableRow>();
        row->FInput = data->FieldByName(QStringLiteral("DSInput"))->AsString();
        // Text that is not valid hexadecimal becomes an empty address; the row is still added.
        row->FDevAddr = HexToBytes(data->FieldByName(QStringLiteral("UnifyAddr"))->AsString().toLatin1())
                            .value_or(ByteString());
        row->FIsExtIM = data->FieldByName(QStringLiteral("IsExtendIM"))->AsInteger() != 0;
        row->FExtIMNum = int(data->FieldByName(QStringLiteral("EIMCount"))->AsInteger());
        rows.push_back(std::move(row));
    }
    return rows;
}

TTableRowList BuildButtonCallRows(const QString &deviceID)
{
    TTableRowList rows;
    auto data = DMBiz().LoadButtonCallTable(deviceID);
    for (data->First(); !data->Eof(); data->Next()) {
        auto row = std::make_unique<TDM_ButtonCallTableRow>();
        row->FBtnIndex = int(data->FieldByName(QStringLiteral("BtnIndex"))->AsInteger());
        row->FDevAddr = HexToBytes(data->FieldByName(QStringLiteral("DevAddr"))->AsString().toLatin1())
                            .value_or(ByteString());
        row->FIP = data->FieldByName(QStringLiteral("IP"))->AsString();
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- one table into one device --------------------------------------------------

TDMTableDownload::TDMTableDownload(const TDeviceItem &device, TDMCallTable table, const TTableRowList &rows)
    : FDevice(device), FKind(CallTableKind(table)), FRows(rows)
{
    // Follows from the table's description: Begin formats OverText when the check fails, and the
    // button table has none, so the check must stay off for it.
    CheckCapacity = FKind.CapacityParam > 0;
}

bool TDMTableDownload::Begin(QString &message)
{
    message.clear();
    TDMCmdSender &sender = DMSender();
    const ByteString addr = FDevice.GetUnifyAddr2();
    if (CheckCapacity) {
        // An unanswered read counts as a capacity of 0, and the message says so.
        const qint64 capacity = BytesToInt(
            sender.SimpleReadOneDevParam(FDevice.FIP, addr, FKind.CapacityParam, 2, DM_TimeOut_Param));
        // This comes before the clear, so a refused job leaves the device's table as it was. A
        // capacity of 0 refuses even an empty row list.
        if (qint64(FRows.size()) >= capacity) {
            message = QString(*FKind.OverText).replace(QLatin1String("%d"), QString::number(capacity));
            FFailed = true;
            return false;
        }
    }
    // The clear runs for an empty row list too. The job is then Done at once, and the device ends
    // up with an empty table.
    if (!sender.ClearTable(FDevice.FIP, addr, FKind.TableID)) {
        message = *FKind.ClearFailText;
        FFailed = true;
        return false;
    }
    return true;
}

int TDMTableDownload::ReadBatchSize()
{
    // FBatch 0 means not read yet. DMRowsPerWrite returns at least 1, so a value once read is
    // never mistaken for that.
    if (FBatch == 0 || ReadBatchEveryWrite)
        FBatch = DMRowsPerWrite(
            DMSender().GetOneIntDevParam(FDevice.FIP, FDevice.GetUnifyAddr2(), FKind.BatchParam, 1),
            FKind.RowLength);
    return FBatch;
}

// Sends the next slice of FRows and moves FNextRow past it. Five rows at two per write go out as
// rows 1-2, 3-4 and 5, the last batch being cut to RowsLeft. Calling it on a finished job sends
// nothing and just reports whether the job failed.
bool TDMTableDownload::WriteNextBatch(QString &message)
{
    message.clear();
    FLastBatch = 0;
    if (Done())
        return !FFailed;
    const int size = std::min(ReadBatchSize(), RowsLeft());
    std::vector<const TBaseTableRow *> batch;
    for (int i = 0; i < size; ++i)
        batch.push_back(FRows[size_t(FNextRow + i)].get());
    // FNextRow counts from 0 while the device numbers its rows from 1, hence the + 1.
    const bool written =
        DMSender().WriteTable(FDevice.FIP, FDevice.GetUnifyAddr2(), FKind.TableID, FNextRow + 1, batch);
    if (!written) {
        qCWarning(lcDeviceMgr) << "call table" << FKind.TableID << "batch from row" << FNextRow + 1
                               << "refused by" << FDevice.FIP;
        message = *FKind.WriteFailText;
        // In the stopping case FNextRow stays at the refused batch and FLastBatch stays 0. In the
        // go-on case the position still advances below but FWrittenRows does not, and BatchRefused
        // detects a refusal from that gap.
        FFailed = !GoOnAfterFailedBatch;
        if (FFailed)
            return false;
    }
    FNextRow += size;
    if (written)
        FWrittenRows += size;
    FLastBatch = size;
    return written;
}

QString TDMTableDownload::WrittenRowsLine() const
{
    return FillPlaceholders(APP_DM_Tip_TableRowsWritten, {FDevice.GetDeviceIPName(), *FKind.SectionText},
                            {FWrittenRows, qint64(FRows.size())});
}

void TDMTableDownload::NameWrittenRows(QString &message) const
{
    // The failure is recognised by its text. The button table uses one text for clear and write
    // failures, so there a refused clear also gets the line, with 0 rows written.
    if (message != *FKind.WriteFailText)
        return;
    const QString rows = WrittenRowsLine();
    // Logged before the message is extended, with a space as separator so that the line break
    // added for the operator stays out of the log text.
    WriteLog(message + QLatin1Char(' ') + rows);
    message += QLatin1Char('\n') + rows;
}

// ---- writers --------------------------------------------------------------------

namespace {

bool RunJob(TDMTableDownload &job, QString &message)
{
    bool ok = job.Begin(message);
    while (ok && !job.Done())
        ok = job.WriteNextBatch(message);
    // Called for every failure, since NameWrittenRows itself leaves over-capacity and other clear
    // texts unchanged.
    if (!ok)
        job.NameWrittenRows(message);
    return ok;
}

bool WriteAll(const TDeviceItem &device, TDMCallTable table, const TTableRowList &rows, QString &message)
{
    // The job only refers to device and rows. Both are the caller's arguments and last until this
    // call returns, even where the rows are a temporary.
    TDMTableDownload job(device, table, rows);
    return RunJob(job, message);
}

}  // namespace

bool WriteLocalCallTable(const TDeviceItem &device, QString &message)
{
    return WriteAll(device, TDMCallTable::Local, BuildLocalCallRows(device.FIP), message);
}

namespace {

bool WriteWithSkipped(const TDeviceItem &device, TDMCallTable table, const TTableRowList &rows,
                      const QStringList &skipped, QString &message)
{
    // A device failure takes precedence, and its message then does not mention the skipped rows.
    // If the write succeeds but rows were skipped, the result is still false although the device
    // holds the remaining rows.
    if (!WriteAll(device, table, rows, message))
        return false;
    if (skipped.isEmpty())
        return true;
    message = SkippedRowLines(skipped).join(QLatin1Char('\n'));
    return false;
}

}  // namespace

bool WriteIPCallTable(const TDeviceItem &device, QString &message)
{
    QStringList skipped;
    const TTableRowList rows = BuildIPCallRows(&skipped);
    return WriteWithSkipped(device, TDMCallTable::IP, rows, skipped, message);
}

bool WriteCommonCallTable(const TDeviceItem &device, QString &message)
{
    QStringList skipped;
    const TTableRowList rows = BuildCommonCallRows(&skipped);
    return WriteWithSkipped(device, TDMCallTable::Common, rows, skipped, message);
}

bool WriteButtonCallTable(const TDeviceItem &device, QString &message)
{
    message.clear();
    const TTableRowList rows = BuildButtonCallRows(device.FDeviceID);
    if (rows.empty())
        return true;
    TDMTableDownload job(device, TDMCallTable::Button, rows);
    // Fills FBatch ahead of Begin; as ReadBatchEveryWrite is off, the later batches use this value
    // without asking the device again.
    job.ReadBatchSize();
    return RunJob(job, message);
}

bool WriteGLCallPriority(const TDeviceItem &device, QString &message)
{
    message.clear();
    const TProjectInfo project = DMBiz().GetProjectInfo();
    std::vector<const TDeviceParamItem *> params;
    QList<QVariant> values;
    for (int i = 0; i < 8; ++i) {
        // Steps of 4 from 27: i = 0 gives 27, i = 1 gives 31 and i = 7 gives 55. A missing
        // parameter returns before anything is sent, so the device never gets part of the order.
        const int index = 27 + 4 * i;
        const TDeviceParamItem *p = DMParams().FindParamItemByIndex(device.FParamTableID, index);
        if (!p) {
            // A model whose table lacks the order cannot hold it.
            message = APP_DM_Tip_DownloadDefGLTransFail;
            return false;
        }
        // params and values are filled in step, one value for each parameter at the same position.
        params.push_back(p);
        values << (device.FUsedDefGLTrans
                       ? QVariant(project.GL[size_t(i)])
                       : DMBiz().GetDeviceParamValueByIndex(device.FDeviceID, index, QVariant(255)));
    }
    QList<bool> results;
    const bool answered =
        DMSender().WriteMultiDeviceParam(device.FIP, device.GetUnifyAddr2(), params, values, results);
    // The size comparison is needed because all_of is true for an empty list; without it, an
    // answer with too few results would pass as success.
    const bool all = answered && results.size() == int(params.size()) &&
                     std::all_of(results.begin(), results.end(), [](bool ok) { return ok; });
    if (!all) {
        message = APP_DM_Tip_DownloadDefGLTransFail;
        return false;
    }
    return true;
}
