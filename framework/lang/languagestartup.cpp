/*
 * Moves texts from the language table into the programs' string variables, and from there into the
 * display names and format settings. A start or a switch first settles the current index, then
 * loads that language's file, runs the caller's reload routines and, if asked, applies the
 * formats. The order matters, because each step reads what the one before it left. A start takes
 * the language from the settings file, while a switch writes it back there.
 */
#include "languagestartup.h"

#include "formatsettings.h"
#include "language.h"
#include "langlog.h"

#include <QDebug>

#include <iterator>

// Writes through the Var pointers, so code that reads the variables sees the new text without
// being told. Entries the file lacks keep their present text; ResetStringTable() is the way back
// to English.
void ReloadStringTable(const TLangStringTable &table)
{
    for (const TLangStringEntry &e : table)
        GetLangStr(*e.Var, QLatin1String(e.Key));
}

void ResetStringTable(const TLangStringTable &table)
{
    for (const TLangStringEntry &e : table)
        *e.Var = QString::fromLatin1(e.Default);
}

// Searches the tables in order and stops at the first match, so a key present in two tables gives
// the entry of the earlier one. The result points into the table itself and is not the caller's to
// free.
const TLangStringEntry *FindStringEntry(const QString &key)
{
    for (const TLangStringTable *t : AllStringTables())
        for (const TLangStringEntry &e : *t)
            if (key.compare(QLatin1String(e.Key), Qt::CaseInsensitive) == 0)
                return &e;
    return nullptr;
}

void LoadAppLanguageStrings()
{
    ReloadStringTable(APPStringTable());
    // Every program loads the APP texts, so the first start's come along.
    LoadFirstStartLanguageStrings();
    // The display-name keys come after the file's Language0..11 lines, so
    // they win over those.
    const QString *names[] = {
        &APP_Language_English, &APP_Language_SimpleChinese, &APP_Language_TraditionalChinese,
        &APP_Language_German,  &APP_Language_Spanish,       &APP_Language_French,
        &APP_Language_Italian, &APP_Language_Portuguese,    &APP_Language_Russian,
        &APP_Language_Turkish, &APP_Language_Slovak,        &App_Language_Custom};
    // The position in names is the language index, so its order has to match the language list:
    // names[3] is German, as is index 3. An empty text leaves the name in place.
    for (int i = 0; i < int(std::size(names)); ++i)
        Languages().SetDisplayName(i, *names[i]);
}

void LoadSYSLanguageStrings()
{
    // Right names 1 to 4 always start again from English; a file without
    // them shows the English names, not the previous language's.
    const TLangStringTable &t = SYSStringTable();
    for (const TLangStringEntry &e : t)
        for (int n = 1; n <= 4; ++n)
            if (e.Var == &RightNames[n])
                *e.Var = QString::fromLatin1(e.Default);
    ReloadStringTable(t);
}

namespace {

void TakeFirstChar(QChar &target, const QString &text)
{
    // An empty text keeps the present separator; of a longer one only the first character counts.
    if (!text.isEmpty())
        target = text.at(0);
}

}  // namespace

void ApplyLanguageFormats(TFormatSettings &fs)
{
    TakeFirstChar(fs.TimeSeparator, APP_TimeSeparator);
    TakeFirstChar(fs.DateSeparator, APP_DateSeparator);
    TakeFirstChar(fs.ThousandSeparator, APP_ThousandSeparator);
    TakeFirstChar(fs.DecimalSeparator, APP_DecimalSeparator);
    fs.ShortDateFormat = APP_DateFormat;
    fs.LongDateFormat = APP_LongDateFormat;
    fs.LongTimeFormat = APP_TimeFormat;
    fs.ShortTimeFormat = APP_ShortTimeStr;
    fs.TimeAMString = APP_TimeAmStr;
    fs.TimePMString = APP_TimePMStr;
    // The lists start with the seventh name: slot 0 takes WeekName7, slot 1 WeekName1, and slot 6
    // WeekName6. The long names follow the same shift.
    fs.ShortDayNames = {APP_WeekName7, APP_WeekName1, APP_WeekName2, APP_WeekName3,
                        APP_WeekName4, APP_WeekName5, APP_WeekName6};
    fs.LongDayNames = {APP_LongWeekName7, APP_LongWeekName1, APP_LongWeekName2, APP_LongWeekName3,
                       APP_LongWeekName4, APP_LongWeekName5, APP_LongWeekName6};
}

void ApplyLanguageFormats()
{
    ApplyLanguageFormats(FormatSettings());
}

void LoadFrameworkLanguageStrings(bool withSys)
{
    LoadDBLanguageStrings();
    LoadAppLanguageStrings();
    if (withSys)
        LoadSYSLanguageStrings();
}

namespace {

bool LoadAndReload(std::initializer_list<TLangReloadRoutine> reloads, bool applyFormats)
{
    const bool loaded = LoadLanguageFile(CurrLanguageFileName());
    // The routines run even when the load failed; they then read whatever the table held before.
    // Formats come last because they are copied from the APP variables these routines may refill.
    for (TLangReloadRoutine r : reloads)
        r();
    if (applyFormats)
        ApplyLanguageFormats();
    return loaded;
}

}  // namespace

bool StartProgramLanguage(std::initializer_list<TLangReloadRoutine> reloads, bool applyFormats)
{
    TNameValueFile ini;
    if (LoadQuorvinIni(ini)) {
        const int i = Languages().IndexOfCode(ini.ReadString(QStringLiteral("Language")));
        // Without a readable settings file or a known code, the index stays as it was, by default
        // the one from the user's locale.
        if (i >= 0)
            SetCurrLanguageIndex(i);
    }
    return LoadAndReload(reloads, applyFormats);
}

bool SwitchProgramLanguage(const QString &code, std::initializer_list<TLangReloadRoutine> reloads,
                           bool applyFormats)
{
    const int i = Languages().IndexOfCode(code);
    if (i < 0)
        return false;
    // Has to precede the load, which takes its file name from the current index. From here on the
    // result is true, even if the file or the setting fails; false means only an unknown code.
    SetCurrLanguageIndex(i);
    LoadAndReload(reloads, applyFormats);
    // Stores the list's own spelling, so a switch to "deu" is written as "DEU".
    if (!WriteLanguageSetting(Languages().Code(i)))
        qCWarning(lcLang) << "Quorvin.ini: the language setting could not be written";
    return true;
}
