#pragma once
// A database with every table the administration program touches, on both
// engines, and small helpers of its tests.

#include "dbtestenv.h"

#include "appmessage.h"

#include <QDateTime>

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

QDateTime At(const char *text);  // "yyyy-MM-dd HH:mm:ss.zzz"
