#pragma once
// The call tables of IP controllers and guard units and how one of them is
// written into one device: capacity read, clear, then batches from row 1.
//
//   TDMTableDownload job(device, TDMCallTable::IP, rows);
//   QString message;
//   if (job.Begin(message))
//       while (!job.Done() && job.WriteNextBatch(message)) {}
//
// The download windows run the same job one batch per timer step; the five
// writers below run it in one go for one device ("Write To Device",
// "Download all"). Each writer returns true with an empty message, or false
// with the operator's message.

#include "deviceitem.h"
#include "dmdataparse.h"

#include <QString>
#include <QStringList>

enum class TDMCallTable { Local = 1, IP = 2, Common = 3, Button = 4 };

struct TDMCallTableKind {
    uint8_t TableID = 0;
    int RowLength = 0;
    int CapacityParam = 0;  // 0: the device keeps no capacity for it
    int BatchParam = 0;     // rows per write command, 0 meaning 3
    const QString *OverText = nullptr;
    const QString *ClearFailText = nullptr;
    const QString *WriteFailText = nullptr;
    const QString *SectionText = nullptr;  // the table as the call-table window names it
};
const TDMCallTableKind &CallTableKind(TDMCallTable table);

// What one write command carries besides its rows: address, table, level,
// row count and first row.
constexpr int DM_TableWriteHead = 7;
constexpr int DM_MaxTablePayload = 242;
// Rows per write command from the device's value: 0 means 3, and no more
// than one command carries.
int DMRowsPerWrite(qint64 deviceValue, int rowLength);

// The rows of the project's tables. A device whose IP is not an address
// gives no row (it would reach the devices as x.x.0.0); its DeviceIPName
// goes to skipped.
// IP table: the enabled top devices with an IP input, by numeric IP and address.
TTableRowList BuildIPCallRows(QStringList *skipped = nullptr);
// Common table: the default guard unit's input (address FF FF at the
// project's segment .254, whatever the PC's own address), then the devices
// with a CDS input by input.
TTableRowList BuildCommonCallRows(QStringList *skipped = nullptr);
// "<device IP name>: Invalid IP address!", one line per skipped device.
QStringList SkippedRowLines(const QStringList &skipped);
// Local table of the controller at ip: members by DS input, each main
// device before its extension monitors.
TTableRowList BuildLocalCallRows(const QString &ip);
// Button table: the controller's stored targets by button index.
TTableRowList BuildButtonCallRows(const QString &deviceID);

// One table into one device. The rows stay the caller's.
class TDMTableDownload {
public:
    TDMTableDownload(const TDeviceItem &device, TDMCallTable table, const TTableRowList &rows);

    // Reads the capacity (where the table has one) and clears the table.
    bool Begin(QString &message);
    // The device's rows per write, read now (0 meaning 3); a later batch
    // reads it again only with ReadBatchEveryWrite.
    int ReadBatchSize();
    // Writes the next batch; false with the message when the device
    // refused it, which ends the job (Done) unless GoOnAfterFailedBatch.
    bool WriteNextBatch(QString &message);
    bool Done() const { return FFailed || FNextRow >= int(FRows.size()); }
    int RowsLeft() const { return int(FRows.size()) - FNextRow; }
    int LastBatch() const { return FLastBatch; }
    // After a refused clear or write of a writer: the write-failure text
    // goes on with the device, the table and the rows it now holds of ours
    // ("2 of 5 rows written"), since the device keeps a part-written table;
    // the whole text also goes to the debug log. Other texts stay as they are.
    void NameWrittenRows(QString &message) const;
    // "<device IP name>, <table>: 2 of 5 rows written": the rows of ours the
    // device took, a refused batch's rows not counted.
    QString WrittenRowsLine() const;
    // Whether the device refused a batch (the job going on after it).
    bool BatchRefused() const { return FWrittenRows < FNextRow; }

    // The device's rows per write are read before every batch (the download
    // windows) or once (the writers).
    bool ReadBatchEveryWrite = false;
    // Whether the capacity is checked at all (the button table has none).
    bool CheckCapacity = true;
    // The download windows go on with the next batch after a refused one
    // (each refusal a line of its own); the writers stop at the first.
    bool GoOnAfterFailedBatch = false;

private:
    const TDeviceItem &FDevice;
    const TDMCallTableKind &FKind;
    const TTableRowList &FRows;
    int FNextRow = 0;
    int FWrittenRows = 0;
    int FBatch = 0;
    int FLastBatch = 0;
    bool FFailed = false;
};

bool WriteLocalCallTable(const TDeviceItem &device, QString &message);
// The IP and common writers write the rows they can and fail naming the
// rows skipped for their IP.
bool WriteIPCallTable(const TDeviceItem &device, QString &message);
bool WriteCommonCallTable(const TDeviceItem &device, QString &message);
// Without a stored target nothing is sent and the device keeps its table;
// otherwise its rows per write are read before the table is cleared.
bool WriteButtonCallTable(const TDeviceItem &device, QString &message);
// Parameters 27, 31, ... 55: the project's GL1..GL8 for a device that
// follows the default, else its stored values (255 where none is stored).
bool WriteGLCallPriority(const TDeviceItem &device, QString &message);

// The first three octets of the project's IP with their dots.
QString ProjectIPPrefix3();
