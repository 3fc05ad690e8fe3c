/*
 * Turns the error of a failed database open into a cause, and that cause into a sentence for the
 * user. DriverText picks the text, ClassifyConnectFailure searches it for known phrases, and
 * ConnectFailureText words the result with the host, role or file from the connection settings. A
 * text with no known phrase becomes Other and is shown as the driver gave it.
 */
#include "dbconnection.h"
#include "dbconnectionparts.h"

#include <QFileInfo>
#include <QSqlError>

// ---- Failure classification ------------------------------------------------

QString DriverText(const QSqlError &e)
{
    // text() joins the driver's and the database's parts, so it serves only when the database sent
    // no message of its own.
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

TDbConnectFailure ClassifyConnectFailure(TDbEngine engine, const QString &driverText)
{
    const QString t = driverText.toLower();
    // The parts are compared with lowered text, so they must be written in lower case here.
    auto has = [&t](const char *part) { return t.contains(QLatin1String(part)); };
    if (engine == TDbEngine::SQLite)
        return has("unable to open") ? TDbConnectFailure::NoDatabase : TDbConnectFailure::Other;
    // The server's refusals first: their text also begins "connection to
    // server ... failed".
    if (has("role \"") && has("does not exist"))
        return TDbConnectFailure::NoRole;
    if (has("database \"") && has("does not exist"))
        return TDbConnectFailure::NoDatabase;
    if (has("authentication failed") || has("no password supplied") || has("pg_hba.conf") ||
        has("password is required") || has("permission denied for database"))
        return TDbConnectFailure::Authentication;
    if (has("could not connect") || has("connection refused") || has("no such file or directory") ||
        has("could not translate host name") || has("timeout expired") || has("is the server running") ||
        has("network is unreachable") || has("no route to host"))
        return TDbConnectFailure::NoServer;
    return TDbConnectFailure::Other;
}

QString ConnectFailureText(const TDbConnectInfo &info, TDbConnectFailure cause, const QString &driverText)
{
    const bool sqlite = info.Engine == TDbEngine::SQLite;
    const QString role = info.Login.isEmpty() ? OperatingSystemUser() : info.Login;
    // A host that begins with a slash is a folder holding the server's Unix socket, the convention
    // of PostgreSQL's client library.
    const QString where = info.Host.startsWith(QLatin1Char('/'))
                              ? QStringLiteral("the socket folder %1 (port %2)").arg(info.Host).arg(info.Port)
                              : QStringLiteral("%1:%2").arg(info.Host).arg(info.Port);
    switch (cause) {
    case TDbConnectFailure::NoServer:
        // ClassifyConnectFailure gives SQLite just NoDatabase or Other, so for SQLite this cause
        // has to come from the caller.
        if (sqlite)
            return QStringLiteral("The database folder %1 does not exist")
                .arg(QFileInfo(info.SQLiteFile).absolutePath());
        return QStringLiteral("No PostgreSQL server answers at %1").arg(where);
    case TDbConnectFailure::NoRole:
        return QStringLiteral("The PostgreSQL server at %1 has no role \"%2\" (an administrator gives it one "
                              "with: createuser %2)")
            .arg(where, role);
    case TDbConnectFailure::NoDatabase:
        if (sqlite)
            return QStringLiteral("There is no database file %1").arg(info.SQLiteFile);
        return QStringLiteral("The PostgreSQL server at %1 has no database \"%2\"").arg(where, info.Database);
    case TDbConnectFailure::Authentication:
        return QStringLiteral("The PostgreSQL server at %1 refused the login of role \"%2\" (authentication "
                              "failed)")
            .arg(where, role);
    // No driver text leads to this cause either; the caller sets it.
    case TDbConnectFailure::NotSystemDatabase:
        return QStringLiteral("'%1' is not a database of this system").arg(info.Database);
    case TDbConnectFailure::Other:
        break;
    }
    // A blank driver text would leave an empty message, hence the general sentence.
    return driverText.trimmed().isEmpty() ? QStringLiteral("The database could not be opened")
                                          : driverText.trimmed();
}
