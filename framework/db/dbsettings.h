#pragma once
// The suite's database-login settings: server, database and the database
// login name, in a Name=Value file readable by its owner only (0600). The
// database password is never written here: PostgreSQL logins use peer or
// trust authentication over the socket, or QUORVIN_DB_PASSWORD. An empty
// login is the operating-system user of whichever program connects.

#include <QString>

struct TDbLoginSettings {
    QString Server;
    QString Database = QStringLiteral("Quorvin");
    QString Login;

    // Missing file or values keep the defaults; returns whether it was read.
    bool Load(const QString &path);
    // Creates the folder (0700) and writes the file with mode 0600; throws
    // std::runtime_error on failure.
    void Save(const QString &path) const;
};

// $QUORVIN_DB_SETTINGS, else $XDG_CONFIG_HOME/quorvin/database.conf.
QString DefaultDbSettingsPath();

// Tells one writing of the settings file from the next (Save replaces the
// file: a new inode and modification time); empty when there is no file.
QString DbSettingsStamp(const QString &path);
