#pragma once
// Typed name/value options kept in a database table (TAppOption), the
// console's table Wardrun_Option with its defaults (TWardrunOption), the
// console's option values, and the settings-window password.
//
// A default option whose row is missing is read as its default and its row
// is put back; only a name without a default raises "System option not
// found <name>".

#include "wardrunoptiontable.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

class TMyADOConnection;

// Value from text by OptionType: an empty text is an empty string for
// "string" and null for every other type; "integer" a 32-bit integer,
// "float" and "money" a double (money to four decimals), "datetime" a date
// and time in the regional format, "boolean" true only for exactly "True";
// any other type the text. A text that does not convert raises
// EConvertError.
QVariant OptionValueFromText(const QString &optionType, const QString &text);
// Text from value by OptionType, the inverse of the above ("boolean" gives
// "True" or "False", "datetime" the regional short date and long time).
QString OptionTextFromValue(const QString &optionType, const QVariant &value);

class TOptionItem {
public:
    QString OptionNo;
    QString OptionValue;
    QString OptionType;
    QString OptionID;

    QVariant Value() const { return OptionValueFromText(OptionType, OptionValue); }
    void SetValue(const QVariant &value) { OptionValue = OptionTextFromValue(OptionType, value); }
};

class TAppOption {
public:
    // Binds to the table; no database access. Throws EDatabaseError for a
    // table name that is not a plain identifier.
    TAppOption(TMyADOConnection *conn, const QString &tableName);
    virtual ~TAppOption() = default;
    TAppOption(const TAppOption &) = delete;
    TAppOption &operator=(const TAppOption &) = delete;

    const QString &TableName() const { return FTableName; }
    void SetConnection(TMyADOConnection *conn) { FConn = conn; }
    TMyADOConnection &DB() const;

    // Creates the table when it is missing, then inserts every default row
    // that is missing (existing rows keep their values).
    void CheckAndCreateTable();
    // Appends one row with a new record key.
    void AddOption(const QString &optionNo, const QString &optionType, const QString &optionValue);
    bool HaveOption(const QString &optionNo);
    // The row of a name, after putting back a missing default row; nullopt
    // for a name without row or default.
    std::optional<TOptionItem> GetOption(const QString &optionNo);
    QVariant GetOptionValue(const QString &optionNo);
    void SetOptionValue(const QString &optionNo, const QVariant &value);

    // The defaults of this table (none in the base).
    virtual QList<TOptionDefault> DefaultOptions() const { return {}; }

protected:
    // Inserts the missing default rows; run by CheckAndCreateTable.
    virtual void InitDefaultOptions();

private:
    TMyADOConnection *FConn;
    QString FTableName;
    QString Table();  // the database's spelling, checked
};

// The console's option table Wardrun_Option with its 25 defaults.
class TWardrunOption : public TAppOption {
public:
    explicit TWardrunOption(TMyADOConnection *conn) : TAppOption(conn, WardrunOptionTableName()) {}
    QList<TOptionDefault> DefaultOptions() const override { return WardrunDefaultOptions(); }
};

// The console's option values; their start values are the defaults.
struct TWardrunOptionValues {
    std::array<QString, 8> AlarmRegionName{"Region 1", "Region 2", "Region 3", "Region 4",
                                           "Region 5", "Region 6", "Region 7", "Region 8"};
    bool AlarmTip_CallCenter = true;                                                           // alarm code 1
    bool AlarmTip_DefendAtHome = false;                                                        // code 3
    bool AlarmTip_ThreatUnDefend = true;                                                       // code 5
    bool AlarmTip_EmergencyCall = true;                                                        // code 2
    bool AlarmTip_DefendOutHome = false;                                                       // code 4
    bool AlarmTip_UnDefend = false;                                                            // code 6
    std::array<bool, 8> AlarmTip_RegionAlarm{true, true, true, true, true, true, true, true};  // codes 7..14
    bool SettingPasswordCtrl = false;
    // The stored form: a salted hash, or the clear text an older
    // installation wrote (still accepted, see CheckSettingPassword).
    QString SettingPassword;
    bool AutoStartupWardrun = false;

    // Whether the alarm tip pops up for an alarm code (1..14); false for
    // other codes.
    bool AlarmTipForCode(int alarmCode) const;
};

// The program's option values.
TWardrunOptionValues &WardrunOptions();

// Reads the 25 options into the values (all or, on an error, none).
void LoadWardrunOptions(TAppOption &options, TWardrunOptionValues &values = WardrunOptions());
// Writes the values back in one transaction. SettingPassword is written
// only while SettingPasswordCtrl is on, so turning the password off keeps
// the stored one; a clear text still held is hashed first.
void SaveWardrunOptions(TAppOption &options, TWardrunOptionValues &values = WardrunOptions());

// The settings-window prompt: true when the typed password matches. A clear
// text from an older installation is compared in constant time and, on a
// match, replaced by its hash at once, in the values and in the table.
bool CheckSettingPassword(TAppOption &options, const QString &typed,
                          TWardrunOptionValues &values = WardrunOptions());
// The settings window's new password, held as its hash (empty: none). It
// reaches the table with SaveWardrunOptions.
void SetSettingPassword(const QString &newPassword, TWardrunOptionValues &values = WardrunOptions());
