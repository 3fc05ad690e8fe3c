/*
 * Prepares a database test that also needs UI services and a master key: the schemas are
 * registered, the base fixture is set up, and the helpers then count rows and save accounts over
 * its connection.
 */
#include "admintestenv.h"

#include "dwschema.h"
#include "sysuser.h"
#include "wardrunschema.h"

void AdminDbTest::RegisterSchema(TSchemaRegistry &registry)
{
    RegisterFrameworkSchema(registry);
    RegisterDWSchema(registry);
    RegisterWardrunSchema(registry);
}

void AdminDbTest::SetUp()
{
    TDbEngineTest::SetUp();
    // A skip or fatal failure in the base only returns from the base, so it has to be checked here
    // before Conn() is used.
    if (IsSkipped() || HasFatalFailure())
        return;
    UIScope = std::make_unique<TUIServiceScope>(&UI);
    SetMasterKey(FND_GetNextSystemKey(Conn()));
}

int AdminDbTest::Rows(const QString &table, const QString &where, const TSqlParams &params)
{
    return Conn()
        .SQLValue(QStringLiteral("SELECT COUNT(*) FROM %1%2")
                      .arg(table, where.isEmpty() ? QString() : " WHERE " + where),
                  0, params)
        .toInt();
}

QByteArray AdminDbTest::AddAccount(const QString &userNo, const QString &name, const QString &rights,
                                   const QString &password)
{
    TSYS_UserBizObject biz(Conn());
    TUser u;
    u.UserID = GetNextRecordKey();
    u.UserNo = userNo;
    u.UserName = name;
    u.RightStr = rights;
    biz.SaveUser(u, password);
    return u.UserID;
}

// The milliseconds are part of the format: "2024-01-02 03:04:05.000" parses, the same text without
// ".000" gives an invalid QDateTime.
QDateTime At(const char *text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
