// The backup on both engines: the copy opens on its own, passes the
// engine's check and holds the same rows; it replaces the chosen file
// whole; a failure leaves the old file alone and reports the tool's text;
// the PostgreSQL password never reaches pg_dump's arguments.
#include "admintestenv.h"

#include "admin_strings.h"
#include "pgcluster.h"
#include "requiretool.h"
#include "sysbackup.h"
#include "sysuser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The tables whose row counts are compared between the live database and the restored copy. A
// table that is not listed here is not compared.
const char *const CountedTables[] = {"SYS_User",      "SYS_SystemKey", "DW_PassRule",   "DW_PassRuleDetail",
                                     "DW_PassRecord", "Wardrun_Call",  "Wardrun_Alarm", "Wardrun_Cap"};

// A file that cannot be opened gives the same empty result as an empty file, so callers must check
// the content and cannot tell the two apart.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the whole content of the file. A failed ASSERT leaves only this helper and the calling
// test runs on, so tests check the result they need themselves.
void WriteAll(const QString &path, const QByteArray &data, QFile::Permissions perms = {})
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
    f.close();
    // Without given permissions the file keeps those it was created with.
    if (perms)
        f.setPermissions(perms);
}

// Runs a program without a shell, so quotes and blanks in the arguments arrive unchanged. The exit
// code is -1 when the program does not start within 60 seconds, does not end within 120 seconds or
// crashes; no normal exit gives that number.
QString RunTool(const QString &program, const QStringList &args, int *exitCode)
{
    QProcess p;
    // Both outputs are joined, so a failed check can print the tool's error text too.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    const bool finished = p.waitForStarted(60000) && p.waitForFinished(120000);
    *exitCode = finished && p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromLocal8Bit(p.readAll());
}

}  // namespace

// Fills the database with a known amount of data: two accounts, 25 calls, 25 pass records and one
// alarm. The tests compare these numbers with what comes out of a backup. Changing the loop or the
// accounts means changing the expected counts as well.
class BackupTest : public AdminDbTest {
protected:
    void SetUp() override
    {
        AdminDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(Dir.isValid());
        AddAccount("Admin", "Admin", AdminRightStr());
        AddAccount("guard", "Guard", "0001");
        // The keys are padded to six digits, for example CALL000007. The quotes in the building's
        // name must get through the dump and the restore.
        for (int i = 0; i < 25; ++i) {
            Conn().ExecSQL("INSERT INTO Wardrun_Call (CallID, CallTime, Building) VALUES (?, ?, ?)",
                           {QStringLiteral("CALL%1").arg(i, 6, 10, QLatin1Char('0')),
                            At("2026-02-01 08:00:00.000").addSecs(i * 60),
                            QStringLiteral("Flat 'A' %1").arg(i)});
            Conn().ExecSQL("INSERT INTO DW_PassRecord (PassID, CardNo, PassTime) VALUES (?, ?, ?)",
                           {QStringLiteral("PASS%1").arg(i, 6, 10, QLatin1Char('0')),
                            QString::number(1000 + i), At("2026-02-01 08:00:00.000").addSecs(i)});
        }
        Conn().ExecSQL("INSERT INTO Wardrun_Alarm (AlarmID, AlarmTime, IsAlarm) VALUES ('AL1', ?, 1)",
                       {At("2026-02-01 09:00:00.000")});
    }
    // Takes the connection as a parameter, so the same queries run on the original and on the
    // restored copy.
    std::map<std::string, int> Counts(TMyADOConnection &conn)
    {
        std::map<std::string, int> out;
        for (const char *t : CountedTables)
            out[t] = conn.SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t), -1).toInt();
        return out;
    }
    // Each test gets its own folder, which is removed together with its files when the fixture
    // goes.
    QTemporaryDir Dir;
};

TEST_P(BackupTest, BackupReplacesTheChosenFileWithACheckedCopy)
{
    // A quote and a blank in the name: the file is written at exactly this
    // path. An older, larger file there is replaced, not appended to.
    const QString target = Dir.filePath(QStringLiteral("it's a backup.QBK"));
    // The new backup must leave none of these 200000 bytes behind; writing over the start of the
    // file would keep its tail.
    WriteAll(target, QByteArray(200000, 'x'));
    TDatabaseBackup backup(Conn());
    backup.Backup(target);

    const QByteArray data = ReadAll(target);
    ASSERT_FALSE(data.isEmpty());
    // None of the inserted rows holds a run of 64 x, so one found here could only come from the
    // old file.
    EXPECT_FALSE(data.contains(QByteArray(64, 'x')));
    // Neither the group nor others may read or write the backup, which holds the accounts and
    // their password hashes.
    EXPECT_EQ(QFileInfo(target).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions{});
    // Nothing of the temporary copy is left beside it.
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QFileInfo(target).fileName()});

    std::map<std::string, int> restored;
    if (Engine() == TDbEngine::SQLite) {
        EXPECT_TRUE(data.startsWith("SQLite format 3"));
        QUORVIN_REQUIRE_TOOL("sqlite3");
        int rc = 0;
        // A separate program reads the file first, so the check does not depend on this program's
        // own database code.
        const QString out =
            RunTool(QStringLiteral("sqlite3"), {target, QStringLiteral("PRAGMA integrity_check;")}, &rc);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(out.trimmed(), QStringLiteral("ok"));
        // The copy is a database of the suite in its own right.
        TMyADOConnection copy;
        // For SQLite the connection is given a folder and a database name, so the backup is copied
        // to Quorvin.db in a folder of its own.
        const QString folder = Dir.filePath(QStringLiteral("restore"));
        QDir().mkpath(folder);
        ASSERT_TRUE(QFile::copy(target, folder + QStringLiteral("/Quorvin.db")));
        ConnectSystemDatabase(copy, folder, QStringLiteral("Quorvin"), QStringLiteral("vorl_sa"));
        EXPECT_EQ(copy.SQLValue("PRAGMA integrity_check", QString()).toString(), QStringLiteral("ok"));
        restored = Counts(copy);
        // One self-contained file: no write-ahead log is needed to read it.
        EXPECT_EQ(data.at(18), 1);
    } else {
        EXPECT_TRUE(data.startsWith("PGDMP"));
        const QString restoreName = Db().Database + QStringLiteral("_restored");
        // An empty second database takes the restored tables, so the original stays as it was for
        // the comparison at the end.
        Conn().ExecSQL(QStringLiteral("CREATE DATABASE %1").arg(restoreName));
        QUORVIN_REQUIRE_TOOL("pg_restore");
        // Taken from the folder of the pg_dump that made the archive: an older pg_restore may be
        // unable to read the archive of a newer pg_dump.
        const QString pgRestore = QFileInfo(TDatabaseBackup::PgDumpProgram()).dir().filePath("pg_restore");
        int rc = 0;
        // With --no-owner the restored objects belong to the user who connects, so the roles of
        // the original owners are not needed.
        const QString out =
            RunTool(pgRestore,
                    {QStringLiteral("--no-owner"), QStringLiteral("--host=") + Db().Server,
                     QStringLiteral("--username=vorl_sa"), QStringLiteral("--dbname=") + restoreName, target},
                    &rc);
        // Ends the test here, since counts from a database that was only partly restored would say
        // nothing about the backup.
        ASSERT_EQ(rc, 0) << out.toStdString();
        TMyADOConnection copy;
        ConnectSystemDatabase(copy, Db().Server, restoreName, QStringLiteral("vorl_sa"));
        restored = Counts(copy);
        // The row-version trigger came back with the tables.
        copy.ExecSQL("UPDATE Wardrun_Alarm SET Viewed = 1 WHERE AlarmID = 'AL1'");
    }
    const auto original = Counts(Conn());
    EXPECT_EQ(restored, original);
    // Fixed numbers besides the comparison: two empty databases would be equal too.
    EXPECT_EQ(original.at("Wardrun_Call"), 25);
    EXPECT_EQ(original.at("SYS_User"), 2);
}

TEST_P(BackupTest, RefusesTheDatabaseFileAndAMissingFolder)
{
    TDatabaseBackup backup(Conn());
    // Three targets that cannot be written as a file: one in a missing folder, an existing folder,
    // and a name of blanks only.
    EXPECT_THROW(backup.Backup(Dir.filePath(QStringLiteral("no/such/folder/x.QBK"))), EBackupError);
    EXPECT_THROW(backup.Backup(Dir.path()), EBackupError);
    EXPECT_THROW(backup.Backup(QStringLiteral("  ")), EBackupError);
    // Only SQLite keeps the database in one file that could be chosen as the target by mistake.
    if (Engine() == TDbEngine::SQLite) {
        const QString db = Conn().ConnectInfo().SQLiteFile;
        // The text matters here and not just the type of the exception, so it is caught by hand;
        // FAIL reports the case where nothing is thrown.
        try {
            backup.Backup(db);
            FAIL() << "the database file itself was accepted";
        } catch (const EBackupError &e) {
            EXPECT_EQ(e.Message(), APP_SYS_Tip_BackupIsDatabase);
        }
        // The refusal must come before anything is written: the 25 calls can still be read through
        // the open connection.
        EXPECT_EQ(Conn().SQLValue("SELECT COUNT(*) FROM Wardrun_Call", 0).toInt(), 25);
    }
}

// The README's SQLite restore, word for word, after a program ended
// without closing the database: its -wal and -shm files are still there,
// holding rows written after the backup.
TEST_P(BackupTest, ReadmeRestoreAfterAnUncleanExitGivesTheBackup)
{
    if (Engine() != TDbEngine::SQLite)
        GTEST_SKIP() << "the SQLite restore";
    QUORVIN_REQUIRE_TOOL("sqlite3");
    // The command of the README's SQLite restore line.
    const QString readme = QString::fromUtf8(ReadAll(qEnvironmentVariable("QUORVIN_README")));
    const qsizetype at = readme.indexOf(QStringLiteral("- SQLite: close every program"));
    ASSERT_GE(at, 0) << "README has no SQLite restore";
    // The item reaches up to the next line that begins with "- ". The search starts one character
    // later so that it moves past the item's own start.
    const QString item = readme.mid(at, readme.indexOf(QStringLiteral("\n- "), at + 1) - at);
    QString command;
    // Code in the README stands between backticks, so splitting there gives the commands as
    // separate parts. The one that names both the backup and the database is the restore command.
    for (const QString &part : item.split(QLatin1Char('`')))
        if (part.contains(QStringLiteral("backup.QBK")) && part.contains(QStringLiteral("Quorvin.db")))
            command = part;
    ASSERT_FALSE(command.isEmpty()) << item.toStdString();

    // The path is read now, because the connection that knows it is closed before the restore.
    const QString dbFile = Conn().ConnectInfo().SQLiteFile;
    const QString backupFile = Dir.filePath(QStringLiteral("backup.QBK"));
    TDatabaseBackup(Conn()).Backup(backupFile);
    // The backup above still needs this connection. It must be closed before the fork, as SQLite
    // does not allow an open connection to be carried into a child process.
    FConn.reset();  // every program closed...

    // ...but one ended uncleanly after writing: it never checkpoints.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child leaves through _exit on every path without closing the database, so SQLite does
    // not clean up its log. This also skips the test program's own exit handlers. Code 2 means the
    // open failed, 3 that the SQL failed.
    if (pid == 0) {
        sqlite3 *db = nullptr;
        if (sqlite3_open(QFile::encodeName(dbFile).constData(), &db) != SQLITE_OK)
            _exit(2);
        // With the automatic checkpoint off, the new row and the deletion stay in the -wal file.
        // Both would show after the restore if that log were applied to the restored database.
        const char *sql = "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                          "INSERT INTO Wardrun_Call (CallID, Building) VALUES ('LATE1', 'after the backup'); "
                          "DELETE FROM SYS_User;";
        _exit(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Without a filled log left behind, the restore below would pass without having been put to
    // the test.
    ASSERT_TRUE(QFileInfo(dbFile + QStringLiteral("-wal")).size() > 0);
    ASSERT_TRUE(QFileInfo::exists(dbFile + QStringLiteral("-shm")));

    // The shell does not expand ~ inside quotes, so the whole path is replaced. The closing quote
    // comes directly after the name, so a suffix such as -wal in the command still joins it to one
    // path.
    command.replace(QStringLiteral("~/.local/share/quorvin/Quorvin.db"), QStringLiteral("'") + dbFile + "'");
    command.replace(QStringLiteral("backup.QBK"), backupFile);
    int rc = 0;
    // The command goes through a shell, as it does when the administrator types it.
    const QString out = RunTool(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), command}, &rc);
    ASSERT_EQ(rc, 0) << command.toStdString() << ": " << out.toStdString();

    TMyADOConnection restored;
    ConnectSystemDatabase(restored, QFileInfo(dbFile).absolutePath(), QFileInfo(dbFile).completeBaseName(),
                          QString());
    EXPECT_EQ(restored.SQLValue("PRAGMA integrity_check", QString()).toString(), QStringLiteral("ok"));
    // The state at the time of the backup: 25 calls without LATE1, and both accounts although the
    // child deleted them.
    EXPECT_EQ(restored.SQLValue("SELECT COUNT(*) FROM Wardrun_Call", -1).toInt(), 25);
    EXPECT_EQ(restored.SQLValue("SELECT COUNT(*) FROM Wardrun_Call WHERE CallID = 'LATE1'", -1).toInt(), 0);
    EXPECT_EQ(restored.SQLValue("SELECT COUNT(*) FROM SYS_User", -1).toInt(), 2);
}

// The backup in steps: its progress only rises and ends at 100, and the
// copy is the same as the one made at once.
TEST_P(BackupTest, StepsReportRisingProgress)
{
    const QString target = Dir.filePath(QStringLiteral("stepped.QBK"));
    TBackupRun run(Conn());
    run.Start(target);
    QList<int> seen;
    // Step returns false once the run has ended, whether it succeeded or not, so the result is
    // asked for after the loop.
    while (run.Step(0))
        seen << run.Percent();
    ASSERT_TRUE(run.Succeeded()) << run.Error().toStdString();
    EXPECT_EQ(run.Percent(), 100);
    EXPECT_TRUE(run.Error().isEmpty());
    for (int i = 1; i < seen.size(); ++i) {
        // A percentage of -1 means that the amount is not known yet, so a pair that starts with it
        // is left out. The values -1, 0, 40, 40 pass; 40 followed by 30 or by -1 fails.
        if (seen[i - 1] >= 0) {
            EXPECT_GE(seen[i], seen[i - 1]) << i;
        }
    }
    const QByteArray data = ReadAll(target);
    EXPECT_TRUE(data.startsWith(Engine() == TDbEngine::SQLite ? "SQLite format 3" : "PGDMP"));
    EXPECT_EQ(QDir(Dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("stepped.QBK")});
}

INSTANTIATE_TEST_SUITE_P(Engines, BackupTest, QUORVIN_DB_ENGINES, DbEngineName);

// pg_dump replaced by a script that records what it was given: the
// password is in a 0600 password file only, never in the arguments or the
// environment's PGPASSWORD, the path is one argument; a failing tool's
// text is the error and the old backup stays.
class PgDumpCallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // This fixture does not build on AdminDbTest, so it makes sure of the Qt application
        // itself.
        EnsureQtApplication();
        ASSERT_TRUE(Dir.isValid());
        Script = Dir.filePath(QStringLiteral("fake_pg_dump"));
        Record = Dir.filePath(QStringLiteral("record"));
        qputenv("QUORVIN_PG_DUMP", Script.toLocal8Bit());
        // A password already in the environment must not reach the tool either; the script records
        // what it finds there.
        qputenv("PGPASSWORD", "inherited");
    }
    // The environment belongs to the whole process, so variables left behind would reach the tests
    // that run later.
    void TearDown() override
    {
        qunsetenv("QUORVIN_PG_DUMP");
        qunsetenv("PGPASSWORD");
    }
    void WriteScript(const QByteArray &body)
    {
        // The owner's right to execute is needed, because the backup starts the script as a
        // program.
        WriteAll(Script, "#!/bin/sh\n" + body, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A connection whose open fails (nothing listens on loopback port 1):
    // the backup needs only its connect information. False when the
    // connection keeps none after a failed open.
    bool OpenUnreachable(TMyADOConnection &conn, const QString &password = {})
    {
        TDbConnectInfo info = ResolveServer(QStringLiteral("127.0.0.1:1"), QStringLiteral("Quorvin"),
                                            QStringLiteral("vorl_sa"));
        info.Password = password;
        info.ConnectTimeoutSec = 1;
        // The failed open is expected and its exception is dropped. What counts is whether the
        // connection still holds its information afterwards.
        try {
            conn.Open(info);
        } catch (const EDatabaseError &) {
        }
        return conn.ConnectInfo().Database == QStringLiteral("Quorvin");
    }
    QTemporaryDir Dir;
    QString Script, Record;
};

TEST_F(PgDumpCallTest, PasswordOnlyInAPrivatePasswordFile)
{
    // The script writes each argument on a line of its own in brackets, so a path split at its
    // blank would show. It then records the password variable and the mode and content of the
    // password file while it runs. Last, it writes a small archive to the path after --file=.
    WriteScript(
        "rec=" + QFile::encodeName(Record) +
        "\nfor a in \"$@\"; do printf 'ARG[%s]\\n' \"$a\" >> \"$rec\"; done\n"
        "printf 'PGPASSWORD[%s]\\n' \"$PGPASSWORD\" >> \"$rec\"\n"
        "stat -c 'MODE[%a]' \"$PGPASSFILE\" >> \"$rec\"\n"
        "printf 'PASS[%s]\\n' \"$(cat \"$PGPASSFILE\")\" >> \"$rec\"\n"
        "for a in \"$@\"; do case \"$a\" in --file=*) printf 'PGDMP-archive' > \"${a#--file=}\";; esac; "
        "done\n");
    TMyADOConnection conn;
    // The colon and the backslash have to be escaped in a password file. Zq9 holds no special
    // character, so it can be searched for in the arguments however the rest is written.
    if (!OpenUnreachable(conn, QStringLiteral("pa:ss\\Zq9 'x'")))
        GTEST_SKIP() << "the connection keeps no connect information after a failed open";
    const QString target = Dir.filePath(QStringLiteral("with space 'q'.QBK"));
    TDatabaseBackup(conn).Backup(target);
    const QString rec = QString::fromUtf8(ReadAll(Record));
    EXPECT_TRUE(rec.contains(QStringLiteral("ARG[--format=custom]")));
    EXPECT_TRUE(rec.contains(QStringLiteral("ARG[--host=127.0.0.1]")));
    EXPECT_TRUE(rec.contains(QStringLiteral("ARG[--port=1]")));
    EXPECT_TRUE(rec.contains(QStringLiteral("ARG[--dbname=Quorvin]")));
    EXPECT_TRUE(
        rec.contains(QStringLiteral("ARG[--file=") + Dir.path() + QStringLiteral("/with space 'q'.QBK.")));
    // Empty although SetUp put "inherited" there, so the backup cleared it for the tool.
    EXPECT_TRUE(rec.contains(QStringLiteral("PGPASSWORD[]")));
    EXPECT_TRUE(rec.contains(QStringLiteral("MODE[600]")));
    // The password pa:ss\Zq9 'x' becomes pa\:ss\\Zq9 'x': only the colon and the backslash get a
    // backslash in front. The shell's $(cat ...) cuts the line end, so the bracket follows
    // directly.
    EXPECT_TRUE(rec.contains(QStringLiteral("PASS[*:*:*:*:pa\\:ss\\\\Zq9 'x']")));
    for (const QString &line : rec.split('\n')) {
        if (line.startsWith(QStringLiteral("ARG["))) {
            EXPECT_FALSE(line.contains(QStringLiteral("Zq9"))) << line.toStdString();
        }
    }
    // The script wrote to the temporary name recorded above, so finding its text here shows that
    // the finished dump was moved to the target.
    EXPECT_EQ(ReadAll(target), QByteArray("PGDMP-archive"));
}

TEST_F(PgDumpCallTest, FailingToolKeepsTheOldBackupAndGivesItsText)
{
    WriteScript("echo 'pg_dump: error: connection to server failed: no route' >&2\nexit 1\n");
    TMyADOConnection conn;
    if (!OpenUnreachable(conn))
        GTEST_SKIP() << "the connection keeps no connect information after a failed open";
    const QString target = Dir.filePath(QStringLiteral("old.QBK"));
    WriteAll(target, "previous backup");
    try {
        TDatabaseBackup(conn).Backup(target);
        FAIL() << "a failing pg_dump was reported as success";
    } catch (const EBackupError &e) {
        // The tool's error output is given as it is, without its line end and with nothing added.
        EXPECT_EQ(e.Message(), QStringLiteral("pg_dump: error: connection to server failed: no route"));
    }
    EXPECT_EQ(ReadAll(target), QByteArray("previous backup"));
    // The pattern also finds a temporary copy, whose name is the target's with a suffix. It leaves
    // out the script, which lies in the same folder.
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("old.QBK*")}, QDir::Files), QStringList{"old.QBK"});
}

// A tool that hangs: Cancel and the time limit both stop it (the process
// is gone, not left running), report their own text, keep the old backup
// and leave no temporary copy. Its progress lines count once the total is
// known; here the catalogue cannot be read, so the amount stays unknown.
TEST_F(PgDumpCallTest, HangingToolIsStoppedByCancelAndByTheTimeLimit)
{
    const QString pidFile = Dir.filePath(QStringLiteral("pid"));
    // $$ is the shell's process number, and exec lets sleep take over that same process. Without
    // exec, stopping the shell could leave sleep running under another number.
    WriteScript("echo $$ > '" + QFile::encodeName(pidFile) +
                "'\necho 'pg_dump: reading extensions' >&2\n"
                "echo 'pg_dump: dumping contents of table \"public.sys_user\"' >&2\nexec sleep 120\n");
    TMyADOConnection conn;
    if (!OpenUnreachable(conn))
        GTEST_SKIP() << "the connection keeps no connect information after a failed open";
    const QString target = Dir.filePath(QStringLiteral("old.QBK"));
    WriteAll(target, "previous backup");
    // Signal 0 sends nothing and only asks whether the process exists. The test for a number above
    // 0 keeps a missing pid file, which reads as 0, from counting as a stopped tool. An ended
    // child that nobody has waited for still exists, so the run must collect it too.
    auto toolGone = [&] {
        const pid_t pid = pid_t(ReadAll(pidFile).trimmed().toInt());
        return pid > 0 && ::kill(pid, 0) != 0;
    };
    {
        TBackupRun run(conn);
        run.Start(target);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(run.Step(20));
        EXPECT_TRUE(run.Running());
        EXPECT_EQ(run.Percent(), -1);
        // Cancel takes effect before it returns: the run is no longer running, and the next Step
        // has nothing left to do.
        run.Cancel();
        EXPECT_FALSE(run.Running());
        EXPECT_FALSE(run.Step(0));
        EXPECT_TRUE(run.Cancelled());
        EXPECT_EQ(run.Error(), APP_SYS_Tip_BackupCancelled);
        EXPECT_TRUE(toolGone());
    }
    // Otherwise the number of the first, already stopped tool could pass the second check even if
    // no new tool had started.
    QFile::remove(pidFile);
    {
        // The second argument is the time limit, chosen small so that it runs out long before the
        // script's 120 seconds of sleep.
        TBackupRun run(conn, 1);
        run.Start(target);
        // Nothing cancels this run, so only the time limit can end the loop early.
        while (run.Step(100)) {
        }
        EXPECT_FALSE(run.Succeeded());
        EXPECT_FALSE(run.Cancelled());
        EXPECT_EQ(run.Error(), APP_SYS_Tip_BackupTimeLimit);
        EXPECT_TRUE(toolGone());
    }
    EXPECT_EQ(ReadAll(target), QByteArray("previous backup"));
    EXPECT_EQ(QDir(Dir.path()).entryList({QStringLiteral("old.QBK*")}, QDir::Files), QStringList{"old.QBK"});
}

TEST(PassFile, EscapesSeparators)
{
    // The four stars match any host, port, database and user, so the line applies to whatever
    // connection the tool makes. The password a:b\c is written as a:b\c with a backslash before
    // the colon and another before the backslash.
    EXPECT_EQ(TDatabaseBackup::PassFileLine(QStringLiteral("a:b\\c")), QByteArray("*:*:*:*:a\\:b\\\\c\n"));
}
