/*
 * Writes and reads test files byte for byte, builds UTF-16 samples with their mark, and moves the
 * program folder for each LangTest through QUORVIN_HOME. SetUp changes the environment before it
 * calls InitAppPaths, so that Home() gives the temporary folder. TearDown points the paths back to
 * the build's folder in the same order.
 */
#pragma once
// Shared by the language tests: a temporary program folder and a clean
// slate of texts, language table and current language for each test.

#include "access_strings.h"
#include "apppaths.h"
#include "console_strings.h"
#include "devicemgr_strings.h"
#include "framework_strings.h"
#include "language.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A failed ASSERT leaves only this function; the calling test is marked as failed but runs on.
inline void WriteBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

inline QByteArray ReadBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QByteArray Utf16LE(const QString &text)
{
    QByteArray out("\xFF\xFE", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

inline QByteArray Utf16BE(const QString &text)
{
    QByteArray out("\xFE\xFF", 2);
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// The program folder of the build (where Quorvin.ENU was generated), as the
// test runner gives it.
inline QString BuildProgramDir()
{
    // Read once and kept. The first call must come before SetUp changes QUORVIN_HOME, which is why
    // SetUp begins with one; later calls still give the folder of the build.
    static const QString dir = qEnvironmentVariable("QUORVIN_HOME");
    return dir;
}

class LangTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        (void)BuildProgramDir();
        ASSERT_TRUE(FHome.isValid());
        FSavedXdg = qgetenv("XDG_CONFIG_HOME");
        qputenv("QUORVIN_HOME", FHome.path().toUtf8());
        qputenv("XDG_CONFIG_HOME", (FHome.path() + "/xdg").toUtf8());
        InitAppPaths();
        for (const TLangStringTable *t : AllStringTables())
            ResetStringTable(*t);
        LanguageTable().Clear();
        SetCurrLanguageIndex(0);
        FSavedNames.clear();
        for (int i = 0; i < Languages().Count(); ++i)
            FSavedNames.append(Languages().DisplayName(i));
    }
    void TearDown() override
    {
        qputenv("QUORVIN_HOME", BuildProgramDir().toUtf8());
        qputenv("XDG_CONFIG_HOME", FSavedXdg);
        InitAppPaths();
        for (const TLangStringTable *t : AllStringTables())
            ResetStringTable(*t);
        LanguageTable().Clear();
        // Display names live in this list and not in the string tables, so the resets above do not
        // reach them.
        Languages() = TLanguageList();
    }
    QString Home() const { return GetProgramDir(); }

    QTemporaryDir FHome;
    QByteArray FSavedXdg;
    QStringList FSavedNames;
};
