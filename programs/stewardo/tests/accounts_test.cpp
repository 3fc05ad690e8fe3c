// The account editor's logic on both engines: what it shows, what marks an
// account changed, the checks, the rights text, the system account and the
// logged-in account, and that a typed password is always hashed.
#include "admintestenv.h"

#include "adminright.h"
#include "admin_strings.h"
#include "framework_strings.h"
#include "sysaccounts.h"

// Each test starts with three stored accounts and an editor opened for Admin as the logged-in
// account. Edits go in through the editor's setters and are saved by BeforeClose or by selecting
// another account. The results are then read back through a separate business object.
class AccountsTest : public AdminDbTest {
protected:
    void SetUp() override
    {
        AdminDbTest::SetUp();
        // A skip or fatal failure in the base SetUp only leaves that function, so it is asked for
        // again here before the connection is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        AdminID = AddAccount("Admin", "Admin", AdminRightStr());
        // The rights text has 200 characters, one for each right, counted from 1: "0001" and 196
        // zeros give the guard right 4 alone.
        GuardID = AddAccount("guard", "Guard", QStringLiteral("0001") + QString(196, '0'));
        AddAccount("Cards", "Card Office", QStringLiteral("0010") + QString(196, '0'));
        Editor = std::make_unique<TUserManagement>(Conn(), AdminID);
        // The list is loaded after the three accounts are stored, otherwise the editor would not
        // show them.
        Editor->LoadUsers();
    }
    // Reads the database past the editor, so a check sees what was saved and not what is typed.
    // The pointer is null when no account has this ID.
    std::unique_ptr<TUser> Stored(const QString &userNo)
    {
        return TSYS_UserBizObject(Conn()).GetUser(userNo);
    }
    // Searches by the saved ID, not by the text being typed. Adding, deleting or renaming can move
    // the entries, so the tests ask again before each selection.
    int IndexOf(const QString &userNo)
    {
        for (int i = 0; i < Editor->Count(); ++i)
            if (Editor->User(i)->UserNo == userNo)
                return i;
        return -1;
    }
    // Runs an editor step that must refuse with this box.
    template <class F>
    void ExpectRefused(F step, const QString &message)
    {
        // Boxes of earlier steps are dropped, so the count of one below covers this step alone.
        UI.Boxes.clear();
        EXPECT_THROW(step(), EAbort);
        // An ASSERT leaves only this helper, not the test; it keeps first() from being called on
        // an empty list.
        ASSERT_EQ(UI.Boxes.size(), 1);
        EXPECT_EQ(UI.Boxes.first().Text, message);
    }
    QByteArray AdminID, GuardID;
    std::unique_ptr<TUserManagement> Editor;
};

TEST_P(AccountsTest, ShowsTheFirstAccountByIDAndSavesAnEditedIDOnClose)
{
    ASSERT_EQ(Editor->Count(), 3);
    EXPECT_EQ(Editor->CurrentIndex(), 0);
    // Cards was stored after guard but is listed before it, which shows the order by ID.
    EXPECT_EQ(Editor->ItemText(0), QStringLiteral("Admin(Admin)"));
    EXPECT_EQ(Editor->ItemText(1), QStringLiteral("Cards(Card Office)"));
    EXPECT_TRUE(Editor->Edits().Password.isEmpty());

    Editor->Select(IndexOf("Cards"));
    EXPECT_EQ(Editor->Edits().ID, QStringLiteral("Cards"));
    // Rights in the edit fields count from 0, while SetRight counts from 1: the "0010" of Cards is
    // Rights[2], which is right 3.
    EXPECT_FALSE(Editor->Edits().Rights[0]);
    EXPECT_TRUE(Editor->Edits().Rights[2]);
    EXPECT_FALSE(Editor->DataChanged());
    // The blanks around the ID are cut off on saving, so the account is found as "CardDesk" below.
    Editor->SetID(QStringLiteral("  CardDesk "));
    Editor->BeforeClose();
    EXPECT_FALSE(Stored("Cards"));
    ASSERT_TRUE(Stored("CardDesk"));
    EXPECT_EQ(Editor->ItemText(Editor->CurrentIndex()), QStringLiteral("CardDesk(Card Office)"));
}

TEST_P(AccountsTest, EveryEditMarksTheAccountChanged)
{
    // The cases build on each other in this order: guard starts with "0001", right 2 makes it
    // "0101", and taking right 4 away leaves "0100".
    struct {
        const char *What;
        std::function<void(TUserManagement &)> Edit;
        std::function<void(const TUser &)> Check;
    } cases[] = {
        {"name", [](TUserManagement &e) { e.SetName("Night Guard"); },
         [](const TUser &u) { EXPECT_EQ(u.UserName, QStringLiteral("Night Guard")); }},
        {"right 2", [](TUserManagement &e) { e.SetRight(2, true); },
         [](const TUser &u) { EXPECT_EQ(u.RightStr.left(4), QStringLiteral("0101")); }},
        {"right 4", [](TUserManagement &e) { e.SetRight(4, false); },
         [](const TUser &u) { EXPECT_EQ(u.RightStr.left(4), QStringLiteral("0100")); }},
        {"password",
         [](TUserManagement &e) {
             e.SetPassword("new-secret");
             e.SetConfirmPassword("new-secret");
         },
         [](const TUser &u) { EXPECT_TRUE(VerifyPassword(QStringLiteral("new-secret"), u.Password)); }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.What);
        Editor->Select(IndexOf("guard"));
        c.Edit(*Editor);
        EXPECT_TRUE(Editor->DataChanged());
        Editor->Select(IndexOf("Admin"));  // switching saves
        auto u = Stored("guard");
        ASSERT_TRUE(u);
        c.Check(*u);
    }
}

TEST_P(AccountsTest, NewAccountWithRightsOneAndThreeStoresHashAndLogsIn)
{
    Editor->Add();
    // The place in the list is kept to check at the end that saving renames this same entry.
    const int at = Editor->CurrentIndex();
    EXPECT_EQ(Editor->ItemText(at), QStringLiteral("Unnamed"));
    EXPECT_EQ(Editor->CurrUser()->UserID.size(), 10);
    Editor->SetID(QStringLiteral("office"));
    Editor->SetName(QStringLiteral("Office"));
    Editor->SetRight(1, true);
    Editor->SetRight(3, true);
    // A new account needs a password.
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_Tip_InputPassword);
    // Five characters are too few. The confirmation is still empty here, yet the length is what
    // gets reported, so the length is checked before the two passwords are compared.
    Editor->SetPassword(QStringLiteral("short"));
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_PasswordLenError);
    Editor->SetPassword(QStringLiteral("office-pw"));
    Editor->SetConfirmPassword(QStringLiteral("office-px"));
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_PasswordConfirmError);
    Editor->SetConfirmPassword(QStringLiteral("office-pw"));
    // The refusals above left the typed values in the editor, so correcting the confirmation is
    // enough to save.
    Editor->BeforeClose();

    auto u = Stored("office");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->RightStr, QStringLiteral("1010") + QString(196, '0'));
    EXPECT_TRUE(IsPasswordHashed(u->Password));
    EXPECT_NE(u->Password, QStringLiteral("office-pw"));
    // The login takes the typed text, not the stored hash, and the rights check then uses the ID
    // of the account it returns.
    auto in = TSYS_UserBizObject(Conn()).Authenticate(QStringLiteral("office"), QStringLiteral("office-pw"));
    ASSERT_TRUE(in);
    EXPECT_TRUE(StoredAccountHasRight(Conn(), in->UserID, 1));
    EXPECT_EQ(Editor->ItemText(at), QStringLiteral("office(Office)"));
}

TEST_P(AccountsTest, TypedPasswordThatLooksLikeAHashIsHashedToo)
{
    // A real hash of "whatever". If the editor took it for an already hashed password and stored
    // it unchanged, "whatever" would log in.
    const QString fake = HashPassword(QStringLiteral("whatever"));
    Editor->Select(IndexOf("guard"));
    Editor->SetPassword(fake);
    Editor->SetConfirmPassword(fake);
    Editor->BeforeClose();
    auto u = Stored("guard");
    ASSERT_TRUE(u);
    EXPECT_NE(u->Password, fake);
    EXPECT_TRUE(VerifyPassword(fake, u->Password));
    EXPECT_FALSE(VerifyPassword(QStringLiteral("whatever"), u->Password));
}

TEST_P(AccountsTest, SystemAccountKeepsItsIDNameAndRightsButNotItsPassword)
{
    Editor->Select(IndexOf("Admin"));
    EXPECT_TRUE(Editor->CurrIsAdmin());
    // For the system account these three setters change nothing: no change is marked and the ID
    // field keeps its text.
    Editor->SetID(QStringLiteral("Boss"));
    Editor->SetName(QStringLiteral("Boss"));
    Editor->SetRight(1, false);
    EXPECT_FALSE(Editor->DataChanged());
    EXPECT_EQ(Editor->Edits().ID, QStringLiteral("Admin"));
    // Admin is also the logged-in account here, so this text shows that the system account is
    // checked before the own account.
    ExpectRefused([&] { Editor->Delete(); }, APP_SYS_CantDelAdmin);
    EXPECT_EQ(Editor->Count(), 3);

    Editor->SetPassword(QStringLiteral("admin-new"));
    Editor->SetConfirmPassword(QStringLiteral("admin-new"));
    Editor->BeforeClose();
    auto u = Stored("Admin");
    ASSERT_TRUE(u);
    EXPECT_TRUE(VerifyPassword(QStringLiteral("admin-new"), u->Password));
    EXPECT_EQ(u->RightStr, AdminRightStr());
    EXPECT_EQ(u->UserName, QStringLiteral("Admin"));
}

TEST_P(AccountsTest, LoggedInAccountCannotDeleteItself)
{
    // A second editor with guard logged in; in the fixture's editor that would be Admin, which is
    // refused for another reason.
    TUserManagement asGuard(Conn(), GuardID);
    asGuard.LoadUsers();
    for (int i = 0; i < asGuard.Count(); ++i)
        if (asGuard.User(i)->UserNo == QLatin1String("guard"))
            asGuard.Select(i);
    // Exactly one box may appear, so the refusal comes before any question about deleting.
    ExpectRefused([&] { asGuard.Delete(); }, APP_SYS_CantDelSelf);
    EXPECT_TRUE(Stored("guard"));
}

TEST_P(AccountsTest, DeleteAsksAndSelectsTheNextAccount)
{
    Editor->Select(IndexOf("Cards"));
    const int at = Editor->CurrentIndex();
    UI.Answers = {TMsgResult::No};
    Editor->Delete();
    EXPECT_TRUE(Stored("Cards"));
    ASSERT_EQ(UI.Boxes.size(), 1);
    EXPECT_EQ(UI.Boxes.first().Text, APP_SYS_ConfirmAcctDelete);

    UI.Answers = {TMsgResult::Yes};
    Editor->Delete();
    EXPECT_FALSE(Stored("Cards"));
    EXPECT_EQ(Editor->Count(), 2);
    // The list was Admin, Cards, guard. With Cards gone from place 1, guard moves up into it and
    // the selection stays at 1.
    EXPECT_EQ(Editor->CurrentIndex(), at);
    EXPECT_EQ(Editor->CurrUser()->UserNo, QStringLiteral("guard"));

    // The last item goes: the new last one is shown.
    UI.Answers = {TMsgResult::Yes};
    Editor->Delete();
    EXPECT_EQ(Editor->Count(), 1);
    EXPECT_EQ(Editor->CurrUser()->UserNo, QStringLiteral("Admin"));
}

TEST_P(AccountsTest, EmptyAddedAccountIsAddedOnceAndDroppedWhenLeft)
{
    Editor->Add();
    // The current account is still an empty new one, so the second Add brings no further entry: 3
    // + 1 = 4.
    Editor->Add();
    EXPECT_EQ(Editor->Count(), 4);
    // An untouched new account goes without a question.
    UI.Boxes.clear();
    Editor->Delete();
    EXPECT_TRUE(UI.Boxes.isEmpty());
    EXPECT_EQ(Editor->Count(), 3);

    Editor->Add();
    EXPECT_EQ(Editor->Count(), 4);
    // Leaving the untouched entry drops it without asking for the password that a filled new
    // account needs.
    Editor->Select(0);
    EXPECT_EQ(Editor->Count(), 3);
    EXPECT_EQ(Rows("SYS_User"), 3);
}

TEST_P(AccountsTest, ExistingIDOrNameOfAnotherAccountIsRefused)
{
    Editor->Select(IndexOf("guard"));
    Editor->SetID(QStringLiteral(" Cards "));
    // " Cards " is compared without its blanks. The refusal stops the switch, so guard stays
    // selected and can be corrected.
    ExpectRefused([&] { Editor->Select(IndexOf("Admin")); }, APP_SYS_AcctIDExists);
    EXPECT_EQ(Editor->CurrUser()->UserNo, QStringLiteral("guard"));  // still shown
    Editor->SetID(QStringLiteral("guard"));
    Editor->SetName(QStringLiteral("Card Office "));
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_AcctNameExists);
    Editor->SetName(QStringLiteral(" "));
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_Tip_InputAcctName);
    // The name is still blank from the step before, but the ID's text is expected: the ID is
    // checked first.
    Editor->SetID(QString());
    ExpectRefused([&] { Editor->BeforeClose(); }, APP_SYS_Tip_InputAcctID);
    // Its own ID and name are no clash.
    Editor->SetID(QStringLiteral("guard"));
    Editor->SetName(QStringLiteral("Guard"));
    Editor->BeforeClose();
    EXPECT_FALSE(Editor->DataChanged());
}

TEST_P(AccountsTest, RightOneIsCheckedOnTheStoredAccount)
{
    EXPECT_NO_THROW(CheckAdminRight(Conn(), AdminID));
    // The wording itself is written out here, so a change to the text shows up in this test.
    ExpectRefused([&] { CheckAdminRight(Conn(), GuardID); }, QStringLiteral("You haven't authorization"));
    // Taken away after the login: refused at the next use.
    const QByteArray office = AddAccount("office", "Office", QStringLiteral("1") + QString(199, '0'));
    EXPECT_NO_THROW(CheckAdminRight(Conn(), office));
    // The row is changed directly, without a new login. The check must therefore read the account
    // again at each use and not remember an earlier answer.
    Conn().ExecSQL("UPDATE SYS_User SET RightStr = ? WHERE UserID = ?",
                   {QString(200, '0'), QString::fromLatin1(office)});
    ExpectRefused([&] { CheckAdminRight(Conn(), office); }, APP_Tip_NoRightEnter);
    // An account that no longer exists has no rights either, not even the system account.
    Conn().ExecSQL("DELETE FROM SYS_User WHERE UserID = ?", {QString::fromLatin1(AdminID)});
    ExpectRefused([&] { CheckAdminRight(Conn(), AdminID); }, APP_Tip_NoRightEnter);
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountsTest, QUORVIN_DB_ENGINES, DbEngineName);
