// A test home's program folder is the test's own: whatever a test writes
// there (the console's alarm sound, a language file, a new sound) leaves
// the build's program folder as the build made it.
#include "testhome.h"

#include "apppaths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

namespace {

// Every file of the program folder that a test home offers, with its bytes
// (not the settings file, which a home starts without).
QMap<QString, QByteArray> Resources(const QString &dir)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, {QStringLiteral("Quorvin.*"), QStringLiteral("*.wav"), QStringLiteral("*.png")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString name = QDir(dir).relativeFilePath(file);
        if (name.compare(QLatin1String("Quorvin.ini"), Qt::CaseInsensitive) == 0)
            continue;
        if (name.startsWith(QLatin1String("Sound/")) || name.startsWith(QLatin1String("Ani/")) ||
            !name.contains(QLatin1Char('/'))) {
            QFile f(file);
            files.insert(name, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        }
    }
    return files;
}

}  // namespace

TEST(TestHome, WhatATestWritesInItsProgramFolderLeavesTheBuildAlone)
{
    const QString build = GetProgramDir();
    const QMap<QString, QByteArray> before = Resources(build);
    ASSERT_TRUE(before.contains(QStringLiteral("Sound/Alarm.wav"))) << build.toStdString();
    ASSERT_TRUE(before.contains(QStringLiteral("Quorvin.ENU")));
    {
        TTestHome home;
        ASSERT_NE(home.ProgramDir(), build);
        const QMap<QString, QByteArray> offered = Resources(home.ProgramDir());
        EXPECT_EQ(offered, before) << "the installation's files, as the build made them";
        for (auto it = offered.cbegin(); it != offered.cend(); ++it) {
            QFile f(home.ProgramDir() + it.key());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << it.key().toStdString();
        }
        EXPECT_TRUE(home.WriteProgramFile(QStringLiteral("Quorvin.FRA"), "APP_Btn_OK=D'accord\r\n"));
        QFile added(home.ProgramDir() + "Sound/Added.wav");
        EXPECT_TRUE(added.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(Resources(build), before);
}
