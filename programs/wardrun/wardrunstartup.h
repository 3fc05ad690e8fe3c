#pragma once
// The console's start-up and shutdown pieces that need no main window: the
// settings file with the language, the one-instance lock, the login right,
// the automatic start at desktop log-on, and the media libraries' start
// and stop with the console's arguments.

#include <QString>

#include <memory>

class QLockFile;
struct TWardrunSettings;

// The right an account needs to log in to the console.
constexpr int WardrunLoginRightID = 4;

// "Quorvin.ini" into the settings, the language it names (its file and
// every string table), the application title. A file without the console's
// keys gets them written with their start values (other lines stay), so a
// first start leaves a complete file to edit.
void LoadWardrunSetting();
// The language of list entry Index: its file and every table reloaded, the
// regional formats applied again. False (nothing changes) for an index
// outside the list.
bool SetWardrunLanguage(int index);
// The reload routines of every table the console shows.
void ReloadWardrunLanguageTables();
// The console's keys, Language first, into "Quorvin.ini"; every other line
// stays where it is.
bool SaveWardrunSetting();

// One console per user: a lock file in the per-user runtime folder, held
// for the life of the returned object. Null when another console of this
// user holds it (a lock left by a process that is gone is taken over).
std::unique_ptr<QLockFile> TakeWardrunInstanceLock();
QString WardrunInstanceLockPath();

// Whether an account's rights text holds the console right.
bool HasWardrunRight(const QString &rightStr);

// The automatic start: an XDG autostart entry that starts the console with
// "-A -U<hex>" for the account, together with the machine credential of
// that account (the automatic login accepts nothing else). Remove deletes
// both. False when the entry could not be written.
QString WardrunAutoStartPath();
bool WriteAutoStart(const QString &userNo);
void RemoveAutoStart();

// Mediaweave and Replaydock with the video size of the settings and the
// fixed crop margins; their results are not examined. Stop releases both,
// Mediaweave first.
void InitMediaLibraries(const TWardrunSettings &settings);
void UnInitMediaLibraries();
