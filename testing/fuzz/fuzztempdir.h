#pragma once
// A folder of the fuzz target's own for the files it writes and reads back.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>

inline const QString &FuzzTempDir()
{
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/quorvin-fuzz-XXXXXX"));
    static const QString path = dir.isValid() ? dir.path() : (std::abort(), QString());
    return path;
}
