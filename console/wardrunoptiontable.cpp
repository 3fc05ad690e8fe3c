/*
 * Builds the DDL of a name/value option table, holds the console's default options and inserts
 * those a table lacks. The table name is checked before it is pasted into any statement. The
 * insertion's ON CONFLICT clause works through the primary key and the unique OptionNo index, so
 * the DDL has to run first.
 */
#include "wardrunoptiontable.h"

#include "dbconnection.h"
#include "dbschema.h"
#include "dbtransaction.h"

#include <QRegularExpression>

bool IsValidOptionTableName(const QString &table)
{
    // The first class takes one character and the second up to 59 more, which makes the limit of
    // 60; an empty name fails for want of a first character.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,59}$"));
    return re.match(table).hasMatch();
}

static void CheckOptionTableName(const QString &table)
{
    if (!IsValidOptionTableName(table))
        DatabaseError(QStringLiteral("Invalid option table name '%1'").arg(table));
}

QStringList OptionTableStatements(const TDbDialect &d, const QString &table)
{
    CheckOptionTableName(table);
    // OptionValue is wider than the values the console shows: it also holds
    // the settings password's hash text. One row per name, so that two
    // programs filling in defaults at once cannot double a row.
    QStringList s = TableWithAudit(
        d, table,
        QStringLiteral("OptionID %1 NOT NULL CONSTRAINT PK_%2 PRIMARY KEY, OptionNo varchar(50) NOT NULL, "
                       "OptionValue varchar(255), OptionType varchar(20)")
            .arg(d.KeyType(), table));
    // A statement of its own, so that a table which already exists still gets the index.
    s << QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS IX_%1_OptionNo ON %1 (OptionNo)").arg(table);
    return s;
}

const QList<TOptionDefault> &WardrunDefaultOptions()
{
    static const QList<TOptionDefault> defaults = [] {
        QList<TOptionDefault> d;
        // The key follows from the position: the first option gets WRO_000001, the ninth,
        // AlarmTip_CallCenter, WRO_000009. Add new options at the end: one put in before
        // AutoStartupWardrun would take WRO_000025, and a table already holding that key would
        // silently skip it through ON CONFLICT DO NOTHING.
        auto add = [&d](const QString &no, const char *type, const QString &value) {
            d.append({no, QString::fromLatin1(type), value,
                      QStringLiteral("WRO_%1").arg(d.size() + 1, 6, 10, QLatin1Char('0'))});
        };
        const QString yes = QStringLiteral("True"), no = QStringLiteral("False");
        for (int i = 1; i <= 8; ++i)
            add(QStringLiteral("AlarmRegionName%1").arg(i), "string", QStringLiteral("Region %1").arg(i));
        add(QStringLiteral("AlarmTip_CallCenter"), "boolean", yes);
        add(QStringLiteral("AlarmTip_DefendAtHome"), "boolean", no);
        add(QStringLiteral("AlarmTip_ThreatUnDefend"), "boolean", yes);
        add(QStringLiteral("AlarmTip_EmergencyCall"), "boolean", yes);
        add(QStringLiteral("AlarmTip_DefendOutHome"), "boolean", no);
        add(QStringLiteral("AlarmTip_UnDefend"), "boolean", no);
        for (int i = 1; i <= 8; ++i)
            add(QStringLiteral("AlarmTip_RegionAlarm%1").arg(i), "boolean", yes);
        add(QStringLiteral("SettingPasswordCtrl"), "boolean", no);
        add(QStringLiteral("SettingPassword"), "string", QString());
        add(QStringLiteral("AutoStartupWardrun"), "boolean", no);
        return d;
    }();
    return defaults;
}

const TOptionDefault *FindWardrunDefaultOption(const QString &optionNo)
{
    // The loop variable refers into the static list, so the returned pointer stays valid after the
    // call and is not the caller's to delete.
    for (const TOptionDefault &d : WardrunDefaultOptions())
        if (d.OptionNo == optionNo)
            return &d;
    return nullptr;
}

int InsertMissingOptionRows(TMyADOConnection &conn, const QString &table,
                            const QList<TOptionDefault> &defaults)
{
    CheckOptionTableName(table);
    const QString t = conn.CheckedTableName(table);
    // The unique name index turns a second program inserting the same
    // default row in the same moment into nothing (DO NOTHING).
    const QString sql = QStringLiteral("INSERT INTO %1 (OptionID, OptionNo, OptionValue, OptionType, "
                                       "SYS_CreateTime, SYS_ModifyTime) VALUES (?, ?, ?, ?, ?, ?) "
                                       "ON CONFLICT DO NOTHING")
                            .arg(t);
    const QString have = QStringLiteral("SELECT 1 FROM %1 WHERE OptionNo = ?").arg(t);
    TDbTransaction trans(conn);
    int added = 0;
    const QDateTime now = conn.GetCurrTime();
    for (const TOptionDefault &d : defaults) {
        // A row that has the name is left alone even if its value is NULL, so a cleared setting
        // does not return to its default.
        if (conn.SQLExist(have, {d.OptionNo}))
            continue;
        const QVariant value = d.OptionValue.isEmpty() ? QVariant() : QVariant(d.OptionValue);
        added += conn.ExecSQL(sql, {d.ReservedKey, d.OptionNo, value, d.OptionType, now, now});
    }
    trans.Commit();
    return added;
}
