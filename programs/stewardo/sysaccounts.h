#pragma once
// The account editor without its window: the account list, the edit boxes'
// values, change tracking, the input checks and the saves and deletes of
// SYS_User. The window shows what this holds and passes the operator's
// edits in; failed checks show their error box and abort (EAbort).
//
// Every edit of the shown account (ID, name, either password box, any right)
// marks it changed, so nothing typed is lost when the operator switches
// accounts or closes. A typed password is always hashed before it is
// stored, whatever it looks like.

#include "dbconnection.h"
#include "sysuser.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

constexpr int AccountRightBoxes = 4;

struct TAccountEdits {
    QString ID;
    QString Name;
    QString Password;
    QString ConfirmPassword;
    bool Rights[AccountRightBoxes] = {};
};

class TUserManagement {
public:
    // loggedInUserID: the account that runs the editor; it cannot delete
    // itself.
    TUserManagement(TMyADOConnection &db, const QByteArray &loggedInUserID);
    ~TUserManagement();
    TUserManagement(const TUserManagement &) = delete;
    TUserManagement &operator=(const TUserManagement &) = delete;

    // Called after every change of the list or of the shown account, for
    // the window to show it again.
    std::function<void()> OnChanged;

    void LoadUsers();
    void ClearUsers();

    int Count() const { return int(FItems.size()); }
    TUser *User(int index) const;
    bool IsStored(int index) const;
    QString ItemText(int index) const;
    int CurrentIndex() const { return FCurrIndex; }
    TUser *CurrUser() const { return User(FCurrIndex); }
    bool InLoading() const { return FInLoading; }
    bool DataChanged() const { return FDataChanged; }
    const TAccountEdits &Edits() const { return FEdits; }
    // The system account: ID, name and rights cannot be changed.
    bool CurrIsAdmin() const;
    static bool IsAdminAccount(const TUser *user);

    // The operator's edits. Changes of a read-only box are ignored.
    void SetID(const QString &value);
    void SetName(const QString &value);
    void SetPassword(const QString &value);
    void SetConfirmPassword(const QString &value);
    void SetRight(int n, bool value);  // n from 1

    // Selecting another account; a failing check of unsaved changes keeps
    // the current one (and aborts).
    void Select(int index);
    void Add();
    void Delete();
    // Saves unsaved changes before the window closes; aborts on a failing
    // check, and the window stays open.
    void BeforeClose();

    void CheckInput();
    QString GetRightStr() const;
    void SaveCurrUser();

private:
    struct TItem {
        std::unique_ptr<TUser> User;
        bool Stored = false;
    };
    TMyADOConnection &FDB;
    TSYS_UserBizObject FBiz;
    QByteArray FLoggedInUserID;
    std::vector<TItem> FItems;
    int FCurrIndex = -1;
    TAccountEdits FEdits;
    bool FDataChanged = false;
    bool FInLoading = false;

    void ShowCurrUser(int index);
    void SaveIfChanged();
    void Changed();
};
