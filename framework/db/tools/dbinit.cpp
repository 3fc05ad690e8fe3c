// quorvin-dbinit: creates the suite's database (a SQLite file or a
// PostgreSQL database), every module's tables, views and seed rows, and the
// first "Admin" account; writes the database-login settings file. Running it
// again changes nothing that exists.
//
//   quorvin-dbinit [--server S] [--database D] [--login L] [--settings FILE]
//                  [--admin-password-stdin]
//
// The server follows the login dialog's rule: empty or "(local)" or a folder
// is SQLite (<database>.db there), a folder with a PostgreSQL socket or
// host[:port] is PostgreSQL. Without --admin-password-stdin the Admin
// password is generated and printed once.

#include "dbconnection.h"
#include "dbschema.h"
#include "dbsettings.h"
#include "dwschema.h"
#include "sysuser.h"
#include "wardrunschema.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <QTextStream>

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <string>

// Every module that owns tables adds its registration call here.
static void RegisterAllSchemas(TSchemaRegistry &registry)
{
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    RegisterWardrunSchema(registry);
}

static QString GeneratePassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    for (int i = 0; i < 16; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    return out;
}

static void CreatePostgresDatabase(TDbConnectInfo info)
{
    TMyADOConnection admin;
    const QString name = info.Database;
    info.Database = QStringLiteral("postgres");
    admin.Open(info);
    if (!admin.SQLExist(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})) {
        // The name was checked to hold only letters, digits, '_', '.', '-'.
        admin.ExecSQL(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (sodium_init() < 0) {
        std::cerr << "libsodium could not be initialised\n";
        return 1;
    }
    TDbLoginSettings settings;
    QString settingsPath = DefaultDbSettingsPath();
    bool passwordFromStdin = false;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString a = args.at(i);
        auto next = [&]() -> QString {
            if (i + 1 >= args.size()) {
                std::cerr << "missing value after " << a.toStdString() << "\n";
                std::exit(2);
            }
            return args.at(++i);
        };
        if (a == QLatin1String("--server"))
            settings.Server = next();
        else if (a == QLatin1String("--database"))
            settings.Database = next();
        else if (a == QLatin1String("--login"))
            settings.Login = next();
        else if (a == QLatin1String("--settings"))
            settingsPath = next();
        else if (a == QLatin1String("--admin-password-stdin"))
            passwordFromStdin = true;
        else {
            std::cerr << "usage: quorvin-dbinit [--server S] [--database D] [--login L] [--settings FILE] "
                         "[--admin-password-stdin]\n";
            return 2;
        }
    }
    try {
        TDbConnectInfo info = ResolveServer(settings.Server, settings.Database, settings.Login);
        if (info.Engine == TDbEngine::SQLite) {
            // The file holds the account hashes: only its owner may read it
            // (SQLite gives its -wal and -shm files the same mode).
            const QString folder = QFileInfo(info.SQLiteFile).absolutePath();
            if (!QFileInfo::exists(folder)) {
                QDir().mkpath(folder);
                QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
            }
            if (!QFileInfo::exists(info.SQLiteFile)) {
                const QByteArray path = QFile::encodeName(info.SQLiteFile);
                const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::close(fd);
            }
            info.CreateSQLiteFile = true;
        } else {
            CreatePostgresDatabase(info);
        }
        TMyADOConnection conn;
        conn.Open(info);
        TSchemaRegistry registry;
        RegisterAllSchemas(registry);
        registry.Create(conn);

        TSYS_UserBizObject users(conn);
        if (users.GetUser(QStringLiteral("Admin"))) {
            std::cout << "The Admin account exists; its password is unchanged.\n";
        } else {
            QString password;
            bool generated = false;
            if (passwordFromStdin) {
                std::string line;
                std::getline(std::cin, line);
                password = QString::fromStdString(line);
                if (password.endsWith(QLatin1Char('\r')))
                    password.chop(1);
            }
            if (password.isEmpty()) {
                password = GeneratePassword();
                generated = true;
            }
            SetMasterKey(FND_GetNextSystemKey(conn));
            TUser admin;
            admin.UserID = GetNextRecordKey();
            admin.UserNo = QStringLiteral("Admin");
            admin.UserName = QStringLiteral("Admin");
            admin.RightStr = AdminRightStr();
            users.SaveUser(admin, password);
            if (generated)
                std::cout << "Admin password (shown once): " << password.toStdString() << "\n";
            else
                std::cout << "The Admin account was created.\n";
        }
        settings.Save(settingsPath);
        std::cout << "Database ready; settings written to " << settingsPath.toStdString() << "\n";
    } catch (const std::exception &e) {
        std::cerr << "quorvin-dbinit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
