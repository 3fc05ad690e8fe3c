// Accounts store, master numbers and the init tool, on both engines.
#include "dbdataset.h"
#include "dbsettings.h"
#include "dbtestenv.h"
#include "logcapture.h"
#include "pgcluster.h"
#include "sysuser.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <set>
#include <thread>

namespace {
// Gives each test the framework's tables plus a small Wardrun_Cap for the date-range deletions.
// Wardrun_Alarm is not registered here, and DateRangeDeletesIncludeBothEndsAsGiven relies on that
// for its failing delete.
class AccountsTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        registry.Register({QStringLiteral("test"),
                           [](const TDbDialect &d) {
                               // The timestamp type comes from the dialect, so one definition
                               // serves both engines.
                               return TableWithAudit(d, QStringLiteral("Wardrun_Cap"),
                                                     QStringLiteral("CapID varchar(10) NOT NULL PRIMARY KEY, "
                                                                    "CapTime %1, FileType varchar(10)")
                                                         .arg(d.TimestampType()));
                           },
                           nullptr});
    }
};
}  // namespace

TEST_P(AccountsTest, SaveLookUpAndUniqueness)
{
    TSYS_UserBizObject users(Conn());
    EXPECT_TRUE(users.LoadUserList().isEmpty());
    TUser u;
    u.UserID = "0000100001";
    // The apostrophe would end a quoted literal early, so this number can only be saved and found
    // when it is bound as a value.
    u.UserNo = QStringLiteral("O'Brien");
    u.UserName = QStringLiteral("Pat");
    u.RightStr = AdminRightStr();
    users.SaveUser(u, QStringLiteral("pw"));
    // SaveUser writes the hash into the object it is given, not only into the row.
    EXPECT_TRUE(IsPasswordHashed(u.Password));
    auto found = users.GetUser(QStringLiteral("O'Brien"));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->UserID, QByteArray("0000100001"));
    // Right 4 is the last one held, 5 the first one not held, and 201 is one past the 200
    // characters.
    EXPECT_TRUE(found->HasRight(4));
    EXPECT_FALSE(found->HasRight(5));
    EXPECT_FALSE(found->HasRight(201));
    // Saving again updates the row and keeps the stored password.
    found->UserName = QStringLiteral("Patricia");
    // No new password is passed, so the hash loaded into found is written back unchanged and the
    // login with "pw" below still works.
    users.SaveUser(*found);
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT COUNT(*) FROM SYS_User"), 0).toInt(), 1);
    EXPECT_TRUE(users.Authenticate(QStringLiteral("O'Brien"), QStringLiteral("pw")));
    // The same number is free for its own account and taken for any other ID.
    EXPECT_FALSE(users.CheckUserNo(QStringLiteral("O'Brien"), "0000100001"));
    EXPECT_TRUE(users.CheckUserNo(QStringLiteral("O'Brien"), "0000100002"));
    EXPECT_TRUE(users.CheckUserName(QStringLiteral("Patricia"), "X"));
    EXPECT_FALSE(users.CheckUserName(QStringLiteral("Nobody"), "X"));
    // A second account with the same number, or the same name, is refused
    // by the table with the account editor's text; the editor compares
    // both with their case, and so does the table.
    TUser twin = *found;
    // A new UserID makes SaveUser append instead of edit. With the name changed too, only the
    // UserNo index can refuse this first attempt.
    twin.UserID = "0000100002";
    twin.UserName = QStringLiteral("Pat twin");
    // Takes the account by value, so a refused save leaves twin untouched. Answers the refusal's
    // text, or an empty string when the row was saved; any other exception escapes and fails the
    // test.
    auto refusal = [&users](TUser user) -> QString {
        try {
            users.SaveUser(user);
        } catch (const EDbUniqueViolation &e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(twin), QStringLiteral("This account ID alread exists"));
    // Now the number is new and the name repeats, so the other index has to answer with its own
    // text.
    twin.UserNo = QStringLiteral("Twin");
    twin.UserName = QStringLiteral("Patricia");
    EXPECT_EQ(refusal(twin), QStringLiteral("This account name alread exists"));
    // Both values differ from the first account in case alone, and the row is accepted, which
    // makes the count below 2.
    twin.UserNo = QStringLiteral("o'brien");
    twin.UserName = QStringLiteral("PATRICIA");
    EXPECT_EQ(refusal(twin), QString());
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT COUNT(*) FROM SYS_User"), 0).toInt(), 2);
    users.DeleteUser("0000100002");
    users.DeleteUser("0000100001");
    EXPECT_FALSE(users.GetUser(QStringLiteral("O'Brien")));
}

TEST_P(AccountsTest, LegacyClearTextLogsInOnceThenIsHashed)
{
    // The row is inserted directly because SaveUser would hash a new password, and this test needs
    // clear text in the column.
    Conn().ExecSQL(QStringLiteral("INSERT INTO SYS_User (UserID, UserNo, UserName, Password, RightStr) "
                                  "VALUES (?, ?, ?, ?, ?)"),
                   {"0000100001", "7", "Old", "Secret ", AdminRightStr()});
    TSYS_UserBizObject users(Conn());
    // The two refusals come before the good login, while the stored value is still clear text, so
    // they test the digest comparison and not the hash.
    EXPECT_FALSE(users.Authenticate("7", "Secret"));   // the trailing blank counts
    EXPECT_FALSE(users.Authenticate("7", "secret "));  // so does case
    auto u = users.Authenticate("7", "Secret ");
    ASSERT_TRUE(u);
    // Reads the column itself, to show that the login changed the row and not just the returned
    // object.
    const QString stored =
        Conn()
            .SQLValue(QStringLiteral("SELECT Password FROM SYS_User WHERE UserNo = ?"), "", {"7"})
            .toString();
    EXPECT_TRUE(IsPasswordHashed(stored));
    // A hash made separately for the object would have another salt and differ, so equality shows
    // that the object was refreshed from the row.
    EXPECT_EQ(u->Password, stored);
    // The same password now goes through the hash branch of VerifyPassword.
    EXPECT_TRUE(users.Authenticate("7", "Secret "));
    EXPECT_FALSE(users.Authenticate("7", stored));  // the hash itself is no password
}

TEST_P(AccountsTest, DateRangeDeletesIncludeBothEndsAsGiven)
{
    auto add = [&](const char *id, QDateTime t, const char *type) {
        Conn().ExecSQL(QStringLiteral("INSERT INTO Wardrun_Cap (CapID, CapTime, FileType) VALUES (?, ?, ?)"),
                       {id, t, type});
    };
    const QDate day(2024, 5, 10);
    // The rows sit on the edges of the day: a at its first instant, b at its last millisecond, c
    // at the next midnight, e one second before the day begins. d and f are at noon and one
    // millisecond after it, and d alone is a recording.
    add("a", QDateTime(day, QTime(0, 0)), "JPG");
    add("b", QDateTime(day, QTime(23, 59, 59, 999)), "BMP");
    add("c", QDateTime(day.addDays(1), QTime(0, 0)), "JPG");
    add("d", QDateTime(day, QTime(12, 0)), "AV");
    add("e", QDateTime(day.addDays(-1), QTime(23, 59, 59)), "JPG");
    add("f", QDateTime(day, QTime(12, 0, 0, 1)), "JPG");
    TSYS_UserBizObject users(Conn());
    auto left = [&] {
        QStringList ids;
        auto ds = Conn().OpenSQL(QStringLiteral("SELECT CapID FROM Wardrun_Cap ORDER BY CapID"));
        for (ds->First(); !ds->Eof(); ds->Next())
            ids << ds->Fields(0)->AsString();
        return ids;
    };
    // Nothing past the end time the caller gave, however early in the day.
    users.ClearCapture(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(12, 0)));
    // Only a goes. f is one millisecond past the end, and d lies exactly on it but has a type that
    // ClearCapture leaves alone.
    EXPECT_EQ(left(), (QStringList{"b", "c", "d", "e", "f"}));
    // A range of one instant takes the row stamped at it.
    users.ClearRecord(QDateTime(day, QTime(12, 0)), QDateTime(day, QTime(12, 0)));
    // Start and end are equal, so d is deleted only because both comparisons include their bound.
    EXPECT_EQ(left(), (QStringList{"b", "c", "e", "f"}));
    users.ClearCapture(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(23, 59, 59, 999)));
    // The whole day takes b and f; c and e lie just outside it on either side.
    EXPECT_EQ(left(), (QStringList{"c", "e"}));
    // The fixture has no Wardrun_Alarm table, so the call must raise an error and not pass for a
    // deletion of nothing.
    EXPECT_THROW(users.ClearAlarm(QDateTime(day, QTime(0, 0)), QDateTime(day, QTime(0, 0))), EDatabaseError);
}

TEST_P(AccountsTest, ConcurrentLoginsGetDistinctMasterNumbers)
{
    constexpr int kThreads = 4, kEach = 15;
    // Both vectors get their full size before the threads start. Each thread then writes only to
    // its own element, so no lock is needed and no element moves.
    std::vector<std::vector<qint64>> got(kThreads);
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // An exception that leaves a std::thread ends the whole program, so its text is kept
            // and checked on the main thread after the join.
            try {
                // Each thread opens a connection of its own, since a Qt database connection may
                // not be shared between threads.
                auto conn = Db().Connect();
                for (int i = 0; i < kEach; ++i)
                    got[size_t(t)].push_back(FND_GetNextSystemKey(*conn));
            } catch (const std::exception &e) {
                errors[size_t(t)] = e.what();
            }
        });
    for (auto &th : threads)
        th.join();
    std::set<qint64> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(errors[size_t(t)], "");
        all.insert(got[size_t(t)].begin(), got[size_t(t)].end());
    }
    // A set drops repeats, so 4 threads with 15 numbers each must leave exactly 60; a number
    // handed out twice would make it fewer.
    EXPECT_EQ(all.size(), size_t(kThreads * kEach));
    for (int t = 0; t < kThreads; ++t) {
        // Taking a new master number has to restart the running part of the record key, so each
        // first key ends in 00001.
        SetMasterKey(got[size_t(t)].front());
        EXPECT_TRUE(GetNextRecordKey().endsWith("00001"));
    }
}

TEST_P(AccountsTest, MissingOrExhaustedKeyRowRefuses)
{
    // Puts the counter at the last value below RecordKeySpace, from where no further number may be
    // given.
    Conn().ExecSQL(QStringLiteral("UPDATE SYS_SystemKey SET KeyValue = ?"), {RecordKeySpace - 1});
    EXPECT_THROW(FND_GetNextSystemKey(Conn()), EDatabaseError);
    // The refused call must leave the counter where it was.
    EXPECT_EQ(Conn().SQLValue(QStringLiteral("SELECT KeyValue FROM SYS_SystemKey"), 0).toLongLong(),
              RecordKeySpace - 1);
    // With no row at all there is nothing to count from, and this too must be an error and not a
    // fresh start.
    Conn().ExecSQL(QStringLiteral("DELETE FROM SYS_SystemKey"));
    EXPECT_THROW(FND_GetNextSystemKey(Conn()), EDatabaseError);
}

TEST_P(AccountsTest, InitToolTwiceLeavesOneAdmin)
{
    const QString tool = qEnvironmentVariable("QUORVIN_DBINIT");
    // The path of the tool comes from the environment; without it the test fails here and does not
    // skip.
    ASSERT_FALSE(tool.isEmpty());
    QTemporaryDir home;
    QString server;
    // The server argument is a folder for SQLite and the test cluster's socket directory for
    // PostgreSQL.
    if (Engine() == TDbEngine::SQLite)
        server = home.path() + QStringLiteral("/data");
    else
        server = QString::fromStdString(TPgCluster::Shared().SocketDir());
    // The process ID keeps runs that share a server from meeting in one database.
    const QString dbName = QStringLiteral("init_%1").arg(QCoreApplication::applicationPid());
    const QString settings = home.path() + QStringLiteral("/cfg/database.conf");
    // Runs the tool once and returns its standard output. The password option is added only when
    // there is text to send, and closing the write channel gives the tool an end of input, so it
    // cannot wait for more.
    auto run = [&](const QByteArray &stdinText) {
        QProcess p;
        QStringList args{"--server", server, "--database", dbName, "--settings", settings};
        if (!stdinText.isEmpty())
            args << "--admin-password-stdin";
        p.start(tool, args);
        p.write(stdinText);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    // Without a password from outside, the tool makes one and prints it; the last check of this
    // test logs in with it.
    const QString first = run(QByteArray());
    EXPECT_TRUE(first.contains(QStringLiteral("Admin password (shown once): ")));
    // The account exists by now, so the password sent here must have no effect.
    const QString second = run(QByteArrayLiteral("ignored\n"));
    EXPECT_TRUE(second.contains(QStringLiteral("exists")));
    // The mask keeps just the group and other bits, and none may be set: the settings file is for
    // its owner alone.
    EXPECT_EQ(QFile(settings).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    TMyADOConnection conn;
    ConnectSystemDatabase(conn, server, dbName, QStringLiteral("vorl_sa"));
    EXPECT_EQ(
        conn.SQLValue(QStringLiteral("SELECT COUNT(*) FROM SYS_User WHERE UserNo = ?"), 0, {"Admin"}).toInt(),
        1);
    TSYS_UserBizObject users(conn);
    auto admin = users.GetUser("Admin");
    ASSERT_TRUE(admin);
    EXPECT_EQ(admin->RightStr, AdminRightStr());
    // Takes what follows the marker up to the end of that line, which is the password itself. That
    // it still logs in after the second run shows the run did not replace it.
    const QString pw = first.section(QStringLiteral("(shown once): "), 1).section(QLatin1Char('\n'), 0, 0);
    EXPECT_TRUE(users.Authenticate("Admin", pw));
}

TEST_P(AccountsTest, FailedConnectionsNameTheirCause)
{
    struct Case {
        QString Server, Database, Login;
        TDbConnectFailure Cause;
        QString Says;
    };
    QList<Case> cases;
    if (Engine() == TDbEngine::SQLite) {
        // A folder that does not exist stands for an unreachable server, and the message has to
        // name its path.
        const QString missing = Db().Server + QStringLiteral("/no-such-folder");
        cases = {{missing, Db().Database, {}, TDbConnectFailure::NoServer, missing},
                 {Db().Server, QStringLiteral("Absent"), {}, TDbConnectFailure::NoDatabase, "Absent.db"}};
    } else {
        // Each case breaks one thing only, the address, the role or the database, so the reported
        // cause can come from nothing else.
        cases = {{QStringLiteral("127.0.0.1:1"),
                  Db().Database,
                  {},
                  TDbConnectFailure::NoServer,
                  "No PostgreSQL server answers at 127.0.0.1:1"},
                 {Db().Server, Db().Database, QStringLiteral("nobody_here"), TDbConnectFailure::NoRole,
                  "no role \"nobody_here\""},
                 {Db().Server,
                  QStringLiteral("absent_db"),
                  {},
                  TDbConnectFailure::NoDatabase,
                  "no database \"absent_db\""}};
    }
    for (const Case &c : cases) {
        TMyADOConnection conn;
        try {
            ConnectSystemDatabase(conn, c.Server, c.Database, c.Login, 2);
            // ADD_FAILURE records the fault and goes on, so the remaining cases still run.
            ADD_FAILURE() << "connected to " << c.Server.toStdString();
        } catch (const EDbConnectError &e) {
            EXPECT_EQ(e.Cause(), c.Cause) << e.what();
            EXPECT_TRUE(e.Message().contains(c.Says)) << e.what();
        }
    }
    // Opened, but not one of ours.
    Conn().ExecSQL(QStringLiteral("DROP TABLE SYS_SystemKey"));
    TMyADOConnection conn;
    try {
        ConnectSystemDatabase(conn, Db().Server, Db().Database, QString(), 2);
        ADD_FAILURE() << "a database without SYS_SystemKey was accepted";
    } catch (const EDbConnectError &e) {
        // The server, the login and the database are all good here; the dropped key table alone
        // makes the connection be refused.
        EXPECT_EQ(e.Cause(), TDbConnectFailure::NotSystemDatabase) << e.what();
    }
}

// Runs every AccountsTest once for each engine and puts the engine's name into the test name.
INSTANTIATE_TEST_SUITE_P(Engines, AccountsTest, QUORVIN_DB_ENGINES, DbEngineName);

TEST(ConnectFailure, DriverTextsGiveTheCause)
{
    struct Case {
        const char *Text;
        TDbConnectFailure Cause;
    };
    // These are texts as the PostgreSQL client library reports them, so the sorting is tested
    // without a server. The opening words do not settle it: "connection to server on socket"
    // begins both a NoServer and a NoRole text, and "does not exist" ends both the role and the
    // database case.
    const Case cases[] = {
        {"connection to server on socket \"/tmp/s/.s.PGSQL.5432\" failed: No such file or directory\n\tIs "
         "the "
         "server running locally and accepting connections on that socket?",
         TDbConnectFailure::NoServer},
        {"connection to server at \"127.0.0.1\", port 1 failed: Connection refused",
         TDbConnectFailure::NoServer},
        {"could not translate host name \"db.invalid\" to address: Name or service not known",
         TDbConnectFailure::NoServer},
        {"connection to server at \"10.0.0.9\", port 5432 failed: timeout expired",
         TDbConnectFailure::NoServer},
        {"connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  role \"ann\" does not exist",
         TDbConnectFailure::NoRole},
        {"connection to server on socket \"/s/.s.PGSQL.5432\" failed: FATAL:  database \"Q\" does not exist",
         TDbConnectFailure::NoDatabase},
        {"FATAL:  password authentication failed for user \"ann\"", TDbConnectFailure::Authentication},
        {"FATAL:  Peer authentication failed for user \"ann\"", TDbConnectFailure::Authentication},
        {"fe_sendauth: no password supplied", TDbConnectFailure::Authentication},
        {"FATAL:  no pg_hba.conf entry for host \"10.0.0.1\", user \"ann\", database \"Q\"",
         TDbConnectFailure::Authentication},
        {"something else entirely", TDbConnectFailure::Other},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassifyConnectFailure(TDbEngine::PostgreSQL, QString::fromUtf8(c.Text)), c.Cause)
            << c.Text;
    // Port is left unset, yet the expected text names 5432, so the default port has to appear in
    // the message.
    TDbConnectInfo info;
    info.Engine = TDbEngine::PostgreSQL;
    info.Host = QStringLiteral("db.example");
    info.Login = QStringLiteral("ann");
    EXPECT_EQ(ConnectFailureText(info, TDbConnectFailure::Authentication),
              QStringLiteral("The PostgreSQL server at db.example:5432 refused the login of role \"ann\" "
                             "(authentication failed)"));
    // An empty login is the user running the program.
    EXPECT_EQ(ResolveServer(QStringLiteral("db.example"), "Q", QString()).Login, OperatingSystemUser());
    EXPECT_FALSE(OperatingSystemUser().isEmpty());
}

TEST(InitTool, HelpExplainsTheLogin)
{
    QProcess p;
    p.start(qEnvironmentVariable("QUORVIN_DBINIT"), {"--help"});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(out.contains("--login ROLE")) << out.toStdString();
    // The line break and the indent belong to the expected text, so a new layout of the help needs
    // a change here too.
    EXPECT_TRUE(out.contains("the user\n                  running the program")) << out.toStdString();
    EXPECT_TRUE(out.contains("createuser")) << out.toStdString();
}

TEST(InitTool, PostgreSQLLoginDefaultsToTheUserRunningIt)
{
    // A machine without PostgreSQL fails this test instead of skipping it.
    if (const std::string missing = MissingPostgreSQL(); !missing.empty())
        FAIL() << missing;
    EnsureQtApplication();
    const QString server = QString::fromStdString(TPgCluster::Shared().SocketDir());
    QTemporaryDir home;
    const QString settings = home.path() + QStringLiteral("/database.conf");
    const QString dbName = QStringLiteral("own_%1").arg(QCoreApplication::applicationPid());
    QProcess p;
    // No --login is passed; that absence is what the test is about.
    p.start(qEnvironmentVariable("QUORVIN_DBINIT"),
            {"--server", server, "--database", dbName, "--settings", settings});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    // The database belongs to the user's own role, and the settings name no
    // other role: each program then logs in as whoever runs it.
    TMyADOConnection conn;
    ConnectSystemDatabase(conn, server, dbName, QStringLiteral("vorl_sa"));
    // datdba is the owner's role ID in PostgreSQL's catalogue, and pg_get_userbyid turns it into
    // the name to compare.
    EXPECT_EQ(
        conn.SQLValue(QStringLiteral("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = ?"),
                      QString(), {dbName})
            .toString(),
        OperatingSystemUser());
    TDbLoginSettings saved;
    ASSERT_TRUE(saved.Load(settings));
    EXPECT_TRUE(saved.Login.isEmpty()) << saved.Login.toStdString();
}

// The database settings as the init tool writes them, or as an editor
// saved them in UTF-16 with its mark; a file that holds none of them is
// read as nothing, with a warning that names it.
TEST(LoginRule, DatabaseSettingsAreReadByTheirMarkAndAFileOfNothingKnownIsWarnedAbout)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("database.conf");
    const QString text = QStringLiteral("Server=/srv/site\r\nDatabase=Tower\r\n");
    // Builds the bytes by hand: the byte order mark, then both bytes of each character in the
    // chosen order. 'S' (0x53) becomes 53 00 in little endian and 00 53 in big endian.
    auto utf16 = [](const QString &t, bool le) {
        QByteArray out = le ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
        for (const QChar c : t) {
            const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
            out.append(le ? lo : hi);
            out.append(le ? hi : lo);
        }
        return out;
    };
    QByteArray noise(2048, '\0');
    // A fixed formula makes the noise the same in every run: the first bytes are 13 and 151. The
    // remainder stays below 251, so 0xFE and 0xFF never occur and no UTF-16 mark can arise by
    // chance.
    for (int i = 0; i < noise.size(); ++i)
        noise[i] = char((i * 7919 + 13) % 251);
    const struct {
        const char *Name;
        QByteArray Bytes;
        bool Known;
    } cases[] = {
        {"UTF-8", text.toUtf8(), true},
        {"UTF-16 LE with its mark", utf16(text, true), true},
        {"UTF-16 BE with its mark", utf16(text, false), true},
        {"random bytes", noise, false},
        {"names it does not know", "Colour=blue\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QFile f(path);
        // All cases reuse one path, so the file is truncated each time, and it is closed before
        // Load so that the bytes are on disk.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Bytes);
        f.close();
        // A new capture for each case starts its count afresh, so an earlier warning cannot
        // satisfy a later case.
        TLogCapture log("quorvin.db");
        TDbLoginSettings s;
        // Load succeeds even for noise: a file with no known setting leaves the defaults, among
        // them the database name "Quorvin", and shows only in the log.
        ASSERT_TRUE(s.Load(path));
        EXPECT_EQ(s.Server, c.Known ? "/srv/site" : "");
        EXPECT_EQ(s.Database, c.Known ? "Tower" : "Quorvin");
        EXPECT_EQ(log.Count(path + " holds no setting the program knows"), c.Known ? 0 : 1);
    }
}

TEST(LoginRule, ServerBoxDecidesTheEngine)
{
    QTemporaryDir dir;
    // "(local)" and a folder path select SQLite, with the file named after the database; a host
    // name selects PostgreSQL, and the digits after the colon become its port.
    auto local = ResolveServer(QStringLiteral("(local)"), "Quorvin", "vorl_sa");
    EXPECT_EQ(local.Engine, TDbEngine::SQLite);
    EXPECT_TRUE(local.SQLiteFile.endsWith(QStringLiteral("/Quorvin.db")));
    auto folder = ResolveServer(dir.path(), "Q", "vorl_sa");
    EXPECT_EQ(folder.Engine, TDbEngine::SQLite);
    EXPECT_EQ(folder.SQLiteFile, dir.path() + QStringLiteral("/Q.db"));
    auto host = ResolveServer(QStringLiteral("db.example:6543"), "Q", "vorl_sa");
    EXPECT_EQ(host.Engine, TDbEngine::PostgreSQL);
    EXPECT_EQ(host.Host, QStringLiteral("db.example"));
    EXPECT_EQ(host.Port, 6543);
    // Joined to the folder, this database name would lead out of it, so it has to be refused
    // before any file is opened.
    EXPECT_THROW(ResolveServer(dir.path(), "../etc/x", "vorl_sa"), EDatabaseError);
    // A login never creates the file.
    EnsureQtApplication();
    TMyADOConnection conn;
    EXPECT_THROW(ConnectSystemDatabase(conn, dir.path(), "Absent", "vorl_sa"), EDatabaseError);
    // SQLite normally creates a database file that it is asked to open, so the folder is checked
    // as well as the exception.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("/Absent.db")));
}
