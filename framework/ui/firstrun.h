#pragma once
// The first start on a machine: when no database-login settings exist yet,
// the init tool beside the program creates the embedded SQLite database in
// the per-user data folder (with the Admin account, its generated password
// printed once on the terminal) and writes the settings; the login dialog
// then offers that server and database.

#include <QString>

struct TFirstRunResult {
    bool Created = false;  // the init tool ran now
    QString Server;        // what the login dialog's boxes should hold
    QString Database;
    QString Error;  // the tool's failure, when it failed
};

// The init tool next to the running program (quorvin-dbinit).
QString InitToolProgram();
TFirstRunResult EnsureFirstRunDatabase(const QString &initTool = InitToolProgram());

// A program's first start, before its application module (which reads the
// database-login settings the first run writes): makes the database when
// none is set up yet, telling a failure on the terminal under `program`'s
// name; after a creation the login dialog offers the new server, database
// and the Admin account.
TFirstRunResult PrepareFirstStart(const char *program, const QString &initTool = InitToolProgram());
