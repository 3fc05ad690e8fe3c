#include "qtuiservice.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QScreen>

namespace {

// A box centred over the window it answers. Left to the platform, a box
// over a frameless window is moved by a guessed title bar, and where the
// platform leaves the placing to a window manager that is not there, it
// opens in the screen's corner.
class TOwnedMessageBox : public QMessageBox {
public:
    explicit TOwnedMessageBox(QWidget *owner) : QMessageBox(owner) {}

protected:
    void showEvent(QShowEvent *e) override
    {
        QMessageBox::showEvent(e);  // the box takes its final size here
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        if (!owner || !owner->isVisible())
            return;
        QRect r(QPoint(), frameGeometry().size());
        r.moveCenter(owner->frameGeometry().center());
        if (const QScreen *screen = owner->screen()) {
            const QRect area = screen->availableGeometry();
            r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - r.width() + 1)));
            r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() - r.height() + 1)));
        }
        move(r.topLeft());
    }
};

}  // namespace

QWidget *GetOwnerWindow()
{
    return QApplication::activeModalWidget() ? QApplication::activeModalWidget()
                                             : QApplication::activeWindow();
}

TMsgResult TQtUIService::MessageBox(const QString &text, const QString &caption, TMsgIcon icon,
                                    TMsgButtons buttons)
{
    TOwnedMessageBox box(GetOwnerWindow());
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.setWindowTitle(caption);
    switch (icon) {
    case TMsgIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case TMsgIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case TMsgIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case TMsgIcon::Error:
        box.setIcon(QMessageBox::Critical);
        break;
    case TMsgIcon::Question:
        box.setIcon(QMessageBox::Question);
        break;
    }
    if (buttons == TMsgButtons::YesNo) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? TMsgResult::Yes : TMsgResult::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return TMsgResult::Ok;
}

QString TQtUIService::GetOpenFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileName(GetOwnerWindow(), caption, dir, filter);
}

QString TQtUIService::GetSaveFileName(const QString &caption, const QString &dir, const QString &filter)
{
    return QFileDialog::getSaveFileName(GetOwnerWindow(), caption, dir, filter);
}

QString TQtUIService::GetExistingDirectory(const QString &caption, const QString &dir)
{
    return QFileDialog::getExistingDirectory(GetOwnerWindow(), caption, dir);
}

void InstallQtUIService()
{
    static TQtUIService service;
    SetUIService(&service);
}

TGuardedApplication::TGuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TGuardedApplication::notify(QObject *receiver, QEvent *event)
{
    return RunGuarded([&] { return QApplication::notify(receiver, event); });
}
