// quorvin-dbinit: creates the suite's database (a SQLite file or a
// PostgreSQL database), every module's tables, views and seed rows, and the
// first "Admin" account; writes the database-login settings file. Running it
// again changes nothing that exists.
//
// Its options are in kUsage below (quorvin-dbinit --help).

#include "dbconnection.h"
#include "dbschema.h"
#include "dbsettings.h"
#include "dmiconseed.h"
#include "dmschema.h"
#include "privatefile.h"
#include "dwschema.h"
#include "sysuser.h"
#include "wardrunschema.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <QTextStream>

#include <sodium.h>

#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>

// Every module that owns tables adds its registration call here.
static void RegisterAllSchemas(TSchemaRegistry &registry)
{
    // These calls get only the registry, not a connection; the tables are made when main passes
    // the connection to registry.Create. A module left out here is therefore left out of the
    // database.
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    RegisterDMSchema(registry);
    RegisterDMIconSchema(registry);
    RegisterWardrunSchema(registry);
}

// Goes to standard output with status 0 for --help, and to standard error with status 2 after an
// unknown argument. Defaults it states are set in other code, such as DefaultDbSettingsPath, so
// change both together.
static const char kUsage[] =
    "usage: quorvin-dbinit [--server S] [--database D] [--login ROLE] [--settings FILE]\n"
    "                      [--admin-password-stdin] [--help]\n"
    "\n"
    "Creates the suite's database with every table, view and seed row and its\n"
    "first \"Admin\" account, and writes the connection settings (no password).\n"
    "Running it again changes nothing that exists.\n"
    "\n"
    "  --server S      empty, \"(local)\" or a folder: the SQLite file <database>.db\n"
    "                  there (default ~/.local/share/quorvin); a folder holding a\n"
    "                  PostgreSQL socket (e.g. /var/run/postgresql) or host[:port]:\n"
    "                  PostgreSQL\n"
    "  --database D    the database name (default Quorvin)\n"
    "  --login ROLE    PostgreSQL only: the role to connect as, for this tool and,\n"
    "                  through the settings, for the programs. Default: the user\n"
    "                  running the program, by peer authentication over the socket;\n"
    "                  that user needs a role that may create databases, which an\n"
    "                  administrator gives with: sudo -u postgres createuser --createdb NAME\n"
    "                  A password, where the server asks one, comes only from\n"
    "                  the environment variable QUORVIN_DB_PASSWORD.\n"
    "  --settings FILE where the settings go (default $QUORVIN_DB_SETTINGS, else\n"
    "                  ~/.config/quorvin/database.conf), mode 0600\n"
    "  --admin-password-stdin\n"
    "                  read the Admin password from the first line of standard\n"
    "                  input; otherwise one is generated and printed once\n"
    "  --help          this text\n";

// Draws 16 characters from 57 that leave out the easily confused I, O, l, 0 and 1, which gives
// about 93 bits. randombytes_uniform picks each index without modulo bias; main must have run
// sodium_init before this.
static QString GeneratePassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString out;
    // sizeof counts the closing NUL, so the bound is 58 - 1 = 57 and the index runs from 0 to 56.
    for (int i = 0; i < 16; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]);
    return out;
}

// Takes info by value: the switch to the "postgres" database below stays in this copy, and main
// goes on to open the database that was asked for.
static void CreatePostgresDatabase(TDbConnectInfo info)
{
    TMyADOConnection admin;
    const QString name = info.Database;
    // The wanted database may not exist yet, and PostgreSQL needs a connection to some database
    // before it can create another.
    info.Database = QStringLiteral("postgres");
    admin.Open(info);
    // The name can be a bound value in this query, but CREATE DATABASE takes an identifier, which
    // cannot be bound; there it is put into the text in double quotes.
    if (!admin.SQLExist(QStringLiteral("SELECT 1 FROM pg_database WHERE datname = ?"), {name})) {
        // The name was checked to hold only letters, digits, '_', '.', '-'.
        admin.ExecSQL(QStringLiteral("CREATE DATABASE \"%1\"").arg(name));
    }
}

// Exit status 0 means success or --help, 1 a failure while starting or working, 2 a mistake in the
// arguments. The arguments are all read before any file or database is touched.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Only a negative result is a failure; sodium_init gives 1 when the library was already
    // initialised.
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
        // Captures i by reference and moves it on, so the loop does not take the value for an
        // option. With "--login bob" at 0 and 1, it returns "bob" and the loop continues at 2.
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
        else if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "quorvin-dbinit: unknown argument " << a.toStdString() << "\n" << kUsage;
            return 2;
        }
    }
    try {
        // The engine chosen here decides how the database comes into being; after that both
        // engines share the same path. settings keeps the values as typed, and those are what is
        // saved at the end.
        TDbConnectInfo info = ResolveServer(settings.Server, settings.Database, settings.Login);
        if (info.Engine == TDbEngine::SQLite) {
            // The file holds the account hashes: only its owner may read it
            // (SQLite gives its -wal and -shm files the same mode).
            // The folders it makes are private too; one that is there keeps its mode.
            const QString folder = QFileInfo(info.SQLiteFile).absolutePath();
            if (!MakePrivateFolder(folder))
                throw std::runtime_error("cannot create " + folder.toStdString());
            if (!QFileInfo::exists(info.SQLiteFile)) {
                const QByteArray path = QFile::encodeName(info.SQLiteFile);
                // Creates an empty file, which SQLite takes as a new database, so that the mode is
                // 0600 from the start rather than whatever the umask would leave. O_EXCL keeps
                // this from opening a file that appeared since the check.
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
        // Must come before the Admin lookup, which needs the user table to exist.
        registry.Create(conn);

        TSYS_UserBizObject users(conn);
        // On this path standard input is not read, even with --admin-password-stdin.
        if (users.GetUser(QStringLiteral("Admin"))) {
            std::cout << "The Admin account exists; its password is unchanged.\n";
        } else {
            QString password;
            bool generated = false;
            if (passwordFromStdin) {
                std::string line;
                // At end of input line stays empty, and the empty password then leads to a
                // generated one.
                std::getline(std::cin, line);
                password = QString::fromStdString(line);
                // getline removes only the '\n', so input with CRLF line ends would leave a '\r'
                // in the password. A line of '\r' alone becomes empty and also leads to a
                // generated password.
                if (password.endsWith(QLatin1Char('\r')))
                    password.chop(1);
            }
            if (password.isEmpty()) {
                password = GeneratePassword();
                generated = true;
            }
            // The key is read from the database and set before GetNextRecordKey is called, which
            // is given no connection of its own. Keep this order.
            SetMasterKey(FND_GetNextSystemKey(conn));
            TUser admin;
            admin.UserID = GetNextRecordKey();
            admin.UserNo = QStringLiteral("Admin");
            admin.UserName = QStringLiteral("Admin");
            admin.RightStr = AdminRightStr();
            // Saved before anything is printed: if this throws, no password is shown for an
            // account that was not stored.
            users.SaveUser(admin, password);
            if (generated)
                std::cout << "Admin password (shown once): " << password.toStdString() << "\n";
            else
                std::cout << "The Admin account was created.\n";
        }
        // Comes last, so the settings are written only once the database, its tables and the Admin
        // account are in place. A run that finds Admin already there gets here too.
        settings.Save(settingsPath);
        std::cout << "Database ready; settings written to " << settingsPath.toStdString() << "\n";
    } catch (const std::exception &e) {
        // What was finished before the failure is not undone here. The steps for the database and
        // the account look for what exists first, so the tool can be run again.
        std::cerr << "quorvin-dbinit: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
