// The first start: no database settings yet, so the init tool beside the
// program creates the embedded database and the settings; the next start
// finds them and creates nothing.
#include "apptestenv.h"
#include "dbtestenv.h"

#include "firstrun.h"
#include "sysuser.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

TEST(FirstRun, CreatesTheEmbeddedDatabaseOnceAndAdminCanLogIn)
{
    EnsureQtApplication();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = qEnvironmentVariable("QUORVIN_HOME") + QStringLiteral("/quorvin-dbinit");
    ASSERT_TRUE(QFileInfo(tool).isExecutable()) << tool.toStdString();
    qputenv("QUORVIN_DB_SETTINGS", dir.filePath("conf/database.conf").toLocal8Bit());
    qputenv("QUORVIN_DATA_DIR", dir.filePath("data").toLocal8Bit());

    const TFirstRunResult first = EnsureFirstRunDatabase(tool);
    EXPECT_TRUE(first.Created);
    EXPECT_TRUE(first.Error.isEmpty()) << first.Error.toStdString();
    EXPECT_EQ(first.Database, QStringLiteral("Quorvin"));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("data/Quorvin.db")));
    // The database holds the password hashes: nobody else may read it.
    EXPECT_EQ(QFileInfo(dir.filePath("data/Quorvin.db")).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions{});
    EXPECT_EQ(QFileInfo(dir.filePath("conf/database.conf")).permissions() &
                  (QFile::ReadOther | QFile::ReadGroup),
              QFile::Permissions{});

    TMyADOConnection conn;
    ConnectSystemDatabase(conn, first.Server, first.Database, QStringLiteral("vorl_sa"));
    auto admin = TSYS_UserBizObject(conn).GetUser(QStringLiteral("Admin"));
    ASSERT_TRUE(admin);
    EXPECT_TRUE(IsPasswordHashed(admin->Password));
    EXPECT_EQ(admin->RightStr, AdminRightStr());
    // The console's and the access tables came with it.
    EXPECT_TRUE(conn.TableExists(QStringLiteral("Wardrun_Cap")));
    EXPECT_TRUE(conn.TableExists(QStringLiteral("DW_PassRecord")));

    const TFirstRunResult again = EnsureFirstRunDatabase(QStringLiteral("/nonexistent/tool"));
    EXPECT_FALSE(again.Created);
    EXPECT_TRUE(again.Error.isEmpty());
    EXPECT_EQ(again.Database, QStringLiteral("Quorvin"));
    qunsetenv("QUORVIN_DB_SETTINGS");
    qunsetenv("QUORVIN_DATA_DIR");
}

// The programs' start: after a creation the login dialog's remembered
// server, database and account are the new ones; a failure leaves them alone.
TEST(FirstRun, FirstStartHandsTheNewDatabaseToTheLogin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDir(TestConfigDir()).removeRecursively();
    QDir().mkpath(TestConfigDir());
    const QString tool = qEnvironmentVariable("QUORVIN_HOME") + QStringLiteral("/quorvin-dbinit");
    qputenv("QUORVIN_DB_SETTINGS", dir.filePath("conf/database.conf").toLocal8Bit());
    qputenv("QUORVIN_DATA_DIR", dir.filePath("data").toLocal8Bit());

    const TFirstRunResult failed = PrepareFirstStart("firstrun_test", QStringLiteral("/nonexistent/tool"));
    EXPECT_FALSE(failed.Created);
    EXPECT_FALSE(failed.Error.isEmpty());
    EXPECT_FALSE(OpenSuiteSettings()->contains(QStringLiteral("Loginfo/UserNo")));

    const TFirstRunResult first = PrepareFirstStart("firstrun_test", tool);
    ASSERT_TRUE(first.Created) << first.Error.toStdString();
    TMyApplication app;
    QString server, database;
    EXPECT_TRUE(app.GetLastLoginInfo(server, database));
    EXPECT_EQ(server, first.Server.isEmpty() ? QStringLiteral("(local)") : first.Server);
    EXPECT_EQ(database, QStringLiteral("Quorvin"));
    EXPECT_EQ(app.GetLastUserNo(), QStringLiteral("Admin"));
    qunsetenv("QUORVIN_DB_SETTINGS");
    qunsetenv("QUORVIN_DATA_DIR");
}
