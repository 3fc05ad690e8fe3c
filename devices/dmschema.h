#pragma once
// The schema part of the device model: the DM_ tables for both engines,
// View_DM_Device (made by utl_refreshviews, with its columns listed), the
// seed catalogue of device models and parameter tables (the data file
// dmcatalogue.txt, built into the library), and the reservation of the
// catalogue's fixed keys in the record-key space.

#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

class TDbDialect;
class TMyADOConnection;
class TSchemaRegistry;
struct TUniqueRule;

// Tables, indexes and row-version triggers in creation order; idempotent.
QStringList DMSchemaStatements(const TDbDialect &dialect);

// Drops and re-creates View_DM_Device from the columns DM_Device has now
// (both engines: the view lists its columns, so a column added later needs
// a new view). In a transaction of its own.
void utl_refreshviews(TMyADOConnection &conn);

// The fixed keys of the catalogue and the schema patch carry master numbers
// up to this one ("00100"); the key generator is moved past it so that no
// login is ever handed one of them.
inline constexpr qint64 kLastReservedMasterKey = 1296;
void ReserveFixedKeys(TMyADOConnection &conn);

// One table of the catalogue: the first column is the key; a NULL value
// is a null QString.
struct TSeedTable {
    QString Table;
    QStringList Columns;
    QList<QStringList> Rows;
};
// The parsed catalogue; a malformed file stops with std::runtime_error.
const QList<TSeedTable> &DMSeedCatalogue();
// Inserts the catalogue rows of the table whose keys are in keys (all rows
// when keys is empty) and are not in the database yet, one statement each,
// in the catalogue's order. Returns how many it inserted. Joins the
// caller's transaction.
int InsertSeedRows(TMyADOConnection &conn, const QString &table, const QStringList &keys = {});

// The seed of the init tool: views, key reservation, every missing
// catalogue row. Running it again changes nothing.
void SeedDMCatalogue(TMyADOConnection &conn);
// The values the device editors keep unique, each held by a unique index
// (partial: the rows the rule covers): a top device's IP; a monitor's
// address among its parent's monitors; an other device's address among
// those of its type, its number and name among its parent's other devices.
const std::vector<TUniqueRule> &DMUniqueRules();
// Makes them known to this program, once (every device-model business
// object does it when it is made).
void RegisterDMUniqueRules();
// Registers the part "devices" (its seed makes those indexes).
void RegisterDMSchema(TSchemaRegistry &registry);
