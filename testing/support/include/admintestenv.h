#pragma once
// A database with every table the administration program touches, on both
// engines, and small helpers of its tests.

#include "dbtestenv.h"

#include "appmessage.h"

#include <QDateTime>

#include <memory>

class TMyApplication;

class AdminDbTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override;
    void SetUp() override;
    int Rows(const QString &table, const QString &where = {}, const TSqlParams &params = {});
    // Adds a stored account and returns its record key.
    QByteArray AddAccount(const QString &userNo, const QString &name, const QString &rights,
                          const QString &password = QStringLiteral("secret1"));

    TScriptedUIService UI;
    std::unique_ptr<TUIServiceScope> UIScope;
};

// The administration windows' application module on that database, with
// the accounts "Admin" (every right, password "admin-pw") and "guard" (the
// console's right only, "guard-pw"); LogIn logs one of them in.
class AdminWindowTest : public AdminDbTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void LogIn(const char *userNo, const char *password);
    std::unique_ptr<TMyApplication> App;
};

QDateTime At(const char *text);  // "yyyy-MM-dd HH:mm:ss.zzz"
