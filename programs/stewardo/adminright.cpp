/*
 * Looks up an account's rights string in the database on each call, keeping no cached copy, and
 * turns a missing right into an error box and an abort.
 */
#include "adminright.h"

#include "appmessage.h"
#include "framework_strings.h"
#include "sysuser.h"

bool StoredAccountHasRight(TMyADOConnection &db, const QByteArray &userID, int right)
{
    if (userID.isEmpty())
        return false;
    const QVariant rights = db.SQLValue(QStringLiteral("SELECT RightStr FROM SYS_User WHERE UserID = ?"),
                                        QVariant(), {QString::fromLatin1(userID)});
    // Null covers both an account without a row and an empty RightStr column.
    if (rights.isNull())
        return false;
    TUser u;
    u.RightStr = rights.toString();
    return u.HasRight(right);
}

void CheckAdminRight(TMyADOConnection &db, const QByteArray &userID)
{
    if (!StoredAccountHasRight(db, userID, 1))
        ShowErrorAndAbort(APP_Tip_NoRightEnter);
}
