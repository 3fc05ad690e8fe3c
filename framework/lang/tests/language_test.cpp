/*
 * Checks text-file decoding, loading of language files into global text variables, and switching
 * between languages. A typical LangTest writes a file into the temporary program folder, has
 * LoadLanguageFile read it into the shared language table, then runs loaders such as
 * LoadAppLanguageStrings that copy the table into variables like APP_Btn_OK. Those variables
 * change only in the second step. SwitchProgramLanguage and StartProgramLanguage do both steps
 * with the loaders they are given. Texts, table and current language are process-wide, so the
 * tests here that change them use the LangTest fixture, which resets them.
 */
#include "testhelpers.h"

#include "formatsettings.h"
#include "languagestartup.h"
#include "placeholders.h"
#include "textfile.h"
#include "admin_strings.h"
#include "logcapture.h"

#include <QLocale>

#include <functional>

#include <sys/stat.h>

namespace {

// Runs the five loaders that together must reach each entry of AllStringTables().
// GeneratedEnglishFileLoadsBackToTheDefaults depends on this: it sets each variable to "stale" and
// expects none to be left. A table with a loader of its own needs a call here.
void ReloadAll()
{
    LoadFrameworkLanguageStrings(true);
    LoadDMLanguageStrings();
    LoadDWLanguageStrings();
    LoadWardrunLanguageStrings();
    LoadAdminLanguageStrings();
}

}  // namespace

TEST(TextFile, DecodesByMarkOrByCodePage)
{
    // The cases with a mark pass CP1252, which has no Chinese characters. A right result therefore
    // shows that the mark decides and that the charset is not used.
    const QString zh = QString::fromUtf8("确定中文");
    struct Case {
        const char *name;
        QByteArray bytes;
        QByteArray charset;
        QString text;
        TTextEncoding encoding;
    } cases[] = {
        {"utf8 bom", "\xEF\xBB\xBF" + zh.toUtf8(), "CP1252", zh, TTextEncoding::Utf8Bom},
        {"utf16 le", Utf16LE(zh), "CP1252", zh, TTextEncoding::Utf16LE},
        {"utf16 be", Utf16BE(zh), "CP1252", zh, TTextEncoding::Utf16BE},
        {"gbk without mark", QByteArray("\xC8\xB7\xB6\xA8\xD6\xD0\xCE\xC4"), "CP936", zh,
         TTextEncoding::Ansi},
        {"big5", QByteArray("\xBD\x54\xA9\x77"), "CP950", QString::fromUtf8("確定"), TTextEncoding::Ansi},
        {"cp1251", QByteArray("\xCE\xCA"), "CP1251", QString::fromUtf8("ОК"), TTextEncoding::Ansi},
        {"cp1252", QByteArray("caf\xE9"), "CP1252", QString::fromUtf8("café"), TTextEncoding::Ansi},
        // A lead byte without its trail byte is marked, the rest still read.
        {"broken gbk", QByteArray("A\xC8"), "CP936", QString::fromUtf8("A\xEF\xBF\xBD"), TTextEncoding::Ansi},
        {"unknown charset", QByteArray("caf\xE9"), "NO-SUCH-CHARSET", QString::fromUtf8("café"),
         TTextEncoding::Ansi},
    };
    for (const Case &c : cases) {
        const TDecodedText d = DecodeTextBytes(c.bytes, c.charset);
        EXPECT_EQ(d.Text, c.text) << c.name;
        EXPECT_EQ(d.Encoding, c.encoding) << c.name;
        // Of the cases without a mark only the complete GBK one is encoded back. The broken one
        // could not match: "A\xC8" has become A and U+FFFD, and the byte C8 is gone. The name is
        // wrapped in QByteArray to compare characters, not pointers.
        if (c.encoding != TTextEncoding::Ansi || QByteArray(c.name) == "gbk without mark") {
            EXPECT_EQ(EncodeTextBytes(d.Text, d.Encoding, c.charset), c.bytes) << c.name;
        }
    }
    // CP1252 has no 中, which takes three bytes in UTF-8. UnicodeToAnsi skips the whole sequence
    // through Utf8SeqLen, so one "?" appears and not three.
    EXPECT_EQ(UnicodeToAnsi(QString::fromUtf8("a中b"), "CP1252"), QByteArray("a?b"));
}

TEST(TextFile, SplitsOnEveryLineEnd)
{
    QString brk;
    // The breaks here are CRLF, CR and LF in turn. Each ends a line, but only the first is
    // reported, so brk is "\r\n".
    EXPECT_EQ(SplitTextLines("a\r\nb\rc\nd", &brk), QStringList({"a", "b", "c", "d"}));
    EXPECT_EQ(brk, "\r\n");
    // Two breaks in a row enclose an empty line, while the break at the very end adds no line
    // after "b".
    EXPECT_EQ(SplitTextLines("a\n\nb\n", &brk), QStringList({"a", "", "b"}));
    EXPECT_EQ(brk, "\n");
    // Empty text has neither a line nor a break, so the reported break is the default "\r\n" and
    // not the "\n" left in brk by the call before.
    EXPECT_EQ(SplitTextLines("", &brk), QStringList());
    EXPECT_EQ(brk, "\r\n");
}

TEST(LanguageList, FixedOrderAndCodesWithoutCase)
{
    // The position of a code is its language index, and files use that index too: the key
    // Language5 names entry 5, FRA. A code put in the middle would shift the meaning of such keys
    // and of calls like SetCurrLanguageIndex(3).
    const QStringList codes{"ENU", "CHS", "CHT", "DEU", "ESP", "FRA",
                            "ITA", "PTG", "RUS", "TRK", "SKY", "CUS"};
    TLanguageList list;
    // A wrong count must stop the test here, because the loop runs to the list's own count and
    // would read past the end of codes if the list were longer.
    ASSERT_EQ(list.Count(), codes.size());
    for (int i = 0; i < list.Count(); ++i)
        EXPECT_EQ(list.Code(i), codes[i]);
    EXPECT_EQ(list.DisplayName(1), "Chinese (Simplified)");
    EXPECT_EQ(list.IndexOfCode("fra"), 5);
    EXPECT_EQ(list.IndexOfCode("XYZ"), -1);
    // An empty name is ignored, so entry 3 keeps its built-in one.
    list.SetDisplayName(3, "");
    EXPECT_EQ(list.DisplayName(3), "German");
    // The last entry has index 11. One past it gives an empty code instead of a failure.
    EXPECT_EQ(list.Code(12), "");
}

TEST(LanguageList, CodeOfTheUserLocale)
{
    // Among these cases only Chinese is split by region: zh_CN gives CHS, zh_TW and zh_HK give
    // CHT, while de_AT shares DEU with de_DE and pt_BR gets PTG. The "C" locale counts as English.
    // Japanese is not in the list and gives an empty code.
    struct Case {
        const char *locale;
        const char *code;
    } cases[] = {{"de_DE", "DEU"}, {"de_AT", "DEU"}, {"fr_FR", "FRA"}, {"zh_CN", "CHS"},
                 {"zh_TW", "CHT"}, {"zh_HK", "CHT"}, {"en_GB", "ENU"}, {"C", "ENU"},
                 {"ru_RU", "RUS"}, {"sk_SK", "SKY"}, {"pt_BR", "PTG"}, {"ja_JP", ""}};
    for (const Case &c : cases)
        EXPECT_EQ(LanguageCodeForLocale(QLocale(QString::fromLatin1(c.locale))), c.code) << c.locale;
}

TEST_F(LangTest, KeyRulesOfTheLanguageTable)
{
    // Each line tries one rule. The key is what stands before the first "=", blanks included, so "
    // APP_Btn_OK" is not APP_Btn_OK and that text keeps its default. The value is everything after
    // that "=", so a leading blank stays and "DB_Null=a=b" gives "a=b".
    WriteBytes(Home() + "Quorvin.ENU", "\xEF\xBB\xBF"
                                       " APP_Btn_OK=blank before the key\r\n"
                                       "APP_Btn_Cancel= leading blank kept\r\n"
                                       "app_btn_save=lower-case key\r\n"
                                       "APP_Btn_Add=first\r\n"
                                       "APP_Btn_Add=second\r\n"
                                       "APP_Btn_Remove=\r\n"
                                       "APP_Btn_Delete\r\n"
                                       "DB_Null=a=b\r\n"
                                       "# APP_Btn_Edit=no comments in these files\r\n");
    ASSERT_TRUE(LoadLanguageFile(CurrLanguageFileName()));
    ReloadAll();
    EXPECT_EQ(APP_Btn_OK, "OK");
    EXPECT_EQ(APP_Btn_Cancel, " leading blank kept");
    EXPECT_EQ(APP_Btn_Save, "lower-case key");
    // When a key is repeated, the first line wins.
    EXPECT_EQ(APP_Btn_Add, "first");
    // An empty value is a value and blanks the text. A line without "=", like the one for
    // APP_Btn_Delete, sets nothing, and the default stays.
    EXPECT_EQ(APP_Btn_Remove, "");
    EXPECT_EQ(APP_Btn_Delete, "Delete");
    EXPECT_EQ(DB_Null, "a=b");
    // "#" starts no comment: it is simply part of a key that matches no text.
    EXPECT_EQ(APP_Btn_Edit, "Edit");
    EXPECT_EQ(APP_Btn_Clear, "Clear");
}

TEST_F(LangTest, EncodingsOfLanguageFiles)
{
    const QString ok = QString::fromUtf8("确定"), cancel = QString::fromUtf8("取消");
    const QString body = "APP_Btn_OK=" + ok + "\r\nAPP_Btn_Cancel=" + cancel + "\r\n";
    struct Case {
        const char *code;
        // The CHS bytes carry no mark, so they need a code page. The only hint given is the file
        // name, as the current language remains at index 0, ENU, from SetUp. The other three files
        // are decoded by their marks.
        QByteArray bytes;
    } cases[] = {
        {"CHS", QByteArray("APP_Btn_OK=\xC8\xB7\xB6\xA8\r\nAPP_Btn_Cancel=\xC8\xA1\xCF\xFB\r\n")},
        {"CHT", Utf16LE(body)},
        {"DEU", Utf16BE(body)},
        {"FRA", "\xEF\xBB\xBF" + body.toUtf8()},
    };
    for (const Case &c : cases) {
        // All four files hold the same two words. Without this reset, a file that set nothing
        // would still pass on the texts left by the case before it.
        ResetStringTable(APPStringTable());
        WriteBytes(Home() + "Quorvin." + c.code, c.bytes);
        ASSERT_TRUE(LoadLanguageFile(Home() + "Quorvin." + c.code)) << c.code;
        LoadAppLanguageStrings();
        EXPECT_EQ(APP_Btn_OK, ok) << c.code;
        EXPECT_EQ(APP_Btn_Cancel, cancel) << c.code;
    }
}

TEST_F(LangTest, EveryTableTakesItsKeysOnly)
{
    // The mark has a literal of its own because a hex escape takes in all hex digits that follow
    // it. Written together with the text, "\xBFA" would be read as one escape.
    WriteBytes(Home() + "Quorvin.ENU", "\xEF\xBB\xBF"
                                       "APP_ErrorTitle=Fehler\r\n"
                                       "DB_FieldEmptyError=Feld [%s] leer\r\n"
                                       "APP_SYS_Label_AcctID=Konto\r\n"
                                       "App_DMMainCaption=Werkbank\r\n"
                                       "APP_DW_Label_CardNo=Kartennr.\r\n"
                                       "APP_Wardrun_Label_Event=Ereignis\r\n"
                                       "APP_ID_Right_7=Recht sieben\r\n");
    ASSERT_TRUE(LoadLanguageFile(CurrLanguageFileName()));
    ReloadAll();
    EXPECT_EQ(APP_ErrorTitle, "Fehler");
    EXPECT_EQ(DB_FieldEmptyError, "Feld [%s] leer");
    EXPECT_EQ(APP_SYS_Label_AcctID, "Konto");
    EXPECT_EQ(App_DMMainCaption, "Werkbank");
    EXPECT_EQ(APP_DW_Label_CardNo, "Kartennr.");
    EXPECT_EQ(APP_Wardrun_Label_Event, "Ereignis");
    EXPECT_EQ(RightNames[7], "Recht sieben");
    // Counts the variables that differ from their default over all tables. The file has seven
    // keys, each checked above, so a total of seven shows that none of them reached a second
    // variable.
    int changed = 0;
    for (const TLangStringTable *t : AllStringTables())
        for (const TLangStringEntry &e : *t)
            changed += *e.Var != QString::fromLatin1(e.Default);
    EXPECT_EQ(changed, 7);
}

TEST_F(LangTest, MissingFileAndMissingKeysKeepThePreviousLanguage)
{
    WriteBytes(Home() + "Quorvin.FRA", "APP_Btn_OK=D'accord\r\nAPP_Btn_Cancel=Annuler\r\n");
    WriteBytes(Home() + "Quorvin.CUS", "APP_Btn_Cancel=Abbruch\r\n");
    ASSERT_TRUE(SwitchProgramLanguage("FRA", {LoadDBLanguageStrings, LoadAppLanguageStrings}));
    EXPECT_EQ(APP_Btn_OK, "D'accord");

    // No default is put back for a key that the new file lacks. After the two switches the texts
    // are therefore a mix: OK comes from FRA and Cancel from CUS.
    ASSERT_TRUE(SwitchProgramLanguage("CUS", {LoadDBLanguageStrings, LoadAppLanguageStrings}));
    EXPECT_EQ(APP_Btn_OK, "D'accord");  // CUS lacks it: still French
    EXPECT_EQ(APP_Btn_Cancel, "Abbruch");

    // ITA has no file: the texts stay as they were.
    EXPECT_FALSE(LoadLanguageFile(Home() + "Quorvin.ITA"));
    // The result is true although no file was read, because ITA is a code of the list. The current
    // language moves to ITA while the texts still come from earlier files. An unknown code, like
    // XYZ below, returns false and leaves the current language alone.
    ASSERT_TRUE(SwitchProgramLanguage("ITA", {LoadDBLanguageStrings, LoadAppLanguageStrings}));
    EXPECT_EQ(APP_Btn_OK, "D'accord");
    EXPECT_EQ(APP_Btn_Cancel, "Abbruch");
    EXPECT_EQ(GetCurrLanguageCode(), "ITA");

    EXPECT_FALSE(SwitchProgramLanguage("XYZ", {LoadAppLanguageStrings}));
    EXPECT_EQ(GetCurrLanguageCode(), "ITA");
}

TEST_F(LangTest, DisplayNamesOfTheLanguages)
{
    // Two kinds of key set a display name. LanguageN goes by list index and takes effect in
    // LoadLanguageFile itself. APP_Language_... takes effect later, in LoadAppLanguageStrings, and
    // so overrides the first kind.
    WriteBytes(Home() + "Quorvin.ENU",
               "Language5=Francais\r\nLanguage3=\r\nLanguage9=Turkce\r\nAPP_Language_Turkish=Tuerkisch\r\n"
               "APP_Language_German=\r\n");
    ASSERT_TRUE(LoadLanguageFile(CurrLanguageFileName()));
    EXPECT_EQ(Languages().DisplayName(5), "Francais");
    EXPECT_EQ(Languages().DisplayName(3), "German");
    LoadAppLanguageStrings();
    // The display-name keys come last: their English default wins over Language5.
    EXPECT_EQ(Languages().DisplayName(5), "French");
    // Entry 9 was "Turkce" after the file was read, and APP_Language_Turkish then replaced it.
    EXPECT_EQ(Languages().DisplayName(9), "Tuerkisch");
    EXPECT_EQ(Languages().DisplayName(3), "German");  // an empty name changes nothing
    EXPECT_EQ(Languages().Count(), 12);
}

TEST_F(LangTest, RightNamesStartFromEnglishOnEveryReload)
{
    // Rights are counted from 1, which is why the loop below includes RightNamesCount itself.
    // Numbers 1 to 4 have English names and the others start empty.
    EXPECT_EQ(RightNames[1], "System Management");
    EXPECT_EQ(RightNames[4], "Wardrun");
    for (int n = 5; n <= RightNamesCount; ++n)
        ASSERT_TRUE(RightNames[n].isEmpty()) << n;

    WriteBytes(Home() + "Quorvin.DEU",
               "APP_ID_Right_1=Systemverwaltung\r\nAPP_ID_Right_5=Funf\r\nAPP_SYS_Btn_Clear=Leeren\r\n");
    WriteBytes(Home() + "Quorvin.FRA", "APP_SYS_Label_AcctID=Compte\r\n");
    ASSERT_TRUE(SwitchProgramLanguage("DEU", {LoadSYSLanguageStrings}));
    EXPECT_EQ(RightNames[1], "Systemverwaltung");
    ASSERT_TRUE(SwitchProgramLanguage("FRA", {LoadSYSLanguageStrings}));
    // FRA has no APP_ID_Right_1, yet the German name is gone, because LoadSYSLanguageStrings
    // starts this name from English each time. The fifth name and APP_SYS_Btn_Clear follow the
    // usual rule and keep the German text that FRA does not replace.
    EXPECT_EQ(RightNames[1], "System Management");
    EXPECT_EQ(RightNames[5], "Funf");  // not one of the four: stays
    EXPECT_EQ(APP_SYS_Btn_Clear, "Leeren");
}

TEST_F(LangTest, GeneratedEnglishFileLoadsBackToTheDefaults)
{
    // The generated file lies in the folder of the build. Home() would be the empty temporary
    // folder of this test.
    const QString enu = BuildProgramDir() + "/Quorvin.ENU";
    const QByteArray bytes = ReadBytes(enu);
    ASSERT_FALSE(bytes.isEmpty()) << qPrintable(enu);
    EXPECT_TRUE(bytes.startsWith("\xEF\xBB\xBF"));

    // Every key of the registry, in table order, once.
    QStringList keys;
    for (const TLangStringTable *t : AllStringTables())
        for (const TLangStringEntry &e : *t)
            keys.append(QString::fromLatin1(e.Key));
    QStringList fileKeys;
    // mid(3) drops the three bytes of the mark, which would otherwise stick to the first key. A
    // line without "=" gives index -1, for which left() returns the whole line, so it would show
    // up as a wrong key.
    for (const QString &line : SplitTextLines(QString::fromUtf8(bytes.mid(3))))
        fileKeys.append(line.left(line.indexOf('=')));
    EXPECT_EQ(fileKeys, keys);

    // SetUp has already put the defaults in place, so without this step the last loop would pass
    // even if nothing had been loaded.
    for (const TLangStringTable *t : AllStringTables())
        for (const TLangStringEntry &e : *t)
            *e.Var = QStringLiteral("stale");
    ASSERT_TRUE(LoadLanguageFile(enu));
    ReloadAll();
    for (const TLangStringTable *t : AllStringTables())
        for (const TLangStringEntry &e : *t)
            ASSERT_EQ(*e.Var, QString::fromLatin1(e.Default)) << e.Key;
}

TEST(StringRegistry, TablesAndTheirSizes)
{
    // These counts are fixed on purpose: a text added to or removed from a table needs its number
    // changed here too.
    std::map<QString, int> sizes;
    for (const TLangStringTable *t : AllStringTables())
        sizes[QString::fromLatin1(t->Name)] = t->Count;
    // The data layer's 28, then the repeated values' two and the text
    // longer than its column.
    EXPECT_EQ(sizes["DB"], 28 + 3);
    EXPECT_EQ(sizes["APP"], 155);
    EXPECT_EQ(sizes["SYS"], 55 + 200);
    EXPECT_EQ(sizes["DM"], 308);
    EXPECT_EQ(sizes["DW"], 274);
    EXPECT_EQ(sizes["Wardrun"], 318);
    // The registry finds a key whatever its case, just as the language table accepts app_btn_save.
    const TLangStringEntry *e = FindStringEntry("app_btn_ok");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Var, &APP_Btn_OK);
    // Blanks at either end and an empty default belong to the texts and must not be trimmed or
    // filled in.
    EXPECT_EQ(APP_Caption_TipForm, "  Tip");
    EXPECT_EQ(APP_Wardrun_Tip_ResetX470Fail, "Failed reset X470 ");
    EXPECT_EQ(APP_Wardrun_Hint_RecrodPlayBar, "");
    EXPECT_EQ(DMText_DownloadSucceed, "Download Succeed!");
    // The variable has its text, but the registry holds no key of that name.
    EXPECT_EQ(FindStringEntry("DMText_DownloadSucceed"), nullptr);
}

TEST(StringRegistry, PlacesOfATextFilledByKind)
{
    // "%s" takes the next value from texts and "%d" the next from numbers, each list with its own
    // position. A translation may therefore swap them: "Zeile %d von %s" still gets 7 and "Tor" in
    // the right places. A "%" before any other character, or at the end, is copied as it stands,
    // and values left over are ignored.
    const struct {
        const char *text;
        QStringList texts;
        QList<qint64> numbers;
        const char *filled;
    } cases[] = {
        {"%s, %s: %d of %d rows written", {"Gate", "calls"}, {3, 12}, "Gate, calls: 3 of 12 rows written"},
        {"Zeile %d von %s", {"Tor"}, {7}, "Zeile 7 von Tor"},  // the kinds in another order
        {"Please input %s start time %d!", {"Monday"}, {2}, "Please input Monday start time 2!"},
        {"at most %d holidays", {}, {20}, "at most 20 holidays"},
        {"[%s] and [%s]", {"a"}, {}, "[a] and [%s]"},  // no value left
        {"%s", {"50%d %s"}, {1}, "50%d %s"},           // values are not read again
        {"100% %x %", {"-"}, {1}, "100% %x %"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FillPlaceholders(QString::fromLatin1(c.text), c.texts, c.numbers),
                  QString::fromLatin1(c.filled))
            << c.text;
}

TEST_F(LangTest, RegionalFormatsFromTheStrings)
{
    WriteBytes(Home() + "Quorvin.DEU",
               "\xEF\xBB\xBF"
               "APP_DateFormat=dd.mm.yyyy\r\nAPP_DateSeparator=\r\nAPP_DecimalSeparator=,\r\n"
               "APP_ThousandSeparator=.\r\nAPP_TimeSeparator=\r\nAPP_WeekName7=So\r\n"
               "APP_LongWeekName1=Montag\r\nAPP_TimeAmStr=vorm.\r\n");
    ASSERT_TRUE(SwitchProgramLanguage("DEU", {LoadAppLanguageStrings}, false));
    TFormatSettings fs;
    // Set by hand so that the check below knows which separator was in force before the call.
    fs.DateSeparator = u'/';
    ApplyLanguageFormats(fs);
    EXPECT_EQ(fs.ShortDateFormat, "dd.mm.yyyy");
    EXPECT_EQ(fs.DateSeparator, u'/');  // empty separator keeps the one in force
    EXPECT_EQ(fs.TimeSeparator, u':');
    EXPECT_EQ(fs.DecimalSeparator, u',');
    EXPECT_EQ(fs.ThousandSeparator, u'.');
    EXPECT_EQ(fs.TimeAMString, "vorm.");
    // The keys count from Monday as 1, but the lists start with Sunday. APP_WeekName7 therefore
    // lands at index 0 and APP_LongWeekName1 at index 1.
    EXPECT_EQ(fs.ShortDayNames.first(), "So");
    EXPECT_EQ(fs.LongDayNames.at(1), "Montag");
    EXPECT_EQ(fs.LongTimeFormat, "HH:mm:ss");
    // In this date format "mm" is the month: March gives 03, whereas minutes would give 00 at
    // midnight.
    EXPECT_EQ(FormatDateTimeStr(fs.ShortDateFormat, QDateTime(QDate(2024, 3, 9), QTime(0, 0)), fs),
              "09.03.2024");
}

TEST_F(LangTest, StartTakesTheLanguageOfTheSettings)
{
    // The setting is in lower case. It is matched without regard to case, and the list's own
    // spelling, FRA, is what names the language file.
    WriteBytes(Home() + "Quorvin.ini", "IP=127.0.0.241\r\nLanguage=fra\r\n");
    WriteBytes(Home() + "Quorvin.FRA", "APP_Btn_OK=D'accord\r\n");
    EXPECT_TRUE(StartProgramLanguage({LoadDBLanguageStrings, LoadAppLanguageStrings}, false));
    EXPECT_EQ(GetCurrLanguageCode(), "FRA");
    EXPECT_EQ(CurrLanguageFileName(), Home() + "Quorvin.FRA");
    EXPECT_EQ(APP_Btn_OK, "D'accord");

    // A value that is no code of the list keeps the language in force.
    SetCurrLanguageIndex(3);
    WriteBytes(Home() + "Quorvin.ini", "Language=XYZ\r\n");
    EXPECT_FALSE(StartProgramLanguage({LoadAppLanguageStrings}, false));
    EXPECT_EQ(GetCurrLanguageCode(), "DEU");
}

TEST_F(LangTest, ALanguageFileThatIsNoFileOrTooLargeIsRefusedAndTheTextsStay)
{
    WriteBytes(Home() + "Quorvin.FRA", "APP_Btn_OK=D'accord\r\n");
    ASSERT_TRUE(SwitchProgramLanguage("FRA", {LoadAppLanguageStrings}, false));
    ASSERT_EQ(APP_Btn_OK, "D'accord");
    // Each would change the text if it were read.
    const QByteArray big = "APP_Btn_OK=Big\r\n" + QByteArray(kMaxTextFileBytes, ';') + "\r\n";
    // The size alone would not stop the first two: /dev/zero reports no length but never ends, and
    // opening a pipe for reading waits for a writer. ReadTextFileBytes refuses whatever is no
    // regular file before it opens it.
    const struct {
        const char *Name, *Code;
        std::function<void(const QString &)> Make;
    } cases[] = {
        {"/dev/zero through a link", "DEU", [](const QString &f) { QFile::link("/dev/zero", f); }},
        {"a pipe", "ITA", [](const QString &f) { ::mkfifo(QFile::encodeName(f).constData(), 0600); }},
        {"larger than a language file can be", "ESP", [&](const QString &f) { WriteBytes(f, big); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        const QString file = Home() + "Quorvin." + c.Code;
        c.Make(file);
        TLogCapture log("quorvin.lang");
        EXPECT_FALSE(LoadLanguageFile(file));
        EXPECT_TRUE(SwitchProgramLanguage(c.Code, {LoadAppLanguageStrings}, false));
        EXPECT_EQ(APP_Btn_OK, "D'accord");
        // One entry comes from the direct call and one from the switch, which tries the file again
        // and still returns true because the code is known.
        EXPECT_EQ(log.Count(file + " not read"), 2);
    }
}

// What is no language file (binary garbage, bytes that do not decode in
// the file's encoding, lines that name no text of the programs) is refused
// whole and the texts stay; a file that names one text is taken, even in
// UTF-16, whose bytes are half NUL.
TEST_F(LangTest, AFileThatIsNoLanguageFileIsRefusedAndTheTextsStay)
{
    WriteBytes(Home() + "Quorvin.FRA", "APP_Btn_OK=D'accord\r\n");
    ASSERT_TRUE(SwitchProgramLanguage("FRA", {LoadAppLanguageStrings}, false));
    ASSERT_EQ(APP_Btn_OK, "D'accord");
    // A fixed pattern, the same on each run. As 7919 is odd, 256 successive values of i give each
    // byte value once, NUL included. It starts with 13 and 252, which is no mark, so the bytes
    // count as code page text.
    QByteArray garbage;
    for (int i = 0; i < 5000; ++i)
        garbage.append(char((i * 7919 + 13) % 256));
    // The length given for the ITA bytes keeps what follows the NUL; without it the array would
    // end there. In the ESP bytes C3 opens a two-byte sequence that 28 cannot complete, and 98 is
    // unassigned in CP1251. APP_Btn_Nothing looks like a key but belongs to no text.
    const struct {
        const char *Name, *Code;
        QByteArray Bytes;
        const char *Why;
    } refused[] = {
        {"5,000 bytes of garbage", "DEU", garbage, "NUL"},
        {"a NUL among the lines", "ITA", QByteArray("APP_Btn_OK=Va\0bene\r\n", 18), "NUL"},
        {"UTF-8 that does not decode", "ESP",
         "\xEF\xBB\xBF"
         "APP_Btn_OK=\xC3\x28\xA0\xA1\r\n",
         "decode"},
        {"a code page byte that does not decode", "RUS", "APP_Btn_OK=\x98\r\n", "decode"},
        {"no line names a text", "PTG", "Title=Bom dia\r\nAPP_Btn_Nothing=nada\r\n", "no line"},
        {"empty", "TRK", "", "no line"},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.Name);
        const QString file = Home() + "Quorvin." + c.Code;
        WriteBytes(file, c.Bytes);
        TLogCapture log("quorvin.lang");
        EXPECT_FALSE(LoadLanguageFile(file));
        EXPECT_TRUE(SwitchProgramLanguage(c.Code, {LoadAppLanguageStrings}, false));
        EXPECT_EQ(APP_Btn_OK, "D'accord");
        // The table still holds the line from FRA, so a refused file neither clears nor replaces
        // it, and the loaders run by the switch set the same text again.
        EXPECT_EQ(LanguageTable().Lines(), QStringList{"APP_Btn_OK=D'accord"});
        EXPECT_GE(log.Count(file + " not read: "), 1);
        EXPECT_GE(log.Count(QLatin1String(c.Why)), 1);
    }
    // One line that names a text is enough: Title names none, but app_btn_ok does, in spite of its
    // case. Language10 sets a name in the language list and counts as well.
    const struct {
        const char *Name, *Code;
        QByteArray Bytes;
    } taken[] = {
        {"UTF-16", "CHT", Utf16LE("Title=x\r\napp_btn_ok=Hao\r\n")},
        {"a display name alone", "SKY", "Language10=Slovencina\r\n"},
    };
    for (const auto &c : taken) {
        SCOPED_TRACE(c.Name);
        WriteBytes(Home() + "Quorvin." + c.Code, c.Bytes);
        EXPECT_TRUE(LoadLanguageFile(Home() + "Quorvin." + c.Code));
    }
}
