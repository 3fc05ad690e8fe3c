// Where the console's windows open on a real X display (Xvfb, no window
// manager): the platform's own placing shows there, as a guard meets it.
#include "appmessage.h"
#include "guiapp.h"
#include "qtuiservice.h"
#include "skinnedforms.h"
#include "wardrunsettingform.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

// The error box of a wrong password opens over the prompt that asked for
// it, with the real boxes of the program.
TEST(WardrunDisplayTest, ThePasswordErrorBoxOpensOverThePrompt)
{
    TQtUIService boxes;
    TUIServiceScope scope(&boxes);
    TBaseBlackForm owner;
    owner.setGeometry(100, 80, 800, 600);
    owner.show();
    TWardrunPasswordForm prompt([](const QString &) { return false; }, &owner);
    QString text;
    QRect box, asked;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, &prompt, [&] {
        auto *mb = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!mb || !mb->isVisible())
            return;
        poll.stop();
        text = mb->text();
        box = mb->frameGeometry();
        asked = prompt.frameGeometry();
        mb->accept();
    });
    QTimer::singleShot(0, &prompt, [&] {
        prompt.Edit_Password->setText("wrong");
        poll.start();
        prompt.Btn_OK->click();
        prompt.reject();
    });
    QTimer::singleShot(20000, &prompt, [&] { prompt.reject(); });  // a box that never came
    prompt.exec();
    EXPECT_EQ(text, "Invalid passwrod!");
    ASSERT_TRUE(box.isValid());
    EXPECT_LE((box.center() - asked.center()).manhattanLength(), 4)
        << "box at " << box.x() << "," << box.y() << ", prompt at " << asked.x() << "," << asked.y();
}
