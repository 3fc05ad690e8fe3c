// The database-away notice on a main window, offscreen: shown by the
// connection's report that the database went, over the foot of the window
// without taking the focus, following the window's size, gone when the
// database is back.
#include "dbawaynotice.h"
#include "dbconnection.h"
#include "dbstrings.h"
#include "guiapp.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>

#include <gtest/gtest.h>

TEST(DbAwayNotice, ShowsWhileTheDatabaseIsAwayWithoutStoppingTheWindow)
{
    TMyADOConnection conn;
    QMainWindow win;
    auto *edit = new QLineEdit(&win);
    win.setCentralWidget(edit);
    win.resize(800, 500);
    auto *notice = new TDbAwayNotice(conn, &win);
    win.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&win));
    edit->setFocus();
    EXPECT_FALSE(notice->isVisible());

    emit conn.Events().Lost(QStringLiteral("No PostgreSQL server answers at db1:5432"));
    ASSERT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QString(DBMsg_DatabaseAway));
    EXPECT_TRUE(notice->toolTip().contains(QLatin1String("db1:5432")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(edit->hasFocus());
    QTest::keyClicks(edit, QStringLiteral("typed"));  // the window goes on taking input
    EXPECT_EQ(edit->text(), QStringLiteral("typed"));

    for (const QSize size : {QSize(800, 500), QSize(420, 300), QSize(1200, 700)}) {
        win.resize(size);
        QApplication::processEvents();
        const QRect r = notice->geometry();
        EXPECT_TRUE(win.rect().contains(r)) << size.width();
        EXPECT_GE(r.height(), notice->heightForWidth(r.width())) << "the text is not cut";
        EXPECT_GT(r.top(), win.height() / 2) << "at the foot of the window";
    }
    win.resize(800, 500);
    SaveScreenShot(win, "QUORVIN_SCREENSHOT_DIR", QStringLiteral("database-away-notice"), 100);

    emit conn.Events().Restored();
    EXPECT_FALSE(notice->isVisible());
}
