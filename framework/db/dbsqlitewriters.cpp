#include "dbconnection.h"
#include "dbconnectionparts.h"

#include "dbdataset.h"
#include "dblog.h"
#include "dbstrings.h"
#include "dbtransaction.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlIndex>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimer>

#include <libpq-fe.h>

#include <sqlite3.h>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <atomic>
#include <optional>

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
