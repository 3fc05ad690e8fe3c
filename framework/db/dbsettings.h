#pragma once
// The suite's database-login settings: server, database and the database
// login name, in a Name=Value file readable by its owner only (0600). The
// database password is never written here: PostgreSQL logins use peer or
// trust authentication over the socket, or QUORVIN_DB_PASSWORD. An empty
// login is the operating-system user of whichever program connects.

#include <QString>

// Three short lines; anything much larger is no such file.
inline constexpr qint64 kMaxDbSettingsBytes = 64 * 1024;

struct TDbLoginSettings {
    QString Server;
    QString Database = QStringLiteral("Quorvin");
    QString Login;

    // Missing file or values keep the defaults; returns whether it was read.
    // It is read as the other settings files are (ReadTextFileBytes): a
    // regular file of at most kMaxDbSettingsBytes. One that is there and
    // is not read (a device, a pipe, a folder, too large, unreadable) also
    // returns false, with "<path>: <reason>" in error.
    bool Load(const QString &path, QString *error = nullptr);
    // Creates the folder (0700) and writes the file with mode 0600; throws
    // std::runtime_error on failure.
    void Save(const QString &path) const;
};

// $QUORVIN_DB_SETTINGS, else $XDG_CONFIG_HOME/quorvin/database.conf.
QString DefaultDbSettingsPath();

// Tells one writing of the settings file from the next (Save replaces the
// file: a new inode and modification time); empty when there is no file.
QString DbSettingsStamp(const QString &path);
