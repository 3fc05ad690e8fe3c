/*
 * Keeps typed options as text rows in a database table and maps the console's rows to the fields
 * of one values structure. Reading goes through GetOption, which can put a missing default row
 * back, and then converts the text by the row's type; writing converts the other way. Loading and
 * saving both walk the list built by OptionTargets and work on a copy, which replaces the caller's
 * values only when the whole pass has succeeded. The settings password is held as a hash or as
 * older clear text, which saving or a successful check turns into a hash.
 */
#include "wardrunoptions.h"

#include "consolelog.h"
#include "dbconnection.h"
#include "dbdataset.h"
#include "dbtransaction.h"
#include "formatsettings.h"
#include "sysuser.h"
#include "utils.h"

#include <algorithm>
#include <cmath>
#include <variant>
#include <vector>

// ---- value conversions ----------------------------------------------------------

QVariant OptionValueFromText(const QString &type, const QString &text)
{
    // Handled before the types, so an empty number or date is null and not a conversion error.
    if (text.isEmpty())
        return type == QLatin1String("string") ? QVariant(QString()) : QVariant();
    if (type == QLatin1String("integer")) {
        bool ok = false;
        // toInt also fails outside the 32-bit range, so "2147483648" raises the error just as
        // "abc" does.
        const int v = text.trimmed().toInt(&ok);
        if (!ok)
            throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
        return v;
    }
    if (type == QLatin1String("float") || type == QLatin1String("money")) {
        double v = 0;
        if (!TryStrToFloat(text.trimmed(), v))
            throw EConvertError(
                QStringLiteral("'%1' is not a valid floating point value").arg(text).toStdString());
        // Scaling by 10000 rounds money to four decimals: 1.23456 becomes 12345.6, rounds to 12346
        // and gives 1.2346.
        return type == QLatin1String("money") ? std::round(v * 10000.0) / 10000.0 : v;
    }
    if (type == QLatin1String("datetime")) {
        QDateTime v;
        if (!TryStrToDateTime(text.trimmed(), v))
            throw EConvertError(QStringLiteral("'%1' is not a valid date and time").arg(text).toStdString());
        return v;
    }
    // The comparison is exact and the text is not trimmed, so "true" and "True " both read as
    // false.
    if (type == QLatin1String("boolean"))
        return text == QLatin1String("True");
    return text;
}

QString OptionTextFromValue(const QString &type, const QVariant &value)
{
    // Null becomes an empty text for every type, which OptionValueFromText turns back into null,
    // or into an empty string for "string".
    if (value.isNull())
        return {};
    if (type == QLatin1String("integer"))
        return QString::number(value.toLongLong());
    if (type == QLatin1String("float"))
        return FloatToStr(value.toDouble());
    // Rounded here as well, so the stored text never holds more precision than reading would keep.
    if (type == QLatin1String("money"))
        return FloatToStr(std::round(value.toDouble() * 10000.0) / 10000.0);
    if (type == QLatin1String("datetime"))
        return DateTimeToStr(value.toDateTime());
    if (type == QLatin1String("boolean"))
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    return value.toString();
}

// ---- the option table -----------------------------------------------------------

TAppOption::TAppOption(TMyADOConnection *conn, const QString &tableName) : FConn(conn), FTableName(tableName)
{
    // The name is placed directly into SQL text, where it cannot be a bound parameter, so it is
    // checked once before any statement can use it.
    if (!IsValidOptionTableName(tableName))
        DatabaseError(QStringLiteral("Invalid option table name '%1'").arg(tableName));
}

TMyADOConnection &TAppOption::DB() const
{
    // A null connection is accepted by the constructor and reported only on use, which lets
    // SetConnection supply it later.
    if (!FConn)
        DatabaseError(QStringLiteral("The option table %1 has no connection").arg(FTableName));
    return *FConn;
}

QString TAppOption::Table()
{
    return DB().CheckedTableName(FTableName);
}

void TAppOption::CheckAndCreateTable()
{
    TMyADOConnection &db = DB();
    // Creating the table and filling in its defaults belong to one transaction, committed only
    // after both have succeeded.
    TDbTransaction trans(db);
    if (!db.TableExists(FTableName)) {
        for (const QString &stmt : OptionTableStatements(db.Dialect(), FTableName))
            db.ExecSQL(stmt);
        // The table was created behind the connection's schema information, which has to be read
        // again before the new table is used by name.
        db.RefreshSchemaInfo();
    }
    InitDefaultOptions();
    trans.Commit();
}

void TAppOption::InitDefaultOptions()
{
    const QList<TOptionDefault> defaults = DefaultOptions();
    // The base class has no defaults, so for a plain TAppOption this does nothing.
    if (!defaults.isEmpty())
        InsertMissingOptionRows(DB(), FTableName, defaults);
}

void TAppOption::AddOption(const QString &optionNo, const QString &optionType, const QString &optionValue)
{
    TMyADOConnection &db = DB();
    TDbTransaction trans(db);
    // One timestamp serves both columns, so a new row has equal creation and modification times.
    const QDateTime now = db.GetCurrTime();
    // Nothing here looks for an existing row of the same name; callers that need that use
    // HaveOption first. An empty value is stored as NULL.
    db.ExecSQL(QStringLiteral("INSERT INTO %1 (OptionID, OptionNo, OptionValue, OptionType, SYS_CreateTime, "
                              "SYS_ModifyTime) VALUES (?, ?, ?, ?, ?, ?)")
                   .arg(Table()),
               {QString::fromLatin1(GetNextRecordKey()), optionNo,
                optionValue.isEmpty() ? QVariant() : QVariant(optionValue), optionType, now, now});
    trans.Commit();
}

bool TAppOption::HaveOption(const QString &optionNo)
{
    return DB().SQLExist(QStringLiteral("SELECT 1 FROM %1 WHERE OptionNo = ?").arg(Table()), {optionNo});
}

std::optional<TOptionItem> TAppOption::GetOption(const QString &optionNo)
{
    TMyADOConnection &db = DB();
    // Should a name have several rows, the one with the lowest OptionID is read.
    const QString sql =
        QStringLiteral("SELECT OptionID, OptionNo, OptionValue, OptionType FROM %1 WHERE OptionNo = ? "
                       "ORDER BY OptionID")
            .arg(Table());
    auto ds = db.OpenSQL(sql, {optionNo});
    if (ds->IsEmpty()) {
        // A default whose row went missing is put back rather than failing
        // every later start.
        const QList<TOptionDefault> defaults = DefaultOptions();
        // Names are compared with case here, so a default is found only under its exact spelling.
        auto it = std::find_if(defaults.begin(), defaults.end(),
                               [&optionNo](const TOptionDefault &d) { return d.OptionNo == optionNo; });
        if (it == defaults.end())
            return std::nullopt;
        InsertMissingOptionRows(db, FTableName, {*it});
        ds = db.OpenSQL(sql, {optionNo});
        // If the row still cannot be read after the insert, the default is returned from memory
        // with its reserved key as the OptionID, so the caller gets a value all the same.
        if (ds->IsEmpty())
            return TOptionItem{it->OptionNo, it->OptionValue, it->OptionType, it->ReservedKey};
    }
    TOptionItem item;
    item.OptionID = ds->FieldByName(QStringLiteral("OptionID"))->AsString();
    item.OptionNo = ds->FieldByName(QStringLiteral("OptionNo"))->AsString();
    item.OptionValue = ds->FieldByName(QStringLiteral("OptionValue"))->AsString();
    item.OptionType = ds->FieldByName(QStringLiteral("OptionType"))->AsString();
    return item;
}

static QString OptionNotFound(const QString &optionNo)
{
    return QStringLiteral("System option not found %1").arg(optionNo);
}

QVariant TAppOption::GetOptionValue(const QString &optionNo)
{
    const std::optional<TOptionItem> item = GetOption(optionNo);
    if (!item)
        DatabaseError(OptionNotFound(optionNo));
    return item->Value();
}

void TAppOption::SetOptionValue(const QString &optionNo, const QVariant &value)
{
    TMyADOConnection &db = DB();
    // SaveWardrunOptions calls this inside its own transaction, so TDbTransaction has to allow
    // nesting on one connection. A default row put back by GetOption is covered by the same
    // transaction as the update.
    TDbTransaction trans(db);
    const std::optional<TOptionItem> item = GetOption(optionNo);
    if (!item)
        DatabaseError(OptionNotFound(optionNo));
    // The type comes from the row, not from the variant: true becomes "True" for a "boolean"
    // option. The row is therefore read before it is written.
    const QString text = OptionTextFromValue(item->OptionType, value);
    // The update goes by name, so every row of that name gets the new value.
    db.ExecSQL(
        QStringLiteral("UPDATE %1 SET OptionValue = ?, SYS_ModifyTime = ? WHERE OptionNo = ?").arg(Table()),
        {text.isEmpty() ? QVariant() : QVariant(text), db.GetCurrTime(), optionNo});
    trans.Commit();
}

// ---- the console's option values ------------------------------------------------

bool TWardrunOptionValues::AlarmTipForCode(int alarmCode) const
{
    switch (alarmCode) {
    case 1:
        return AlarmTip_CallCenter;
    case 2:
        return AlarmTip_EmergencyCall;
    case 3:
        return AlarmTip_DefendAtHome;
    case 4:
        return AlarmTip_DefendOutHome;
    case 5:
        return AlarmTip_ThreatUnDefend;
    case 6:
        return AlarmTip_UnDefend;
    default:
        // Codes 7 to 14 map to indexes 0 to 7, so code 9 reads index 2. The range tests come first
        // and keep other codes from reaching the array.
        return alarmCode >= 7 && alarmCode <= 14 && AlarmTip_RegionAlarm[size_t(alarmCode - 7)];
    }
}

TWardrunOptionValues &WardrunOptions()
{
    static TWardrunOptionValues values;
    return values;
}

namespace {

using TOptionTarget = std::variant<QString *, bool *>;

// The values in the table's order, beside their option names.
std::vector<std::pair<QString, TOptionTarget>> OptionTargets(TWardrunOptionValues &v)
{
    // The list holds pointers into v, so v must outlive it and stay where it is. Each entry's
    // pointer type decides whether the option is handled as text or as a bool; a new option needs
    // an entry here to be loaded and saved.
    std::vector<std::pair<QString, TOptionTarget>> t;
    // Option names count from 1 and the array from 0: "AlarmRegionName1" fills index 0.
    for (int i = 0; i < 8; ++i)
        t.emplace_back(QStringLiteral("AlarmRegionName%1").arg(i + 1), &v.AlarmRegionName[size_t(i)]);
    t.emplace_back(QStringLiteral("AlarmTip_CallCenter"), &v.AlarmTip_CallCenter);
    t.emplace_back(QStringLiteral("AlarmTip_DefendAtHome"), &v.AlarmTip_DefendAtHome);
    t.emplace_back(QStringLiteral("AlarmTip_ThreatUnDefend"), &v.AlarmTip_ThreatUnDefend);
    t.emplace_back(QStringLiteral("AlarmTip_EmergencyCall"), &v.AlarmTip_EmergencyCall);
    t.emplace_back(QStringLiteral("AlarmTip_DefendOutHome"), &v.AlarmTip_DefendOutHome);
    t.emplace_back(QStringLiteral("AlarmTip_UnDefend"), &v.AlarmTip_UnDefend);
    for (int i = 0; i < 8; ++i)
        t.emplace_back(QStringLiteral("AlarmTip_RegionAlarm%1").arg(i + 1),
                       &v.AlarmTip_RegionAlarm[size_t(i)]);
    t.emplace_back(QStringLiteral("SettingPasswordCtrl"), &v.SettingPasswordCtrl);
    t.emplace_back(QStringLiteral("SettingPassword"), &v.SettingPassword);
    t.emplace_back(QStringLiteral("AutoStartupWardrun"), &v.AutoStartupWardrun);
    return t;
}

const QString kSettingPassword = QStringLiteral("SettingPassword");

}  // namespace

void LoadWardrunOptions(TAppOption &options, TWardrunOptionValues &values)
{
    // GetOptionValue raises for a name with neither row nor default, and a text may fail to
    // convert; reading into a copy leaves the caller's values whole in both cases.
    TWardrunOptionValues read = values;
    for (auto &[name, target] : OptionTargets(read)) {
        const QVariant v = options.GetOptionValue(name);
        if (auto *text = std::get_if<QString *>(&target))
            **text = v.toString();
        else
            *std::get<bool *>(target) = v.toBool();
    }
    values = read;
}

void SaveWardrunOptions(TAppOption &options, TWardrunOptionValues &values)
{
    TWardrunOptionValues written = values;
    // The IsPasswordHashed test prevents hashing a hash, after which the typed password would no
    // longer match. An empty password stays empty.
    if (written.SettingPasswordCtrl && !written.SettingPassword.isEmpty() &&
        !IsPasswordHashed(written.SettingPassword))
        written.SettingPassword = HashPassword(written.SettingPassword);
    TDbTransaction trans(options.DB());
    for (auto &[name, target] : OptionTargets(written)) {
        // Only the password row is skipped; the switch itself is still written as off.
        if (name == kSettingPassword && !written.SettingPasswordCtrl)
            continue;
        if (auto *text = std::get_if<QString *>(&target))
            options.SetOptionValue(name, **text);
        else
            options.SetOptionValue(name, *std::get<bool *>(target));
    }
    trans.Commit();
    // Assigned after the commit, so a failed save leaves the values in memory as they were,
    // including a password not yet hashed.
    values = written;
}

bool CheckSettingPassword(TAppOption &options, const QString &typed, TWardrunOptionValues &values)
{
    const QString stored = values.SettingPassword;
    if (!VerifyPassword(typed, stored))
        return false;
    // Only a clear text that has just matched is replaced; an empty password is left empty and an
    // existing hash is kept.
    if (!stored.isEmpty() && !IsPasswordHashed(stored)) {
        const QString hash = HashPassword(typed);
        try {
            // The table is written first, so if that raises, the value in memory keeps the clear
            // text too and the next check tries again.
            options.SetOptionValue(kSettingPassword, hash);
            values.SettingPassword = hash;
        } catch (const EDatabaseError &e) {
            // The guard typed the right password: a failed re-hash must not
            // lock the settings away. The clear text stays until a later
            // check or save succeeds.
            qCWarning(lcConsole) << "The settings password could not be stored hashed:" << e.Message();
        }
    }
    return true;
}

void SetSettingPassword(const QString &newPassword, TWardrunOptionValues &values)
{
    // An empty password is not hashed, because an empty text is what marks that none is set.
    // SaveWardrunOptions recognises the hash made here and writes it unchanged.
    values.SettingPassword = newPassword.isEmpty() ? QString() : HashPassword(newPassword);
}
