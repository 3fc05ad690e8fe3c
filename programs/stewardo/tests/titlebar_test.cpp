// The main window's title bar as the window system gets it, on a virtual X
// display (xvfb-run): the hints a window manager draws its buttons from.
#include "stewardo_test_env.h"
#include "guiapp.h"

#include "sysmainform.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>

#include <xcb/xcb.h>

#include <cstring>

namespace {

xcb_connection_t *X11()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char *name)
{
    xcb_connection_t *c = X11();
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

// The 32-bit items of a property of the window, as a window manager reads it.
QList<quint32> Property(QWidget &w, const char *name, xcb_atom_t type)
{
    xcb_connection_t *c = X11();
    xcb_get_property_reply_t *p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, xcb_window_t(w.winId()), Atom(name), type, 0, 64), nullptr);
    QList<quint32> items;
    if (p) {
        const auto *v = static_cast<const quint32 *>(xcb_get_property_value(p));
        for (int i = 0; i < xcb_get_property_value_length(p) / 4; ++i)
            items << v[i];
        free(p);
    }
    return items;
}

// Asks the window manager to add states to the window's _NET_WM_STATE.
void SendWmState(QWidget &w, std::initializer_list<const char *> states)
{
    xcb_connection_t *c = X11();
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = xcb_window_t(w.winId());
    e.type = Atom("_NET_WM_STATE");
    e.data.data32[0] = 1;  // add
    int i = 1;
    for (const char *s : states)
        e.data.data32[i++] = Atom(s);
    e.data.data32[3] = 1;  // from an application
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char *>(&e));
    xcb_flush(c);
}

// _MOTIF_WM_HINTS: flags, functions, decorations.
constexpr quint32 MwmHintsFunctions = 1, MwmHintsDecorations = 2;
constexpr quint32 MwmFuncAll = 1, MwmFuncMinimize = 8, MwmFuncMaximize = 16;
constexpr quint32 MwmDecorMenu = 16, MwmDecorMinimize = 32, MwmDecorMaximize = 64;
// WM_NORMAL_HINTS: flags, then x, y, w, h, min w/h (5, 6), max w/h (7, 8).
constexpr quint32 PMinSize = 16, PMaxSize = 32;

class StewardoTitleBarTest : public StewardoProgramTest {};

TEST_P(StewardoTitleBarTest, TheMainWindowOffersTheSystemMenuAndMinimiseOnly)
{
    ASSERT_TRUE(X11()) << "runs on an X display (xvfb-run)";
    {
        TLoginDriver driver({{Db().Server, Db().Database, "Admin", "admin-pw"}});
        Program = StartStewardo();
    }
    ASSERT_TRUE(Program) << UI.BoxTexts().join('|').toStdString();
    TMainForm &main = *Program->MainForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));

    const Qt::WindowFlags flags = main.windowHandle()->flags();
    EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
    EXPECT_TRUE(flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);

    const QList<quint32> mwm = Property(main, "_MOTIF_WM_HINTS", Atom("_MOTIF_WM_HINTS"));
    ASSERT_GE(mwm.size(), 3);
    ASSERT_EQ(mwm[0] & (MwmHintsFunctions | MwmHintsDecorations), MwmHintsFunctions | MwmHintsDecorations);
    EXPECT_FALSE(mwm[1] & MwmFuncAll) << "the functions are the ones listed, not all but them";
    EXPECT_TRUE(mwm[1] & MwmFuncMinimize);
    EXPECT_FALSE(mwm[1] & MwmFuncMaximize);
    EXPECT_TRUE(mwm[2] & MwmDecorMenu);
    EXPECT_TRUE(mwm[2] & MwmDecorMinimize);
    EXPECT_FALSE(mwm[2] & MwmDecorMaximize);

    const QList<quint32> size = Property(main, "WM_NORMAL_HINTS", XCB_ATOM_WM_SIZE_HINTS);
    ASSERT_GE(size.size(), 9);
    ASSERT_EQ(size[0] & (PMinSize | PMaxSize), PMinSize | PMaxSize);
    EXPECT_EQ(size[5], size[7]);
    EXPECT_EQ(size[6], size[8]);
    EXPECT_EQ(int(size[7]), main.width());

    // What a window manager makes of them: it may minimise the window, not
    // maximise it. (Openbox's "NLIMC" title layout still draws an inert
    // maximise button between a minimise and a close button.)
    const QString wm = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (wm.isEmpty())
        return;
    QProcess manager;
    manager.start(wm, {});
    ASSERT_TRUE(manager.waitForStarted());
    auto actions = [&] {
        QStringList names;
        xcb_connection_t *c = X11();
        for (quint32 a : Property(main, "_NET_WM_ALLOWED_ACTIONS", XCB_ATOM_ATOM)) {
            xcb_get_atom_name_reply_t *r = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr);
            if (r) {
                names << QString::fromLatin1(xcb_get_atom_name_name(r), xcb_get_atom_name_name_length(r));
                free(r);
            }
        }
        return names;
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !actions().isEmpty(); }, 60000));
    const QStringList allowed = actions();
    EXPECT_TRUE(allowed.contains(QStringLiteral("_NET_WM_ACTION_MINIMIZE")))
        << allowed.join(' ').toStdString();
    EXPECT_FALSE(allowed.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_HORZ")));
    EXPECT_FALSE(allowed.contains(QStringLiteral("_NET_WM_ACTION_MAXIMIZE_VERT")));
    EXPECT_FALSE(allowed.contains(QStringLiteral("_NET_WM_ACTION_RESIZE")));

    // Asked to maximise it (as its title bar's button or a key would), the
    // window manager leaves it as it is; a request it grants after that
    // shows when both were handled.
    const QSize before = main.size();
    SendWmState(main, {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"});
    SendWmState(main, {"_NET_WM_STATE_ABOVE"});
    const quint32 above = Atom("_NET_WM_STATE_ABOVE");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Property(main, "_NET_WM_STATE", XCB_ATOM_ATOM).contains(above); }, 60000));
    const QList<quint32> state = Property(main, "_NET_WM_STATE", XCB_ATOM_ATOM);
    EXPECT_FALSE(state.contains(Atom("_NET_WM_STATE_MAXIMIZED_VERT")));
    EXPECT_FALSE(state.contains(Atom("_NET_WM_STATE_MAXIMIZED_HORZ")));
    EXPECT_EQ(main.size(), before);
    EXPECT_FALSE(main.windowState() & Qt::WindowMaximized);
    const QString shots = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        // The window with the frame the window manager drew around it.
        QTest::qWait(500);
        const QRect frame = main.geometry().adjusted(-20, -40, 20, 20);
        main.screen()
            ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
            .save(shots + QStringLiteral("/stewardo-main.png"));
    }
    manager.kill();
    manager.waitForFinished();
}

INSTANTIATE_TEST_SUITE_P(Engines, StewardoTitleBarTest, QUORVIN_DB_ENGINES, DbEngineName);

}  // namespace
