#include "qtuiservice.h"

#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QSpacerItem>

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
        MoveFrameCentredOn(this, owner->frameGeometry().center(), owner->screen());
    }
};

// The window whose input event is being handled now, while it is.
QPointer<QWidget> g_raisingWindow;

bool IsInputEvent(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::Wheel:
        return true;
    default:
        return false;
    }
}
}  // namespace

void MoveFrameCentredOn(QWidget *window, const QPoint &centre, const QScreen *screen)
{
    window->winId();  // its frame, where the platform knows it, counts too
    QRect r(QPoint(0, 0), window->frameGeometry().size().expandedTo(window->size()));
    r.moveCenter(centre);
    if (screen) {
        const QRect area = screen->availableGeometry();
        r.moveLeft(qBound(area.left(), r.left(), qMax(area.left(), area.right() - r.width() + 1)));
        r.moveTop(qBound(area.top(), r.top(), qMax(area.top(), area.bottom() - r.height() + 1)));
    }
    window->move(r.topLeft());
}

QWidget *GetOwnerWindow()
{
    if (QWidget *modal = QApplication::activeModalWidget())
        return modal;
    // A click or key in a window that the platform has not made the
    // active one (no window manager, another window in front) still
    // raised its box over that window.
    if (g_raisingWindow && g_raisingWindow->isVisible())
        return g_raisingWindow;
    return QApplication::activeWindow();
}

QString ShownWindowTitle(const QString &title)
{
    // As the platform writes it into the title bar: the program's name
    // after the window's own title.
    const QString program = QGuiApplication::applicationDisplayName();
    if (program.isEmpty() || title.endsWith(program))
        return title;
    if (title.isEmpty())
        return program;
    return title + QStringLiteral(" \u2014 ") + program;
}

void SetWindowTitleOnce(QWidget *window, const QString &title)
{
    const QString program = QGuiApplication::applicationDisplayName();
    if (program.isEmpty() || !title.startsWith(program) || title.endsWith(program)) {
        window->setWindowTitle(title);
        return;
    }
    // The platform adds the name as the title reaches the window system,
    // which a window that exists does at once; without a name it adds none.
    window->winId();
    QGuiApplication::setApplicationDisplayName(QString());
    window->setWindowTitle(title);
    QGuiApplication::setApplicationDisplayName(program);
}

int TitleBarWidth(const QString &title)
{
    // The title bar's font is the window manager's; a bold system title
    // font is at least as wide as the common ones. Its icon and its close
    // button (and whatever buttons a manager adds) take the rest.
    QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
    font.setBold(true);
    const int kTitleBarButtons = 160;
    return QFontMetrics(font).horizontalAdvance(ShownWindowTitle(title)) + kTitleBarButtons;
}

namespace {
// A message box sizes itself to its text and buttons when it shows and
// counts the title as a few letters only; a spacer as wide as the title
// bar needs keeps the title whole.
void FitTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    const int width =
        TitleBarWidth(box.windowTitle()) - grid->contentsMargins().left() - grid->contentsMargins().right();
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}
}  // namespace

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
        FitTitle(box);
        return box.exec() == QMessageBox::Yes ? TMsgResult::Yes : TMsgResult::No;
    }
    box.setStandardButtons(QMessageBox::Ok);
    FitTitle(box);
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
    // Every event passes here: only input to a widget looks for its window.
    if (!IsInputEvent(event->type()) || !receiver->isWidgetType())
        return RunGuarded([&] { return QApplication::notify(receiver, event); });
    QPointer<QWidget> outer = g_raisingWindow;
    QWidget *window = static_cast<QWidget *>(receiver)->window();
    // A menu's or list's popup raises for the window it opened from.
    if (window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    g_raisingWindow = window;
    const bool result = RunGuarded([&] { return QApplication::notify(receiver, event); });
    g_raisingWindow = outer;
    return result;
}
