#pragma once
// A home of its own for one test, as a user on a fresh machine has it: HOME
// and the XDG folders (config, data, state, cache, runtime) in a temporary
// folder, the suite's per-user settings there, and a program folder
// (QUORVIN_HOME) laid out as an installation's: copies of the build's
// language files, sounds and pictures (a test that changes them changes
// its own), and no settings file. Everything it changed is put back when
// it goes.
//
//   TTestHome home;
//   home.WriteDatabaseSettings(Db());                 // what the init tool writes
//   home.WriteProgramFile("Quorvin.ini", "IP=127.0.0.241\r\n");
//   auto program = StartKeyloft();                     // the program reads them

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QTemporaryDir>

struct TTestDatabase;

class TTestHome {
public:
    TTestHome();
    ~TTestHome();
    TTestHome(const TTestHome &) = delete;
    TTestHome &operator=(const TTestHome &) = delete;

    // The home folder, and the program folder inside it; both end in '/'.
    QString Home() const { return FRoot; }
    QString ProgramDir() const { return FRoot + QStringLiteral("program/"); }
    // The database-login settings the init tool writes on a first start
    // (server, database and the suite's database login).
    void WriteDatabaseSettings(const TTestDatabase &db) const;
    // A file of the program folder ("Quorvin.ini"); false when not written.
    bool WriteProgramFile(const QString &name, const QByteArray &text) const;

private:
    QTemporaryDir FDir;
    QString FRoot;
    QList<QPair<QByteArray, QByteArray>> FSaved;  // variable, value before (null: unset)
};
