#pragma once
// Right 1 ("System Management") guards each function of the administration
// program. It is read from SYS_User at each use, so an account whose right
// was taken away (or that was deleted) since its login is refused at once.

#include "dbconnection.h"

#include <QByteArray>

// Right n of the account as stored now; false when the account is gone.
bool StoredAccountHasRight(TMyADOConnection &db, const QByteArray &userID, int right);
// "You haven't authorization" and abort unless the stored account holds
// right 1.
void CheckAdminRight(TMyADOConnection &db, const QByteArray &userID);
