// The Qt message boxes and the guarded event dispatch, offscreen.

#include "framework_strings.h"
#include "guardedslot.h"
#include "guiapp.h"
#include "qtuiservice.h"

#include <QAbstractButton>
#include <QFontDatabase>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// The boxes are tested under the programs' guarded dispatch.
[[maybe_unused]] const bool g_guarded = UseGuardedTestApplication();

// What a box showed, copied while it was open, because the tests make their checks after the call
// that showed it has returned.
struct TSeenBox {
    QString text, title;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QWidget *parent = nullptr;
    QRect geometry;
};

// Answers the next box that opens by pressing the named standard button.
void AnswerNextBox(QMessageBox::StandardButton press, TSeenBox *seen)
{
    // Call this before the box is shown: the zero timer fires inside the box's own event loop,
    // when the box is the active modal widget. The pointer is captured by value, so the TSeenBox
    // must live until the box has closed.
    QTimer::singleShot(0, [=] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        // A failed assertion leaves this lambda, not the test around it.
        ASSERT_NE(box, nullptr);
        seen->text = box->text();
        seen->title = box->windowTitle();
        seen->format = box->textFormat();
        seen->icon = box->icon();
        seen->parent = box->parentWidget();
        seen->geometry = box->frameGeometry();
        for (QAbstractButton *b : box->buttons())
            seen->buttons.append(box->standardButton(b) == QMessageBox::Yes  ? "Yes"
                                 : box->standardButton(b) == QMessageBox::No ? "No"
                                 : box->standardButton(b) == QMessageBox::Ok ? "Ok"
                                                                             : "?");
        // Sorted so that the expected lists do not depend on the order in which the box returns
        // its buttons.
        seen->buttons.sort();
        // No button named: the box's own default answer.
        if (press == QMessageBox::NoButton)
            box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
        else
            box->button(press)->click();
    });
}

// Calls the handler when it receives a user event.
class THandler : public QObject {
public:
    std::function<void()> OnEvent;
    int Delivered = 0;

protected:
    bool event(QEvent *e) override
    {
        // Other event types keep QObject's handling and are not counted.
        if (e->type() != QEvent::User)
            return QObject::event(e);
        // Counted before the handler runs, so a delivery whose handler throws is counted too.
        ++Delivered;
        OnEvent();
        return true;
    }
};

}  // namespace

TEST(QtMessageBoxes, PlainTextCaptionsIconsAndAnswers)
{
    InstallQtUIService();
    QWidget owner;
    owner.show();
    owner.activateWindow();
    // The active window is the one the box is expected to take as its parent, which is checked
    // further down.
    QApplication::setActiveWindow(&owner);

    TSeenBox seen;
    AnswerNextBox(QMessageBox::No, &seen);
    // With the plain text format the tags are shown as typed; read as rich text they would vanish
    // and turn a word bold.
    EXPECT_FALSE(ShowConfirm("<b>Delete</b> this record?"));
    EXPECT_EQ(seen.text, "<b>Delete</b> this record?");
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.title, APP_ConfirmTitle);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QStringList({"No", "Yes"}));
    EXPECT_EQ(seen.parent, &owner);

    // The button names are appended, so the record is emptied before each box; otherwise "No" and
    // "Yes" of the earlier box would still be listed.
    seen = {};
    AnswerNextBox(QMessageBox::Yes, &seen);
    EXPECT_TRUE(ShowConfirm("Again?"));

    seen = {};
    AnswerNextBox(QMessageBox::Ok, &seen);
    ShowError("Save Error!");
    EXPECT_EQ(seen.title, "Error");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QStringList({"Ok"}));

    seen = {};
    AnswerNextBox(QMessageBox::Ok, &seen);
    ShowInfo("Backup successed!");
    // An information box has neither a caption of its own nor an icon, unlike the two kinds above.
    EXPECT_EQ(seen.title, "");
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    // Takes the Qt service out again, so that it does not stay installed for the next test.
    SetUIService(nullptr);
}

// The title bar shows the title and the program's name after it; a box too
// narrow for them cut them to "Ste...do".
TEST(QtMessageBoxes, WideEnoughForTheirTitles)
{
    InstallQtUIService();
    const QString savedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Stewardo"));
    // Title bars are often drawn bold, and bold text is wider, so the width is measured with the
    // bold form of the title font.
    QFont titleFont = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    titleFont.setBold(true);
    const QFontMetrics fm(titleFont);
    // Room for the title bar's icon and close button at least.
    const int buttons = 100;
    // Title is the whole expected title bar: the box's caption, a dash and the program's name, or
    // the name alone for the information box, whose caption is empty.
    const struct {
        std::function<void()> Show;
        QString Title;
    } cases[] = {
        {[] { ShowInfo("Done"); }, QStringLiteral("Stewardo")},
        {[] { ShowError("No."); }, QStringLiteral("Error \u2014 Stewardo")},
        {[] { ShowConfirm("Go?"); }, QStringLiteral("Confirm \u2014 Stewardo")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(qPrintable(c.Title));
        TSeenBox seen;
        AnswerNextBox(QMessageBox::NoButton, &seen);
        c.Show();
        // The frame's width is compared, not that of the contents, because the title is drawn
        // across the frame.
        EXPECT_GE(seen.geometry.width(), fm.horizontalAdvance(c.Title) + buttons);
    }
    // The display name belongs to the whole test program, so the next test must find the old one.
    QGuiApplication::setApplicationDisplayName(savedName);
    SetUIService(nullptr);
}

// A click in a window that is not the active one: its error box opens over
// that window.
TEST(QtMessageBoxes, ErrorBoxesOpenOverTheWindowThatRaisedThem)
{
    InstallQtUIService();
    QWidget raising, other;
    // The two windows do not overlap: this one covers x from 420 to 739, the other from 40 to 359.
    // A box centred over the wrong window therefore fails the position check below.
    raising.setGeometry(420, 300, 320, 220);
    other.setGeometry(40, 40, 320, 220);
    auto *save = new QPushButton(QStringLiteral("Save"), &raising);
    save->setGeometry(10, 10, 100, 30);
    QObject::connect(save, &QPushButton::clicked, [] { ShowErrorAndAbort("Save Error!"); });
    raising.show();
    other.show();
    // Makes the other window active, so that choosing the active window as the parent would give
    // the wrong one.
    QApplication::setActiveWindow(&other);
    TSeenBox seen;
    AnswerNextBox(QMessageBox::Ok, &seen);
    // The click goes through the event dispatch, which ends the abort raised after the box. The
    // call returns once the box has been answered.
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_EQ(seen.text, "Save Error!");
    EXPECT_EQ(seen.parent, &raising);
    EXPECT_TRUE(raising.frameGeometry().contains(seen.geometry.center()))
        << seen.geometry.x() << "," << seen.geometry.y();
    SetUIService(nullptr);
}

// Pictures of the boxes for review (under Xvfb with QT_QPA_PLATFORM=xcb and
// QUORVIN_SCREENSHOT_DIR set); skipped otherwise.
TEST(QtMessageBoxes, Screenshots)
{
    const QString dir = qEnvironmentVariable("QUORVIN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        GTEST_SKIP() << "QUORVIN_SCREENSHOT_DIR not set";
    InstallQtUIService();
    const QString savedName = QGuiApplication::applicationDisplayName();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Stewardo"));
    const struct {
        std::function<void()> Show;
        const char *File;
    } cases[] = {
        {[] { ShowError("Save Error!"); }, "messagebox-error.png"},
        {[] { ShowInfo("Backup successed!"); }, "messagebox-info.png"},
        {[] { ShowConfirm("Do you want delete this record?"); }, "messagebox-confirm.png"},
    };
    for (const auto &c : cases) {
        // The delay gives the box time to be drawn. Capturing the case by reference works because
        // Show() returns after this lambda has closed the box, still within the same turn of the
        // loop.
        QTimer::singleShot(300, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            // From the screen, with the title bar when a window manager draws one; without
            // one (offscreen) the frame never grows, and the plain window is shot.
            (void)QTest::qWaitFor([&] { return box->frameGeometry() != box->geometry(); }, 1000);
            // Four pixels more on each side, so that the edge of the frame is in the picture.
            const QRect area = box->frameGeometry().adjusted(-4, -4, 4, 4);
            EXPECT_TRUE(box->screen()
                            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                            .save(dir + QLatin1Char('/') + QLatin1String(c.File)));
            box->defaultButton() ? box->defaultButton()->click() : box->buttons().first()->click();
        });
        c.Show();
    }
    // An error box over the window whose button raised it.
    QWidget window;
    window.setGeometry(300, 200, 520, 320);
    auto *save = new QPushButton(QStringLiteral("Save"), &window);
    save->setGeometry(20, 20, 100, 30);
    QObject::connect(save, &QPushButton::clicked, [] { ShowErrorAndAbort("Save Error!"); });
    window.show();
    QTimer::singleShot(300, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        // The window's frame sets the area here, not the box's, so the picture shows where the box
        // lies over the window.
        const QRect area = window.frameGeometry().adjusted(-20, -20, 20, 20);
        EXPECT_TRUE(window.screen()
                        ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                        .save(dir + QStringLiteral("/messagebox-over-window.png")));
        box->buttons().first()->click();
    });
    QTest::mouseClick(save, Qt::LeftButton);
    QGuiApplication::setApplicationDisplayName(savedName);
    SetUIService(nullptr);
}

TEST(GuardedDispatch, AbortShowsOneBoxAndNothingAfterIt)
{
    // The scripted service records the boxes instead of opening them, so nothing here waits for an
    // answer.
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    THandler h;
    bool after = false;
    h.OnEvent = [&] {
        ShowErrorAndAbort("Please input server name");
        after = true;
    };
    // The posted event belongs to Qt from here on. sendPostedEvents() then delivers it at once,
    // without an event loop, so the checks can follow directly.
    QCoreApplication::postEvent(&h, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&h);
    EXPECT_EQ(h.Delivered, 1);
    EXPECT_FALSE(after);
    // An assertion, because the next lines index the first box.
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes[0].Text, "Please input server name");
    EXPECT_EQ(ui.Boxes[0].Caption, "Error");

    // The application goes on: the next event is delivered normally.
    h.OnEvent = [&] { after = true; };
    QCoreApplication::postEvent(&h, new QEvent(QEvent::User));
    QCoreApplication::sendPostedEvents(&h);
    EXPECT_TRUE(after);
    // Still the one box of the first event: the second handler raised none.
    EXPECT_EQ(ui.Boxes.size(), 1);
}

TEST(GuardedDispatch, OtherExceptionsEndInOneErrorBox)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    QPushButton button("Save");
    // Plain QObject::connect puts no guard around the slot, so the exception leaves it and has to
    // be ended by the dispatch of the mouse event.
    QObject::connect(&button, &QPushButton::clicked,
                     [] { throw std::runtime_error("Can't connected to SQL Server"); });
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes[0].Text, "Can't connected to SQL Server");
    EXPECT_EQ(ui.Boxes[0].Icon, TMsgIcon::Error);
}

// A slot of ours ends its error inside the slot, also where no event
// dispatch is around the call: a direct click(), a timer.
TEST(GuardedSlots, ErrorsEndInTheirBoxWithoutTheDispatch)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    QWidget owner;
    auto *save = new QPushButton(&owner);
    auto *login = new QPushButton(&owner);
    bool after = false;
    // The framework's Connect() wraps the slot, unlike QObject::connect in the test above.
    Connect(save, &QPushButton::clicked, &owner,
            [] { throw std::runtime_error("Can't connected to SQL Server"); });
    Connect(login, &QPushButton::clicked, &owner, [&] {
        ShowErrorAndAbort("Please input server name");
        after = true;
    });
    // A direct click() calls the slots from the test's own stack, with no event in between; an
    // error that left the slot would arrive here.
    EXPECT_NO_THROW(save->click());
    EXPECT_NO_THROW(login->click());
    EXPECT_FALSE(after);
    // An int is no std::exception and carries no text, so its box says "Unknown error".
    QTimer::singleShot(0, &owner, GuardedSlot([] { throw 42; }));
    // Runs the event loop for the timer in steps of 10 ms, at most 100 of them or about a second,
    // and stops as soon as the third box is there.
    for (int i = 0; i < 100 && ui.Boxes.size() < 3; ++i)
        QTest::qWait(10);
    EXPECT_EQ(ui.BoxTexts(),
              (QStringList{"Can't connected to SQL Server", "Please input server name", "Unknown error"}));
}

TEST(GuardedSlots, TakeTheLeadingArgumentsTheyAskFor)
{
    QWidget owner;
    QLineEdit edit;
    QString text;
    int calls = 0;
    // One signal with one argument feeds three kinds of slot: a lambda that takes it, a member
    // function that takes it, and a lambda that takes nothing.
    Connect(&edit, &QLineEdit::textEdited, &owner, [&](const QString &t) { text = t; });
    Connect(&edit, &QLineEdit::textEdited, &owner, &QWidget::setWindowTitle);
    Connect(&edit, &QLineEdit::textEdited, &owner, [&] { ++calls; });
    // Emitted by hand, because QLineEdit sends textEdited for the user's typing and not for
    // setText().
    emit edit.textEdited("Gate");
    EXPECT_EQ(text, "Gate");
    EXPECT_EQ(owner.windowTitle(), "Gate");
    EXPECT_EQ(calls, 1);
    QTableWidget table(3, 3);
    int row = -1;
    // The signal carries row and column, the slot asks for the first alone. With 2 and 1 as the
    // values, a mixed-up column would show as 1.
    Connect(&table, &QTableWidget::cellClicked, &owner, [&](int r) { row = r; });
    emit table.cellClicked(2, 1);
    EXPECT_EQ(row, 2);
}
