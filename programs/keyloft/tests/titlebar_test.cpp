// The main window's title bar as the window system shows it, on a virtual
// X display (xvfb-run): the platform puts the program's name after every
// window's title, which a title that begins with it must not get again.
#include "keyloft_test_env.h"

#include "dwmainform.h"
#include "passworddialogs.h"

#include <QAction>
#include <QLineEdit>

#include <xcb/xcb.h>

namespace {

// _NET_WM_NAME of the window, as the window manager reads it.
QString TitleBar(QWidget &w)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return QStringLiteral("(no X display)");
    xcb_connection_t *c = x11->connection();
    auto atom = [c](const char *name) {
        xcb_intern_atom_reply_t *r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    };
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        c,
        xcb_get_property(c, 0, xcb_window_t(w.winId()), atom("_NET_WM_NAME"), atom("UTF8_STRING"), 0, 1024),
        nullptr);
    QString title;
    if (p) {
        title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(p)),
                                  xcb_get_property_value_length(p));
        free(p);
    }
    return title;
}

class TitleBarTest : public KeyloftTest {};

TEST_P(TitleBarTest, TheProgramIsNamedOnceAfterAChangeOfAccount)
{
    InitAccessApp();
    TMainForm main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TitleBar(main) == QStringLiteral("Keyloft"); }, 5000))
        << TitleBar(main).toStdString();

    OnModal = [](QDialog &d) {
        auto &form = dynamic_cast<TSYS_ChangeUserForm &>(d);
        form.Edit_Acct->setText(QStringLiteral("op"));
        form.Edit_Password->setText(QStringLiteral("secret1"));
        RunGuarded([&form] {
            form.Btn_OKClick();
            return true;
        });
        return form.result();
    };
    main.MM_Management_ChgAcct->trigger();
    ASSERT_EQ(main.windowTitle(), QStringLiteral("Keyloft op"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TitleBar(main) == QStringLiteral("Keyloft op"); }, 5000))
        << TitleBar(main).toStdString();

    // Other windows keep the program's name after their own title.
    QDialog other;
    other.setWindowTitle(QStringLiteral("Card Type"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return TitleBar(other) == QStringLiteral("Card Type \u2014 Keyloft"); }, 5000))
        << TitleBar(other).toStdString();
    main.MM_Management_Exit->trigger();
}

INSTANTIATE_TEST_SUITE_P(Engines, TitleBarTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
