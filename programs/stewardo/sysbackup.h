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
// Both run in steps (TBackupRun) with a progress figure, a time limit and
// a cancel, so the window never freezes while a large database is copied.
// Only a finished, checked copy is renamed over the chosen file, so the
// file is replaced whole, never appended to, and an old backup survives a
// failed one. The file is readable by its owner only: it holds the
// password hashes of the accounts.

#include "dbconnection.h"

#include <QString>
#include <QStringList>

#include <memory>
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

class QProcess;
class QTemporaryDir;
class QTemporaryFile;

// One backup made in steps, so that the window that runs it stays
// responsive: Start checks the target and begins (the SQLite copy or
// pg_dump); each Step does a slice of the work, for about waitMs at most,
// and answers whether the backup is still running; Cancel stops it, and so
// does the time limit. Afterwards Succeeded() or Error() tells the outcome.
// The temporary copy and the password file go whatever the outcome.
class TBackupRun {
public:
    static constexpr int DefaultTimeLimitSec = 3600;
    explicit TBackupRun(TMyADOConnection &conn, int timeLimitSec = DefaultTimeLimitSec);
    ~TBackupRun();
    TBackupRun(const TBackupRun &) = delete;
    TBackupRun &operator=(const TBackupRun &) = delete;

    // Throws EBackupError for a refused target (empty, a folder, the
    // database itself, no such folder) or a tool that cannot start.
    void Start(const QString &fileName);
    bool Step(int waitMs = 0);
    void Cancel();

    bool Running() const { return FState == TState::Running; }
    bool Succeeded() const { return FState == TState::Done; }
    bool Cancelled() const { return FCancelled; }
    // The failure (the engine's or the tool's own text), empty otherwise.
    const QString &Error() const { return FError; }
    // 0 to 100, or -1 while the amount of work is not known.
    int Percent() const;

private:
    enum class TState { Idle, Running, Done, Failed };
    struct TSqlite;
    void StartSQLite();
    void StartPostgreSQL();
    bool StepSQLite(int waitMs);
    bool StepPostgreSQL(int waitMs);
    void ReadToolOutput(bool all);
    void FinishCopy();
    void Fail(const QString &error);
    void StopTool();

    TMyADOConnection &FConn;
    int FTimeLimitSec;
    TState FState = TState::Idle;
    bool FCancelled = false;
    QString FError;
    QString FTarget, FTmpName;
    std::unique_ptr<QTemporaryFile> FTmp;
    qint64 FStartedMs = 0;
    // SQLite
    std::unique_ptr<TSqlite> FSqlite;
    int FPages = 0, FPagesLeft = 0;
    qint64 FBusySinceMs = 0;
    // PostgreSQL
    std::unique_ptr<QTemporaryDir> FSecretDir;
    std::unique_ptr<QProcess> FProc;
    QString FProgram;
    QStringList FToolErrors;
    QByteArray FToolOutput;
    int FTables = -1, FTablesDone = 0;
};

class TDatabaseBackup {
public:
    explicit TDatabaseBackup(TMyADOConnection &conn) : FConn(conn) {}

    // Writes the whole connected database to fileName (made absolute
    // against the working folder), waiting until it is done: for callers
    // without a window. Throws EBackupError with the engine's or the
    // tool's own error text.
    void Backup(const QString &fileName, int timeLimitSec = TBackupRun::DefaultTimeLimitSec);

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
};
