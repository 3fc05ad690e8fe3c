/*
 * Gives database tests a ready business object. The base fixture opens the engine using the tables
 * registered here, then SetUp binds Biz to that connection and Tables and takes a master key from
 * the database.
 */
#pragma once
// A database with the framework's and the device model's schema (seed
// catalogue included) and a business object on it, on both engines.
#include "dbtestenv.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dmbiz.h"
#include "dmschema.h"

class DMDbTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterDMSchema(registry);
    }
    void SetUp() override
    {
        TDbEngineTest::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so without
        // this test Conn() would be used with no database behind it.
        if (IsSkipped() || HasFatalFailure())
            return;
        Biz.SetConnection(&Conn());
        Biz.SetParamTables(&Tables);
        SetMasterKey(FND_GetNextSystemKey(Conn()));
    }
    int Rows(const QString &table, const QString &where = {}, const TSqlParams &p = {})
    {
        return Conn()
            .SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                          .arg(table, where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where),
                      0, p)
            .toInt();
    }
    QVariant Value(const QString &sql, const TSqlParams &p = {})
    {
        return Conn().SQLValue(sql, QVariant(), p);
    }

    TDM_BizObject Biz;
    TDeviceParamTableManager Tables;
};
