#pragma once
// The database backup of the administration program. Neither engine has a
// backup statement that writes a file, so the backup is made here, on the
// computer that runs the program:
//   SQLite      the online backup API copies the open database into a
//               temporary file beside the target, which must then pass an
//               integrity check;
//   PostgreSQL  pg_dump --format=custom writes the temporary file (started
//               with an argument list, the password only in a temporary
//               0600 password file).
// Only a finished, checked copy is renamed over the chosen file, so the
// file is replaced whole, never appended to, and an old backup survives a
// failed one. The file is readable by its owner only: it holds the
// password hashes of the accounts.

#include "dbconnection.h"

#include <QString>

#include <stdexcept>

class EBackupError : public std::runtime_error {
public:
    explicit EBackupError(const QString &message)
        : std::runtime_error(message.toStdString()), FMessage(message)
    {}
    const QString &Message() const { return FMessage; }

private:
    QString FMessage;
};

class TDatabaseBackup {
public:
    explicit TDatabaseBackup(TMyADOConnection &conn) : FConn(conn) {}

    // Writes the whole connected database to fileName (made absolute
    // against the working folder). Throws EBackupError with the engine's or
    // the tool's own error text.
    void Backup(const QString &fileName);

    // How a backup of this connection is restored, for the dialog.
    QString RestoreHint() const;

    // The pg_dump that is used: QUORVIN_PG_DUMP, else the one on PATH, else
    // the newest of /usr/lib/postgresql/*/bin.
    static QString PgDumpProgram();
    // A line of a libpq password file matching any server, with ':' and
    // '\' escaped.
    static QByteArray PassFileLine(const QString &password);

private:
    TMyADOConnection &FConn;
    void BackupSQLite(const QString &tmpName);
    void BackupPostgreSQL(const QString &tmpName);
};
