/*
 * Keeps the account list and an edit buffer for the one current account. The setters change only
 * the buffer and mark it changed; SaveIfChanged checks it and writes it through to the database
 * and the list. Select, Add and BeforeClose save first, so a failed check aborts them before the
 * current account changes. An added account lives only in the list until its first save marks it
 * stored.
 */
#include "sysaccounts.h"

#include "admin_strings.h"
#include "appmessage.h"
#include "framework_strings.h"

#include <QScopedValueRollback>

constexpr int RightStrLength = 200;

TUserManagement::TUserManagement(TMyADOConnection &db, const QByteArray &loggedInUserID)
    : FDB(db), FBiz(db), FLoggedInUserID(loggedInUserID)
{}

TUserManagement::~TUserManagement() = default;

void TUserManagement::Changed()
{
    if (OnChanged)
        OnChanged();
}

TUser *TUserManagement::User(int index) const
{
    return index >= 0 && index < Count() ? FItems[size_t(index)].User.get() : nullptr;
}

bool TUserManagement::IsStored(int index) const
{
    return index >= 0 && index < Count() && FItems[size_t(index)].Stored;
}

QString TUserManagement::ItemText(int index) const
{
    const TUser *u = User(index);
    if (!u)
        return {};
    if (!IsStored(index) && u->UserNo.isEmpty() && u->UserName.isEmpty())
        return APP_SYS_Label_NoNameAcct;
    return u->UserNo + QLatin1Char('(') + u->UserName + QLatin1Char(')');
}

bool TUserManagement::IsAdminAccount(const TUser *user)
{
    return user && user->UserNo == QLatin1String("Admin");
}

bool TUserManagement::CurrIsAdmin() const
{
    return IsStored(FCurrIndex) && IsAdminAccount(CurrUser());
}

// Destroys the user objects, so pointers got from User() before this call are no longer valid.
void TUserManagement::ClearUsers()
{
    FItems.clear();
    FCurrIndex = -1;
    FEdits = {};
    FDataChanged = false;
}

void TUserManagement::LoadUsers()
{
    {
        // While this is set Select does nothing; it is rolled back even when loading throws.
        const QScopedValueRollback loading(FInLoading, true);
        ClearUsers();
        const QList<TUser *> list = FBiz.LoadUserList();
        // The list hands over raw pointers; from here each item owns its user.
        for (TUser *u : list)
            FItems.push_back({std::unique_ptr<TUser>(u), true});
    }
    ShowCurrUser(Count() > 0 ? 0 : -1);
}

void TUserManagement::ShowCurrUser(int index)
{
    FCurrIndex = User(index) ? index : -1;
    FEdits = {};
    if (const TUser *u = CurrUser()) {
        FEdits.ID = u->UserNo;
        FEdits.Name = u->UserName;
        // Padding and cutting to exactly 200 characters keeps at(n) in range for short or empty
        // strings. A stored "101" ticks Rights[0] and Rights[2], which are rights 1 and 3.
        const QString rights = u->RightStr.leftJustified(RightStrLength, QLatin1Char('0'), true);
        for (int n = 0; n < AccountRightBoxes; ++n)
            FEdits.Rights[n] = rights.at(n) == QLatin1Char('1');
    }
    FDataChanged = false;
    Changed();
}

void TUserManagement::SetID(const QString &value)
{
    if (!CurrUser() || CurrIsAdmin() || value == FEdits.ID)
        return;
    FEdits.ID = value;
    FDataChanged = true;
}

void TUserManagement::SetName(const QString &value)
{
    if (!CurrUser() || CurrIsAdmin() || value == FEdits.Name)
        return;
    FEdits.Name = value;
    FDataChanged = true;
}

void TUserManagement::SetPassword(const QString &value)
{
    // No Admin test here, unlike ID, name and rights: the Admin account's password can be changed.
    if (!CurrUser() || value == FEdits.Password)
        return;
    FEdits.Password = value;
    FDataChanged = true;
}

void TUserManagement::SetConfirmPassword(const QString &value)
{
    if (!CurrUser() || value == FEdits.ConfirmPassword)
        return;
    FEdits.ConfirmPassword = value;
    FDataChanged = true;
}

void TUserManagement::SetRight(int n, bool value)
{
    // Rights count from 1 but the array from 0, so right 1 is Rights[0].
    if (!CurrUser() || CurrIsAdmin() || n < 1 || n > AccountRightBoxes || FEdits.Rights[n - 1] == value)
        return;
    FEdits.Rights[n - 1] = value;
    FDataChanged = true;
}

void TUserManagement::CheckInput()
{
    const TUser *u = CurrUser();
    if (!u)
        return;
    const QString id = FEdits.ID.trimmed(), name = FEdits.Name.trimmed();
    if (id.isEmpty())
        ShowErrorAndAbort(APP_SYS_Tip_InputAcctID);
    if (name.isEmpty())
        ShowErrorAndAbort(APP_SYS_Tip_InputAcctName);
    // Only a new account must have a password; for a stored one an empty field means the password
    // stays.
    if (!IsStored(FCurrIndex) && FEdits.Password.isEmpty())
        ShowErrorAndAbort(APP_SYS_Tip_InputPassword);
    if (!FEdits.Password.isEmpty()) {
        if (FEdits.Password.size() < 6)
            ShowErrorAndAbort(APP_SYS_PasswordLenError);
        if (FEdits.Password != FEdits.ConfirmPassword)
            ShowErrorAndAbort(APP_SYS_PasswordConfirmError);
    }
    if (FBiz.CheckUserNo(id, u->UserID))
        ShowErrorAndAbort(APP_SYS_AcctIDExists);
    if (FBiz.CheckUserName(name, u->UserID))
        ShowErrorAndAbort(APP_SYS_AcctNameExists);
}

QString TUserManagement::GetRightStr() const
{
    QString s(RightStrLength, QLatin1Char('0'));
    for (int n = 0; n < AccountRightBoxes; ++n)
        if (FEdits.Rights[n])
            s[n] = QLatin1Char('1');
    return s;
}

void TUserManagement::SaveCurrUser()
{
    TUser *u = CurrUser();
    if (!u)
        return;
    // Saved on a copy: a failed write leaves the record as it was.
    TUser saved = *u;
    // For Admin the copy keeps its stored ID, name and rights, so only a password can change.
    if (!CurrIsAdmin()) {
        saved.UserNo = FEdits.ID.trimmed();
        saved.UserName = FEdits.Name.trimmed();
        saved.RightStr = GetRightStr();
    }
    std::optional<QString> newPassword;
    if (!FEdits.Password.isEmpty())
        newPassword = FEdits.Password;
    FBiz.SaveUser(saved, newPassword);
    *u = saved;
    // Reached only when the write did not throw, so a failed first save leaves the account marked
    // as new.
    FItems[size_t(FCurrIndex)].Stored = true;
    FDataChanged = false;
    Changed();
}

void TUserManagement::SaveIfChanged()
{
    if (!FDataChanged)
        return;
    CheckInput();
    SaveCurrUser();
}

void TUserManagement::Select(int index)
{
    if (FInLoading || index == FCurrIndex || !User(index))
        return;
    SaveIfChanged();
    // Add appends, so an unfilled new account can only be the last item. Removing it does not
    // shift the target: with the new one at 3 and index 1 chosen, 1 still names the same account.
    if (!FDataChanged && FEdits.ID.isEmpty() && FCurrIndex >= 0 && FCurrIndex == Count() - 1 &&
        !IsStored(FCurrIndex)) {
        // An added account never filled in goes again.
        FItems.pop_back();
        FCurrIndex = -1;
    }
    ShowCurrUser(index);
}

void TUserManagement::Add()
{
    if (CurrUser()) {
        if (FDataChanged)
            SaveIfChanged();
        else if (FEdits.ID.isEmpty())
            return;  // an empty new account is already being edited
    }
    auto u = std::make_unique<TUser>();
    // The key is made now, before any save, so the checks and the delete have an ID to work with.
    u->UserID = GetNextRecordKey();
    FItems.push_back({std::move(u), false});
    ShowCurrUser(Count() - 1);
}

void TUserManagement::Delete()
{
    TUser *u = CurrUser();
    if (!u)
        return;
    if (CurrIsAdmin())
        ShowErrorAndAbort(APP_SYS_CantDelAdmin);
    if (IsStored(FCurrIndex) && !FLoggedInUserID.isEmpty() && u->UserID == FLoggedInUserID)
        ShowErrorAndAbort(APP_SYS_CantDelSelf);
    // Only an untouched account with an empty ID goes without a question.
    if (!(FEdits.ID.isEmpty() && !FDataChanged) && !ShowConfirm(APP_SYS_ConfirmAcctDelete))
        return;
    FBiz.DeleteUser(u->UserID);
    const int at = FCurrIndex;
    FItems.erase(FItems.begin() + at);
    FCurrIndex = -1;
    // The next account moves into the gap. Deleting index 0 of 3 shows the new 0, index 2 of 3
    // shows 1, and the only one gives -1, no selection.
    ShowCurrUser(at < Count() ? at : Count() - 1);
}

void TUserManagement::BeforeClose()
{
    // An abort from the check passes on to the caller, which can then keep the window open.
    SaveIfChanged();
}
