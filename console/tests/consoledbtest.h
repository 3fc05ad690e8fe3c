/*
 * Gives a database test one connection with both schemas registered and a business object bound to
 * it. SetUp runs the engine fixture's set-up first and binds Biz only when that succeeded, so a
 * derived fixture has to call this SetUp before it touches Biz. The helpers read through the same
 * Conn() that Biz uses, which lets a test write with one and check with the other.
 */
#pragma once
// A database with the framework's and the console's schema, on both engines.
#include "dbtestenv.h"

#include "dbconnection.h"
#include "dbdataset.h"
#include "dbschema.h"
#include "wardrunbiz.h"
#include "wardrunschema.h"

#include <QStringList>

class ConsoleDbTest : public TDbEngineTest {
protected:
    void RegisterSchema(TSchemaRegistry &registry) override
    {
        RegisterFrameworkSchema(registry);
        RegisterWardrunSchema(registry);
    }
    void SetUp() override
    {
        TDbEngineTest::SetUp();
        // A skip or fatal failure only returns from the base SetUp, so it has to be tested again
        // here.
        if (IsSkipped() || HasFatalFailure())
            return;
        SetMasterKey(1);
        Biz.SetConnection(&Conn());
    }
    QVariant Value(const QString &sql, const TSqlParams &params = {})
    {
        return Conn().SQLValue(sql, QVariant(), params);
    }
    int Count(const QString &table, const QString &where = {}, const TSqlParams &params = {})
    {
        // One arg call fills both markers, so a "%1" inside where would stay as it is.
        return Conn()
            .SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                          .arg(table, where.isEmpty() ? "" : " WHERE " + where),
                      0, params)
            .toInt();
    }
    // The option rows as "key|name|value|type", by name.
    QStringList OptionRows()
    {
        QStringList out;
        auto ds = Conn().OpenSQL(
            "SELECT OptionID, OptionNo, OptionValue, OptionType FROM Wardrun_Option ORDER BY OptionNo");
        for (ds->First(); !ds->Eof(); ds->Next())
            out << QStringList{ds->Fields(0)->AsString(), ds->Fields(1)->AsString(),
                               ds->Fields(2)->AsString(), ds->Fields(3)->AsString()}
                       .join('|');
        return out;
    }
    TWardrun_BizObject Biz;
};

// The keys of a list, in its order; frees the list.
template <class T, class F>
QStringList KeysOf(QList<T *> list, F key)
{
    QStringList out;
    for (T *item : list)
        out << key(*item);
    // The copied list shares its pointers with the caller's, which dangle from here on.
    qDeleteAll(list);
    return out;
}
