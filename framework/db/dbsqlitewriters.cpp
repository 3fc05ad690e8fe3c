/*
 * Gives the raw sqlite3 handle behind a Qt connection, or null when the connection is invalid or
 * its driver's handle is of another type.
 */
#include "dbconnectionparts.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

// ---- Writers of one SQLite file --------------------------------------------
// (their turn-taking: dbconnectionparts.h)

sqlite3 *SQLiteHandle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.driver())
        return nullptr;
    const QVariant h = db.driver()->handle();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(h.data());
}
