/*
 * Fills the icon table from pictures built into the program and links device models to them
 * through their device type. The registry receives the seed function as a part without DDL. All
 * writes of one run share a transaction, so a picture that cannot be opened leaves neither icons
 * nor links behind.
 */
#include "dmiconseed.h"

#include "dbconnection.h"
#include "dbschema.h"
#include "dbtransaction.h"

#include <QByteArray>
#include <QFile>

namespace {

struct TSeedIcon {
    const char *IconID;
    const char *IconNo;
    const char *Name;
    const char *File;
    // The device types of the models that take it.
    QStringList DevTypes;
};

// Each device type stands under one icon only, so the order of the rows does not affect which icon
// a model gets.
const TSeedIcon kIcons[] = {
    {"00000IC001", "01", "IP controller", "ipc", {"IPC-DS"}},
    {"00000IC002", "02", "Common-station controller", "cdsipc", {"IPC-CDS"}},
    {"00000IC003", "03", "Guard unit", "guard", {"GL"}},
    {"00000IC004", "04", "PC console", "pc", {"PC"}},
    {"00000IC005", "05", "Camera", "camera", {"CM-IPC"}},
    {"00000IC006", "06", "Door station", "ds", {"DS"}},
    {"00000IC007", "07", "Common door station", "cds", {"CDS"}},
    {"00000IC008", "08", "Indoor monitor", "im", {"IM"}},
    {"00000IC009", "09", "Other device", "other", {"MDS", "DCU", "ACS", "LIFT", "TPC"}},
};

}  // namespace

void SeedDMDeviceIcons(TMyADOConnection &conn)
{
    TDbTransaction trans(conn);
    for (const TSeedIcon &icon : kIcons) {
        const QString id = QLatin1String(icon.IconID);
        // An icon row already present keeps its picture and name.
        if (!conn.SQLExist(QStringLiteral("SELECT 1 FROM DM_DeviceIcon WHERE IconID = ?"), {id})) {
            QFile file(QStringLiteral(":/quorvin/deviceicons/%1.png").arg(QLatin1String(icon.File)));
            if (!file.open(QIODevice::ReadOnly))
                DatabaseError(QStringLiteral("The device picture %1 is not built in").arg(file.fileName()));
            conn.ExecSQL(
                QStringLiteral("INSERT INTO DM_DeviceIcon (IconID, IconNo, IconName, ImageData32) VALUES "
                               "(?, ?, ?, ?)"),
                {id, QLatin1String(icon.IconNo), QLatin1String(icon.Name), file.readAll()});
        }
        // Runs for existing icons too, so models added since the last run are linked: DevType
        // "CDS" gets 00000IC007.
        for (const QString &type : icon.DevTypes)
            conn.ExecSQL(
                QStringLiteral("UPDATE DM_DeviceModel SET IconID = ? WHERE IconID IS NULL AND DevType = ?"),
                {id, type});
    }
    trans.Commit();
}

void RegisterDMIconSchema(TSchemaRegistry &registry)
{
    TSchemaPart part;
    part.Name = QStringLiteral("deviceicons");
    // The seed needs DM_DeviceIcon and DM_DeviceModel to exist before it runs.
    part.DDL = [](const TDbDialect &) { return QStringList(); };
    part.Seed = SeedDMDeviceIcons;
    registry.Register(part);
}
