// The option tables and the console's options on both engines.
#include "consoledbtest.h"

#include "sysuser.h"
#include "wardrunoptions.h"

// Checks the option tables by working on one side and looking from the other: a test changes
// values through the option classes and reads the rows with plain SQL, or plants rows with SQL and
// loads them through the classes. LoadWardrunOptions fills a TWardrunOptionValues from the rows
// and SaveWardrunOptions writes it back, so changes to the struct reach the table at the save. The
// tests count on a Wardrun_Option table already filled with its default rows when they begin.
class ConsoleOptionsTest : public ConsoleDbTest {
protected:
    // A NULL comes back as an empty string here, so a test that must tell the two apart asks Value
    // directly.
    QString Stored(const QString &name)
    {
        return Value("SELECT OptionValue FROM Wardrun_Option WHERE OptionNo = ?", {name}).toString();
    }
    // A bare UPDATE: the row has to exist already, and the text goes in as it is, without the
    // hashing a save would do.
    void Store(const QString &name, const QString &value)
    {
        Conn().ExecSQL("UPDATE Wardrun_Option SET OptionValue = ? WHERE OptionNo = ?", {value, name});
    }
};

TEST_P(ConsoleOptionsTest, CreatingTheTableFillsEveryDefaultRow)
{
    Conn().ExecSQL("DROP TABLE Wardrun_Option");
    // The drop went round the option class, so the connection's view of the schema is renewed
    // before CheckAndCreateTable relies on it.
    Conn().RefreshSchemaInfo();
    TWardrunOption options(&Conn());
    options.CheckAndCreateTable();
    EXPECT_EQ(Count("Wardrun_Option"), 25);

    // Loading right after the creation needs no other patch.
    TWardrunOptionValues values;
    // Differs from the default, so reading "Region 1" afterwards proves that the load overwrote
    // the struct.
    values.AlarmRegionName[0] = "changed before loading";
    LoadWardrunOptions(options, values);
    EXPECT_EQ(values.AlarmRegionName[0], "Region 1");
    EXPECT_EQ(values.AlarmRegionName[7], "Region 8");
    EXPECT_TRUE(values.AlarmTip_CallCenter);
    EXPECT_FALSE(values.AlarmTip_DefendAtHome);
    EXPECT_TRUE(values.AlarmTip_RegionAlarm[7]);
    EXPECT_FALSE(values.SettingPasswordCtrl);
    EXPECT_TRUE(values.SettingPassword.isEmpty());
    EXPECT_FALSE(values.AutoStartupWardrun);
    EXPECT_TRUE(Value("SELECT OptionValue FROM Wardrun_Option WHERE OptionNo = 'SettingPassword'").isNull());

    // A table that exists keeps what it holds.
    Store("AlarmRegionName2", "North wing");
    // Whole rows are compared, so the second call may neither add a row nor put "North wing" back
    // to its default.
    const QStringList before = OptionRows();
    options.CheckAndCreateTable();
    EXPECT_EQ(OptionRows(), before);
}

TEST_P(ConsoleOptionsTest, AMissingRowReadsAsItsDefaultAndComesBack)
{
    Conn().ExecSQL(
        "DELETE FROM Wardrun_Option WHERE OptionNo IN ('SettingPasswordCtrl', 'AlarmTip_UnDefend')");
    TWardrunOption options(&Conn());
    TWardrunOptionValues values;
    // Set against the default: the false expected below can come only from the load, not from the
    // struct's own start value.
    values.AlarmTip_UnDefend = true;
    LoadWardrunOptions(options, values);
    EXPECT_FALSE(values.SettingPasswordCtrl);
    EXPECT_FALSE(values.AlarmTip_UnDefend);
    // Loading also repairs the table: the two deleted rows are written back with their defaults,
    // which brings the count to 25 again.
    EXPECT_EQ(Stored("SettingPasswordCtrl"), "False");
    EXPECT_EQ(Count("Wardrun_Option"), 25);

    Conn().ExecSQL("DELETE FROM Wardrun_Option WHERE OptionNo = 'AutoStartupWardrun'");
    // Setting an option whose row is gone works here because TWardrunOption knows a default for
    // it; the plain TAppOption in the next test raises instead.
    options.SetOptionValue("AutoStartupWardrun", true);
    EXPECT_EQ(Stored("AutoStartupWardrun"), "True");
}

TEST_P(ConsoleOptionsTest, AnOptionTableOfItsOwn)
{
    // A table name cannot be bound as an SQL parameter, so the constructor itself refuses one that
    // is no plain name.
    EXPECT_THROW(TAppOption(&Conn(), "Opt; DROP TABLE SYS_User"), EDatabaseError);

    TAppOption options(&Conn(), "Test_Option");
    options.CheckAndCreateTable();
    EXPECT_EQ(Count("Test_Option"), 0);
    EXPECT_FALSE(options.HaveOption("Limit"));
    // Caught by hand rather than with EXPECT_THROW because the message, which names the option, is
    // checked too.
    try {
        options.GetOptionValue("Limit");
        ADD_FAILURE() << "a missing option without a default must raise";
    } catch (const EDatabaseError &e) {
        EXPECT_EQ(e.Message(), "System option not found Limit");
    }
    EXPECT_THROW(options.SetOptionValue("Limit", 3), EDatabaseError);

    options.AddOption("Limit", "integer", "12");
    // An integer option with empty text must read as null and not as 0, while "12" reads as the
    // number 12.
    options.AddOption("Empty", "integer", "");
    // The apostrophe would end an SQL literal early if the value were pasted into the statement
    // unescaped.
    options.AddOption("Name", "string", "it's");
    EXPECT_TRUE(options.HaveOption("Limit"));
    EXPECT_EQ(options.GetOptionValue("Limit"), QVariant(12));
    EXPECT_TRUE(options.GetOptionValue("Empty").isNull());
    EXPECT_EQ(options.GetOptionValue("Name").toString(), "it's");
    options.SetOptionValue("Limit", 40);
    EXPECT_EQ(options.GetOptionValue("Limit"), QVariant(40));
    // Limit was the first option added, so its id begins with 00001; only the beginning is
    // compared.
    EXPECT_TRUE(
        Value("SELECT OptionID FROM Test_Option WHERE OptionNo = 'Limit'").toString().startsWith("00001"));
}

TEST_P(ConsoleOptionsTest, SavedValuesLoadBack)
{
    TWardrunOption options(&Conn());
    TWardrunOptionValues values;
    // Array indexes count from 0 and option names from 1: element 4 is stored as AlarmRegionName5,
    // and element 2 below as AlarmTip_RegionAlarm3.
    values.AlarmRegionName[4] = "Car park";
    values.AlarmTip_ThreatUnDefend = false;
    values.AlarmTip_RegionAlarm[2] = false;
    values.AutoStartupWardrun = true;
    SaveWardrunOptions(options, values);
    EXPECT_EQ(Stored("AlarmRegionName5"), "Car park");
    EXPECT_EQ(Stored("AlarmTip_RegionAlarm3"), "False");

    TWardrunOptionValues read;
    LoadWardrunOptions(options, read);
    EXPECT_EQ(read.AlarmRegionName, values.AlarmRegionName);
    EXPECT_EQ(read.AlarmTip_RegionAlarm, values.AlarmTip_RegionAlarm);
    EXPECT_FALSE(read.AlarmTip_ThreatUnDefend);
    EXPECT_TRUE(read.AutoStartupWardrun);
    // Biz was handed neither struct, so its answer shows that the saved flag reaches the rest of
    // the console.
    EXPECT_TRUE(Biz.IsAutoStartup());
}

TEST_P(ConsoleOptionsTest, SettingsPasswordIsStoredOnlyAsItsHash)
{
    TWardrunOption options(&Conn());
    TWardrunOptionValues values;
    values.SettingPasswordCtrl = true;
    // This changes the struct alone; the table gets the password with the save that follows.
    SetSettingPassword("n3w pass", values);
    SaveWardrunOptions(options, values);
    const QString hash = Stored("SettingPassword");
    EXPECT_TRUE(IsPasswordHashed(hash));
    EXPECT_FALSE(hash.contains("n3w"));
    EXPECT_TRUE(CheckSettingPassword(options, "n3w pass", values));
    EXPECT_FALSE(CheckSettingPassword(options, "n3w Pass", values));

    // Turning the password off keeps the stored one.
    values.SettingPasswordCtrl = false;
    // The switch must be off before this call: the new text is then ignored, and the save writes
    // the old hash again beside the switch's "False".
    SetSettingPassword("other", values);
    SaveWardrunOptions(options, values);
    EXPECT_EQ(Stored("SettingPassword"), hash);
    EXPECT_EQ(Stored("SettingPasswordCtrl"), "False");
}

// An earlier installation stored the password in the clear: it is still
// accepted, and the first right answer replaces it by its hash.
TEST_P(ConsoleOptionsTest, LegacyClearPasswordIsHashedAtItsFirstGoodCheck)
{
    Store("SettingPasswordCtrl", "True");
    Store("SettingPassword", "secret");
    TWardrunOption options(&Conn());
    TWardrunOptionValues values;
    LoadWardrunOptions(options, values);
    ASSERT_EQ(values.SettingPassword, "secret");

    // A wrong answer, here by one capital, must leave the clear text in place, or the user's real
    // password would be lost.
    EXPECT_FALSE(CheckSettingPassword(options, "Secret", values));
    EXPECT_EQ(Stored("SettingPassword"), "secret");

    EXPECT_TRUE(CheckSettingPassword(options, "secret", values));
    const QString stored = Stored("SettingPassword");
    EXPECT_TRUE(IsPasswordHashed(stored));
    // The struct has to follow the row: a later save from a struct still holding the clear text
    // would start from the old value.
    EXPECT_EQ(values.SettingPassword, stored);
    // This check runs against the hash and must leave it alone, since a hash made from the hash
    // would no longer match the password.
    EXPECT_TRUE(CheckSettingPassword(options, "secret", values));
    EXPECT_EQ(Stored("SettingPassword"), stored);

    // A clear value that reaches a save is hashed too.
    Store("SettingPassword", "older");
    LoadWardrunOptions(options, values);
    SaveWardrunOptions(options, values);
    // VerifyPassword ties the stored value to "older", and the next line makes sure that it is not
    // simply the clear text.
    EXPECT_TRUE(VerifyPassword("older", Stored("SettingPassword")));
    EXPECT_TRUE(IsPasswordHashed(Stored("SettingPassword")));
}

// Runs each TEST_P above once for each engine in the list; DbEngineName supplies the ending of the
// test names.
INSTANTIATE_TEST_SUITE_P(Engines, ConsoleOptionsTest, QUORVIN_DB_ENGINES, DbEngineName);
