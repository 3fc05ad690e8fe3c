#pragma once
// What the administration program's window tests share: the accounts of
// its database, and the program as a user starts it.

#include "admintestenv.h"
#include "apptestenv.h"
#include "testhome.h"

#include "adminstartup.h"

#include <QGuiApplication>

#include <memory>

// Two accounts: "Admin" with every right, "guard" with the console's only.
class AdminAccountsTest : public AdminDbTest {
protected:
    void SetUp() override
    {
        AdminDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        AddAccount("Admin", "Admin", AdminRightStr(), "admin-pw");
        AddAccount("guard", "Guard", QStringLiteral("0001") + QString(196, '0'), "guard-pw");
    }
};

// The program as started from the desktop: the first start finds the
// user's database settings and makes nothing; the login dialog takes the
// account; the main window offers the functions of that database.
class StewardoProgramTest : public AdminAccountsTest {
protected:
    void SetUp() override
    {
        AdminAccountsTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        Home = std::make_unique<TTestHome>();
        Home->WriteDatabaseSettings(Db());
        QGuiApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        Program.reset();
        Home.reset();
    }
    std::unique_ptr<TTestHome> Home;
    std::unique_ptr<TStewardoProgram> Program;
};
