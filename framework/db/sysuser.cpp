/*
 * Keeps operator accounts in SYS_User, checks their passwords and deletes time-stamped rows by
 * range. An account passes between the table and a TUser through BuildFromDataSet and
 * SaveToDataSet, and GetUser, SaveUser and ChangePass each open their own data set for it.
 * Authenticate joins GetUser, VerifyPassword and ChangePass, so a matching login may also write to
 * the table. The public date-range deletions differ only in table, column and file types, and all
 * end in ClearRange.
 */
#include "sysuser.h"

#include "dbdataset.h"
#include "dbunique.h"
#include "framework_strings.h"

#include <sodium.h>

#include <stdexcept>

static void EnsureSodium()
{
    // The static makes sodium_init run once, even when several threads arrive together. It returns
    // 0 or 1 on success and a negative value on failure; a failure stays in rc, so later calls
    // throw as well.
    static const int rc = sodium_init();
    if (rc < 0)
        throw std::runtime_error("libsodium could not be initialised");
}

QString HashPassword(const QString &password)
{
    EnsureSodium();
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    // The result is a zero-terminated ASCII string that carries its own random salt and cost
    // limits. Hashing one password twice therefore gives two different strings: compare through
    // VerifyPassword, not by equality.
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

bool IsPasswordHashed(const QString &stored)
{
    // VerifyPassword and Authenticate both choose their path by this prefix, so a change of hash
    // algorithm has to be followed here.
    return stored.startsWith(QLatin1String("$argon2id$"));
}

bool VerifyPassword(const QString &typed, const QString &stored)
{
    EnsureSodium();
    const QByteArray pw = typed.toUtf8();
    if (IsPasswordHashed(stored)) {
        // Salt and limits are read back from the stored string, so hashes made under other limits
        // still verify.
        const QByteArray h = stored.toLatin1();
        return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
    }
    // Compare digests so that neither content nor length shows in the time.
    const QByteArray st = stored.toUtf8();
    // Both digests have the same fixed size, which sodium_memcmp needs, whatever the lengths of
    // the two passwords.
    unsigned char a[crypto_generichash_BYTES], b[crypto_generichash_BYTES];
    crypto_generichash(a, sizeof a, reinterpret_cast<const unsigned char *>(pw.constData()),
                       quint64(pw.size()), nullptr, 0);
    crypto_generichash(b, sizeof b, reinterpret_cast<const unsigned char *>(st.constData()),
                       quint64(st.size()), nullptr, 0);
    return sodium_memcmp(a, b, sizeof a) == 0;
}

QString AdminRightStr()
{
    // 4 + 196 gives 200 characters: HasRight(4) is true, HasRight(5) is false, and HasRight(201)
    // lies past the end.
    return QStringLiteral("1111") + QString(196, QLatin1Char('0'));
}

void TUser::BuildFromDataSet(const TMyADODataSet &ds)
{
    // The ID is bytes in memory and text in the table. Latin-1 maps each byte to one character and
    // back, and the queries by UserID convert the same way.
    UserID = ds.FieldByName(QStringLiteral("UserID"))->AsString().toLatin1();
    UserNo = ds.FieldByName(QStringLiteral("UserNo"))->AsString();
    UserName = ds.FieldByName(QStringLiteral("UserName"))->AsString();
    Password = ds.FieldByName(QStringLiteral("Password"))->AsString();
    RightStr = ds.FieldByName(QStringLiteral("RightStr"))->AsString();
}

// Fills the fields only; the caller has to put the data set into Append or Edit first and call
// Post afterwards. Password is written as it stands, so it must already hold the value meant for
// storage.
void TUser::SaveToDataSet(TMyADODataSet &ds) const
{
    ds.FieldByName(QStringLiteral("UserID"))->SetAsString(QString::fromLatin1(UserID));
    ds.FieldByName(QStringLiteral("UserNo"))->SetAsString(UserNo);
    ds.FieldByName(QStringLiteral("UserName"))->SetAsString(UserName);
    ds.FieldByName(QStringLiteral("Password"))->SetAsString(Password);
    ds.FieldByName(QStringLiteral("RightStr"))->SetAsString(RightStr);
}

bool TUser::HasRight(int rightId) const
{
    // The range test comes first and guards at(); a right of 0, or one beyond a short or empty
    // RightStr, is simply not held.
    return rightId >= 1 && rightId <= RightStr.size() && RightStr.at(rightId - 1) == QLatin1Char('1');
}

const std::vector<TUniqueRule> &FrameworkUniqueRules()
{
    // The labels and messages are functions, so their text is fetched when a rule is reported and
    // not when this list is first built.
    static const std::vector<TUniqueRule> rules{
        // The name of the index that the first schema made already.
        {QStringLiteral("SYS_User_UserNo"),
         QStringLiteral("SYS_User"),
         {{QStringLiteral("UserNo")}},
         QString(),
         [] { return APP_SYS_Label_AcctID; },
         [] { return APP_SYS_AcctIDExists; }},
        {QStringLiteral("UX_SYS_User_UserName"),
         QStringLiteral("SYS_User"),
         {{QStringLiteral("UserName")}},
         QString(),
         [] { return APP_SYS_Label_AcctName; },
         [] { return APP_SYS_AcctNameExists; }},
        // The saved filters' names, over every object, without case.
        {QStringLiteral("UX_SYS_Query_QueryName"),
         QStringLiteral("SYS_Query"),
         {{QStringLiteral("QueryName"), true}},
         QString(),
         [] { return APP_Label_FilterName; },
         [] { return APP_FilterNameExist; }},
    };
    return rules;
}

void RegisterFrameworkUniqueRules()
{
    // The comma expression registers the rules and then yields true. Every TSYS_UserBizObject
    // constructor comes here, but the static lets only the first call register.
    static const bool registered = (RegisterUniqueRules(FrameworkUniqueRules()), true);
    (void)registered;
}

QString PatchFrameworkUniqueRules(TMyADOConnection &db)
{
    return RepeatedValuesText(EnsureUniqueIndexes(db, FrameworkUniqueRules()));
}

std::unique_ptr<TUser> TSYS_UserBizObject::GetUser(const QString &userNo)
{
    auto ds = FDB.OpenSQL(QStringLiteral("SELECT * FROM SYS_User WHERE UserNo = ?"), {userNo});
    if (ds->IsEmpty())
        return nullptr;
    auto u = std::make_unique<TUser>();
    u->BuildFromDataSet(*ds);
    return u;
}

QList<TUser *> TSYS_UserBizObject::LoadUserList()
{
    QList<TUser *> list;
    auto ds = FDB.OpenSQL(QStringLiteral("SELECT * FROM SYS_User ORDER BY UserNo"));
    for (ds->First(); !ds->Eof(); ds->Next()) {
        auto *u = new TUser();
        u->BuildFromDataSet(*ds);
        list << u;
    }
    return list;
}

void TSYS_UserBizObject::SaveUser(TUser &user, const std::optional<QString> &newPassword)
{
    // The hash goes into the caller's object before the database is touched, so it stays there
    // even when Post throws.
    if (newPassword)
        user.Password = HashPassword(*newPassword);
    auto ds = FDB.OpenSQL(QStringLiteral("SELECT * FROM SYS_User WHERE UserID = ?"),
                          {QString::fromLatin1(user.UserID)});
    // The row is found by UserID, so a changed UserNo or UserName renames the same account, while
    // an unknown UserID appends a new one.
    ds->KeyFieldName = QStringLiteral("UserID");
    if (ds->IsEmpty())
        ds->Append();
    else
        ds->Edit();
    // On failure the data set goes with its unposted edit.
    user.SaveToDataSet(*ds);
    ds->Post();
}

void TSYS_UserBizObject::DeleteUser(const QByteArray &userID)
{
    FDB.ExecSQL(QStringLiteral("DELETE FROM SYS_User WHERE UserID = ?"), {QString::fromLatin1(userID)});
}

void TSYS_UserBizObject::ChangePass(const QByteArray &userID, const QString &newPass)
{
    auto ds =
        FDB.OpenSQL(QStringLiteral("SELECT * FROM SYS_User WHERE UserID = ?"), {QString::fromLatin1(userID)});
    ds->KeyFieldName = QStringLiteral("UserID");
    // An unknown ID ends here without an error, and the caller is not told.
    if (ds->IsEmpty())
        return;
    ds->Edit();
    ds->FieldByName(QStringLiteral("Password"))->SetAsString(HashPassword(newPass));
    ds->Post();
}

bool TSYS_UserBizObject::OtherHas(const QString &column, const QString &value, const QByteArray &userID)
{
    // The column name becomes part of the statement, so callers pass fixed names; only the value
    // is bound. The null default marks that no row has the value. A row with the caller's own
    // UserID does not count, so an account can keep its number when edited.
    const QVariant id = FDB.SQLValue(QStringLiteral("SELECT UserID FROM SYS_User WHERE %1 = ?").arg(column),
                                     QVariant(), {value});
    return !id.isNull() && id.toString() != QString::fromLatin1(userID);
}

bool TSYS_UserBizObject::CheckUserNo(const QString &userNo, const QByteArray &userID)
{
    return OtherHas(QStringLiteral("UserNo"), userNo, userID);
}

bool TSYS_UserBizObject::CheckUserName(const QString &userName, const QByteArray &userID)
{
    return OtherHas(QStringLiteral("UserName"), userName, userID);
}

std::unique_ptr<TUser> TSYS_UserBizObject::Authenticate(const QString &userNo, const QString &password)
{
    auto user = GetUser(userNo);
    if (!user || !VerifyPassword(password, user->Password))
        return nullptr;
    // Only a password that has just matched is turned into a hash; a failed login leaves the row
    // as it was.
    if (!IsPasswordHashed(user->Password)) {
        ChangePass(user->UserID, password);
        // ChangePass makes its own salted hash, which cannot be computed again here, so the row is
        // read back to make the returned object agree with it.
        if (auto fresh = GetUser(userNo))
            user->Password = fresh->Password;
    }
    return user;
}

void TSYS_UserBizObject::ClearRange(const QString &table, const QString &column, const QDateTime &startDate,
                                    const QDateTime &endDate, const QString &extra,
                                    const TSqlParams &extraParams)
{
    // Date-times as given, both ends included: a caller that wants whole
    // days passes the last day's 23:59:59.999.
    const QString t = FDB.CheckedTableName(table);
    // Names cannot be bound as values, so both are checked before they enter the statement, the
    // column against the table just checked.
    const QString c = FDB.CheckedColumnName(t, column);
    // Values follow the order of the placeholders: start, end, then those of extra. ClearCapture
    // thus gives "CapTime >= ? AND CapTime <= ? AND FileType IN (?, ?)" with four values. A start
    // later than the end matches no row.
    FDB.ExecSQL(QStringLiteral("DELETE FROM %1 WHERE %2 >= ? AND %2 <= ?%3").arg(t, c, extra),
                TSqlParams{startDate, endDate} + extraParams);
}

void TSYS_UserBizObject::ClearAlarm(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("Wardrun_Alarm"), QStringLiteral("AlarmTime"), s, e);
}

void TSYS_UserBizObject::ClearCallList(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("Wardrun_Call"), QStringLiteral("CallTime"), s, e);
}

void TSYS_UserBizObject::ClearCapture(const QDateTime &s, const QDateTime &e)
{
    // ClearCapture and ClearRecord share Wardrun_Cap and are kept apart only by file type. The two
    // lists do not overlap, so neither deletes the other's rows, and a type in neither list is
    // kept by both.
    ClearRange(QStringLiteral("Wardrun_Cap"), QStringLiteral("CapTime"), s, e,
               QStringLiteral(" AND FileType IN (?, ?)"), {QStringLiteral("JPG"), QStringLiteral("BMP")});
}

void TSYS_UserBizObject::ClearRecord(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("Wardrun_Cap"), QStringLiteral("CapTime"), s, e,
               QStringLiteral(" AND FileType IN (?, ?, ?)"),
               {QStringLiteral("AV"), QStringLiteral("Video"), QStringLiteral("Audio")});
}

void TSYS_UserBizObject::ClearEvent(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("Wardrun_Event"), QStringLiteral("EventTime"), s, e);
}

void TSYS_UserBizObject::ClearMessage(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("Wardrun_Message"), QStringLiteral("SendTime"), s, e);
}

void TSYS_UserBizObject::ClearPassRecord(const QDateTime &s, const QDateTime &e)
{
    ClearRange(QStringLiteral("DW_PassRecord"), QStringLiteral("PassTime"), s, e);
}
