// The console's font choices: the stand-ins, and the fallback when one is
// missing.
#include "guiapp.h"
#include "wardrunfonts.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

TEST(ConsoleFonts, StandInsAndFallbacks)
{
    const QStringList all{"DejaVu Sans", "DejaVu Sans Mono", "DSEG7 Classic", "Liberation Serif"};
    const QStringList bare{"Liberation Serif"};
    const struct {
        const char *requested;
        QStringList installed;
        const char *chosen;
    } cases[] = {
        {"Tahoma", all, "DejaVu Sans"},
        {"tahoma", all, "DejaVu Sans"},
        {"Tahoma", bare, ""},
        {"DS-Digital", all, "DSEG7 Classic"},
        {"DS-Digital Bold", all, "DSEG7 Classic"},
        {"DS-Digital", {"DejaVu Sans Mono"}, "DejaVu Sans Mono"},
        {"DS-Digital", bare, ""},
        {"Liberation Serif", all, "Liberation Serif"},
        {"Missing Family", all, "DejaVu Sans"},
        {"Missing Family", bare, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ResolveFontFamily(c.requested, c.installed), c.chosen) << c.requested;
}

TEST(ConsoleFonts, ThisMachinesFonts)
{
    // Qt's font database needs a GUI application object, so this comes before the first font call.
    TestApp();
    // What is installed decides which checks run, so a machine without the clock font passes too.
    const bool haveClock = QFontDatabase::families().contains(WardrunClockFamily());
    EXPECT_EQ(CheckDigitalFonts(), haveClock);
    if (haveClock) {
        EXPECT_EQ(QFontInfo(WardrunClockFont(20)).family(), WardrunClockFamily());
        EXPECT_TRUE(QFontInfo(WardrunClockFont(20, true, true)).italic());
    }
    if (QFontDatabase::families().contains("DejaVu Sans")) {
        EXPECT_EQ(QFontInfo(WardrunTextFont(9)).family(), "DejaVu Sans");
    }
    // Unlike ResolveFontFamily, this must give some family even for an unknown name.
    EXPECT_FALSE(WardrunFontFamily("No Such Family Anywhere").isEmpty());
}
