#pragma once
// Operator accounts (table SYS_User) and the administration program's
// date-range deletions. Passwords are stored as Argon2id hashes
// (crypto_pwhash_str); a clear-text value from older rows is still accepted
// and replaced by its hash at that login.

#include "dbconnection.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class TMyADODataSet;
struct TUniqueRule;

class TUser {
public:
    QString UserNo;
    QByteArray UserID;
    QString RightStr;
    QString Password;  // the stored value, never a typed password
    QString UserName;

    void BuildFromDataSet(const TMyADODataSet &ds);
    void SaveToDataSet(TMyADODataSet &ds) const;
    // Right n (from 1) is held when character n of RightStr is '1'.
    bool HasRight(int rightId) const;
};

QString HashPassword(const QString &password);
bool IsPasswordHashed(const QString &stored);
// A hash by the hash, anything else by an exact, constant-time comparison.
bool VerifyPassword(const QString &typed, const QString &stored);

// The rights of the first account: system, device and card management and
// the console, then 196 rights not held.
QString AdminRightStr();
// The number (and name) of that first account.
inline QString AdminUserNo()
{
    return QStringLiteral("Admin");
}

// The values the framework's windows keep unique, each held by a unique
// index: the account ID and the account name, compared as the account
// editor compares them (as typed, trimmed, with their case: the login takes
// the ID so), and a saved filter's name, without case, as the filter
// dialog compares it.
const std::vector<TUniqueRule> &FrameworkUniqueRules();
// Makes them known to this program, once (the accounts store and the
// filter store do it when they are made).
void RegisterFrameworkUniqueRules();
// The start-up patch of the accounts and saved filters: their unique
// indexes (EnsureUniqueIndexes); the values that rows repeat come back as
// the operator's text (empty when none).
QString PatchFrameworkUniqueRules(TMyADOConnection &db);

class TSYS_UserBizObject {
public:
    explicit TSYS_UserBizObject(TMyADOConnection &db) : FDB(db) { RegisterFrameworkUniqueRules(); }

    std::unique_ptr<TUser> GetUser(const QString &userNo);
    QList<TUser *> LoadUserList();  // the caller owns the list and its items
    // Writes the account's row (update or insert). The stored password is
    // the object's unless a new one is given, which is hashed first.
    void SaveUser(TUser &user, const std::optional<QString> &newPassword = std::nullopt);
    void DeleteUser(const QByteArray &userID);
    void ChangePass(const QByteArray &userID, const QString &newPass);
    bool CheckUserNo(const QString &userNo, const QByteArray &userID);
    bool CheckUserName(const QString &userName, const QByteArray &userID);
    // The account when the number exists and the password matches; a
    // clear-text stored password is replaced by its hash.
    std::unique_ptr<TUser> Authenticate(const QString &userNo, const QString &password);

    // Rows stamped from StartDate to EndDate, both included, compared as
    // date and time.
    void ClearAlarm(const QDateTime &startDate, const QDateTime &endDate);
    void ClearCallList(const QDateTime &startDate, const QDateTime &endDate);
    void ClearCapture(const QDateTime &startDate, const QDateTime &endDate);
    void ClearRecord(const QDateTime &startDate, const QDateTime &endDate);
    void ClearEvent(const QDateTime &startDate, const QDateTime &endDate);
    void ClearMessage(const QDateTime &startDate, const QDateTime &endDate);
    void ClearPassRecord(const QDateTime &startDate, const QDateTime &endDate);

private:
    TMyADOConnection &FDB;
    void ClearRange(const QString &table, const QString &column, const QDateTime &startDate,
                    const QDateTime &endDate, const QString &extra = {}, const TSqlParams &extraParams = {});
    bool OtherHas(const QString &column, const QString &value, const QByteArray &userID);
};
