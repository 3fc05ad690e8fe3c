#pragma once
// The user's settings and credentials: files only their owner can read.
// Every settings file the programs write goes through here (or, for the
// ones a library writes itself, is made private before it holds anything).

#include <QByteArray>
#include <QString>

// Creates the folder with its parents: each folder it makes is its
// owner's alone (0700), whatever the umask. A folder that is there keeps
// its mode: it may be shared on purpose (the folder of a database server
// that also holds the settings file). False when it cannot be made.
bool MakePrivateFolder(const QString &dir);

// Writes data to path in one step: a new file beside it, mode 0600 before
// it holds a byte, replaces the old one once it is complete. False, with
// the old file as it was, when it cannot.
bool WritePrivateFile(const QString &path, const QByteArray &data);

// For a file a library writes itself by replacing it with a new one that
// takes the old one's mode (QSettings): an existing file is made 0600, and
// a missing one is made empty with 0600 when create is set. False when the
// file is not private afterwards.
bool KeepFilePrivate(const QString &path, bool create);

// Writes all of data at the file descriptor, going on after interruptions
// and short writes. False on any failure.
bool WriteAll(int fd, const QByteArray &data);
