#pragma once
// What a program does with its language at start and on the language
// command, and the regional formats taken from the language strings.

#include "framework_strings.h"
#include "quorvinini.h"

#include <initializer_list>

struct TFormatSettings;

using TLangReloadRoutine = void (*)();

// Puts the formats of the language strings into fs (the process-wide
// settings by default): separators from the first character of their
// strings (an empty string keeps the separator in force), the date and
// time formats, AM/PM and the day names, Sunday first.
void ApplyLanguageFormats(TFormatSettings &fs);
void ApplyLanguageFormats();

// The reload routines of the framework tables in their order: DB_, APP_,
// and APP_SYS_ when withSys.
void LoadFrameworkLanguageStrings(bool withSys);

// Start of a program: Language from "Quorvin.ini" (when it names a code of
// the list) sets the current language; the file Quorvin.<code> of the
// program folder is loaded (a missing file keeps the texts as they are);
// then the reload routines run in the order given and the formats are
// applied again. Returns whether a language file was loaded.
bool StartProgramLanguage(std::initializer_list<TLangReloadRoutine> reloads, bool applyFormats = true);
// The language command: the language of that code becomes current, its file
// is loaded, the reload routines run, the formats are applied and Language
// is written back to "Quorvin.ini". False for a code not in the list (then
// nothing changes).
bool SwitchProgramLanguage(const QString &code, std::initializer_list<TLangReloadRoutine> reloads,
                           bool applyFormats = true);
