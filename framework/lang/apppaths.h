#pragma once
// The program folder and the folders beside it. Paths end in '/'. Paths
// from settings may use '\'; they are normalised to '/'. A path is absolute
// when it starts with '/'. Nothing here changes the working directory.

#include <QString>

// The executable's folder, or $QUORVIN_HOME when that is set: "Quorvin.ini"
// and the language files lie here.
QString GetProgramDir();
// The folder the programs' own files are read from (sounds, animations,
// recordings by relative name). It is the program folder itself: the build
// and the installation keep every resource beside the binaries.
QString GetAppPath();

// Process-wide, set by InitAppPaths() (done on first use) from GetAppPath().
const QString &AppPath();
const QString &SoundPath();  // AppPath() + "Sound/"
const QString &AniPath();    // AppPath() + "Ani/"
// Takes the folders again (after $QUORVIN_HOME changed, for instance).
void InitAppPaths();

QString NormalizePathSeparators(const QString &path);
// An absolute folder: an absolute path comes back as it is (normalised);
// a relative one is taken against AppPath() as the folder of the file name
// Path + "tt.txt", so "Record/" gives AppPath() + "Record/" and a relative
// folder without a final '/' gives its parent.
QString GetAbsolutePath(const QString &path);
// An absolute file name: absolute names unchanged (normalised), relative
// ones against AppPath().
QString GetAbsoluteFileName(const QString &fileName);

// The per-user folder for settings written where the program folder cannot
// be: $XDG_CONFIG_HOME/quorvin/ (default ~/.config/quorvin/).
QString UserConfigDir();
// The per-user folder for what the programs make (recordings, snapshots):
// $XDG_DATA_HOME/quorvin/ (default ~/.local/share/quorvin/).
QString UserDataDir();
// Whether files can be created in the folder.
bool IsFolderWritable(const QString &folder);
