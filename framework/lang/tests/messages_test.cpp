/*
 * Checks the message boxes, and the guard around handlers, against a scripted UI service that
 * records each box and replies from a prepared list. TUIServiceScope puts that service in place
 * for a test. RunGuarded turns an abort or an exception inside a handler into the result false.
 */
#include "appmessage.h"
#include "framework_strings.h"

#include <gtest/gtest.h>

#include <stdexcept>

TEST(MessageBoxes, CaptionsIconsAndButtons)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    // Only the two confirmations use up answers: "delete?" gets No and "sure?" gets Yes. If error
    // and info boxes took answers too, the first two boxes would use up both.
    ui.Answers = {TMsgResult::No, TMsgResult::Yes};
    ShowError("bad input");
    ShowInfo("done");
    EXPECT_FALSE(ShowConfirm("delete?"));
    const QString saved = APP_ErrorTitle;
    APP_ErrorTitle = "Fehler";  // read when the box opens
    ShowError("again");
    // The caption is a process-wide variable, so it must be put back for later tests.
    APP_ErrorTitle = saved;
    EXPECT_TRUE(ShowConfirm("sure?"));
    ASSERT_EQ(ui.Boxes.size(), 5);
    struct Want {
        const char *text, *caption;
        TMsgIcon icon;
        TMsgButtons buttons;
    } want[] = {{"bad input", "Error", TMsgIcon::Error, TMsgButtons::Ok},
                {"done", "", TMsgIcon::None, TMsgButtons::Ok},
                {"delete?", "Confirm", TMsgIcon::Question, TMsgButtons::YesNo},
                {"again", "Fehler", TMsgIcon::Error, TMsgButtons::Ok},
                {"sure?", "Confirm", TMsgIcon::Question, TMsgButtons::YesNo}};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ui.Boxes[i].Text, want[i].text);
        EXPECT_EQ(ui.Boxes[i].Caption, want[i].caption);
        EXPECT_EQ(ui.Boxes[i].Icon, want[i].icon);
        EXPECT_EQ(ui.Boxes[i].Buttons, want[i].buttons);
    }
}

TEST(MessageBoxes, AbortShowsOneBoxAndEndsTheHandler)
{
    TScriptedUIService ui;
    TUIServiceScope scope(&ui);
    bool after = false;
    EXPECT_FALSE(RunGuarded([&] {
        ShowErrorAndAbort("Please input ID");
        after = true;
        return true;
    }));
    EXPECT_FALSE(after);
    // RunGuarded must not report the abort again, so one box is all there is.
    ASSERT_EQ(ui.Boxes.size(), 1);
    EXPECT_EQ(ui.Boxes[0].Text, "Please input ID");
    EXPECT_EQ(ui.Boxes[0].Icon, TMsgIcon::Error);

    // Other failures end in one error box with their message.
    EXPECT_FALSE(RunGuarded([]() -> bool { throw std::runtime_error("connection lost"); }));
    // An int carries no message, hence the fixed text checked below.
    EXPECT_FALSE(RunGuarded([]() -> bool { throw 42; }));
    ASSERT_EQ(ui.Boxes.size(), 3);
    EXPECT_EQ(ui.Boxes[1].Text, "connection lost");
    EXPECT_EQ(ui.Boxes[1].Caption, "Error");
    EXPECT_EQ(ui.Boxes[2].Text, "Unknown error");

    EXPECT_TRUE(RunGuarded([] { return true; }));
    EXPECT_EQ(ui.Boxes.size(), 3);
}

TEST(MessageBoxes, FallbackWithoutServiceAnswersNo)
{
    // With no service set, a fallback replies: confirmations count as No and a file choice comes
    // back empty.
    SetUIService(nullptr);
    EXPECT_FALSE(ShowConfirm("anyone there?"));
    EXPECT_TRUE(UIService().GetOpenFileName("Open", "/", "*").isEmpty());
}
