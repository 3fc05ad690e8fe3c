/*
 * Gives the start-up windows their drawn background, caption strip and close button, and styles
 * the row widgets they are filled with. The constructor only creates the parts; a derived class
 * must then call SetSkinSize, which fixes the size, paints the background once into a pixmap and
 * places the strip. The mouse handlers move the window by its strip, through the window system or,
 * failing that, by following the pointer. The free functions at the end set look and name only and
 * leave the geometry to the caller.
 */
#include "loginskin.h"

#include "bmpbutton.h"
#include "guardedslot.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QWindow>

namespace {
// Drawn once for each button state in another colour. The strokes end 2 pixels from the edge, so
// the 2-pixel pen is not clipped.
QPixmap CloseGlyph(const QColor &c)
{
    QPixmap pm(13, 13);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c, 2));
    p.drawLine(QPointF(2, 2), QPointF(11, 11));
    p.drawLine(QPointF(11, 2), QPointF(2, 11));
    return pm;
}

// Sized in pixels, not points, because the windows are laid out at fixed pixel positions.
QFont Tahoma(int pixels, bool bold)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    return f;
}
}  // namespace

TLoginSkinForm::TLoginSkinForm(QWidget *owner) : TBaseForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    // Shape1 and Image1 take the place of the base form's panel. Creation order is stacking order
    // here: frame, picture, then caption and close button on top.
    BKPanel->hide();

    Shape1 = new QFrame(this);
    Shape1->setObjectName(QStringLiteral("Shape1"));
    Shape1->setStyleSheet(QStringLiteral("#Shape1 { background: #313131; border: none; }"));
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));

    Label_Caption = new QLabel(this);
    Label_Caption->setObjectName(QStringLiteral("Label_Caption"));
    Label_Caption->setFont(Tahoma(13, true));
    Label_Caption->setStyleSheet(QStringLiteral("color: #A4A4A4; background: transparent;"));
    Label_Caption->setTextFormat(Qt::PlainText);
    Label_Caption->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    ImgBtn_Close = new TMyBmpButton(this);
    ImgBtn_Close->setObjectName(QStringLiteral("ImgBtn_Close"));
    TMyButtonBitmaps bm;
    bm.Up = CloseGlyph(QColor(0xA4, 0xA4, 0xA4));
    bm.Hot = CloseGlyph(QColor(0xFF, 0xFF, 0xFF));
    bm.Down = CloseGlyph(QColor(0x00, 0x90, 0xFD));
    ImgBtn_Close->SetBitmaps(bm);
    // Tab cannot reach the button, so the keyboard does not close the window by accident.
    ImgBtn_Close->setFocusPolicy(Qt::NoFocus);
    Connect(ImgBtn_Close, &QAbstractButton::clicked, this, [this] { ImgBtn_CloseClick(); });
}

// For 574 x 404 the frame fills the window and the picture is 572 x 402 at (1, 1), which leaves
// one pixel of Shape1 visible all round.
void TLoginSkinForm::SetSkinSize(const QSize &size)
{
    setFixedSize(size);
    Shape1->setGeometry(0, 0, size.width(), size.height());
    const QSize inner = size - QSize(2, 2);
    QPixmap pm(inner);
    {
        // The painter lives in its own block so that it has finished before the pixmap goes to
        // Image1.
        QPainter p(&pm);
        QLinearGradient g(0, 0, 0, inner.height());
        g.setColorAt(0, QColor(0x3C, 0x3C, 0x3C));
        g.setColorAt(0.45, QColor(0x2E, 0x2E, 0x2E));
        g.setColorAt(1, QColor(0x26, 0x26, 0x26));
        p.fillRect(pm.rect(), g);
        // The caption strip and its lower edge.
        p.fillRect(QRect(0, 0, inner.width(), CaptionHeight - 1), QColor(0x36, 0x36, 0x36));
        p.setPen(QColor(0x2A, 0x2A, 0x2A));
        p.drawLine(0, CaptionHeight - 1, inner.width() - 1, CaptionHeight - 1);
        // Comes last, so a derived class draws over the gradient and the strip. The result is part
        // of the picture: a changed decoration needs another SetSkinSize.
        DecorateBackground(p);
    }
    Image1->setGeometry(1, 1, inner.width(), inner.height());
    Image1->setPixmap(pm);
    // Must be moved before the caption is sized from its x. At width 574 the button is at 552 and
    // the caption runs from 12 to 544, 532 wide.
    ImgBtn_Close->move(size.width() - 22, 8);
    // The strip's caption ends 8 pixels before the close button.
    Label_Caption->setGeometry(12, 1, ImgBtn_Close->x() - 8 - 12, CaptionHeight - 2);
    // After the geometry, since the name is shortened to the caption's width.
    ShowProgramName();
}

void TLoginSkinForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    ShowProgramName();
}

void TLoginSkinForm::ShowProgramName()
{
    // The program's own name, untranslated; a name too long for the strip
    // is shortened with an ellipsis, never cut.
    const QString name = QGuiApplication::applicationDisplayName();
    const int room = Label_Caption->contentsRect().width();
    const QString shown =
        room > 0 ? QFontMetrics(Label_Caption->font()).elidedText(name, Qt::ElideRight, room) : name;
    Label_Caption->setText(shown);
    // The full name is offered as a tooltip only when it was shortened; an empty string removes an
    // earlier one.
    Label_Caption->setToolTip(shown == name ? QString() : name);
}

// Rows 0 to 35 count as the strip; row 36 is already the window's content.
bool TLoginSkinForm::IsCaptionPoint(const QPoint &p) const
{
    return p.x() >= 0 && p.x() <= width() && p.y() >= 0 && p.y() < CaptionHeight;
}

// QDialog would reject the window on this key, so the event is accepted and goes no further. Other
// keys, such as Enter for the default button, pass to the base class.
void TLoginSkinForm::keyPressEvent(QKeyEvent *e)
{
    if (e->matches(QKeySequence::Cancel)) {
        e->accept();
        return;
    }
    TBaseForm::keyPressEvent(e);
}

// Presses on the background and caption labels arrive here too, because a plain label passes them
// on to its parent.
void TLoginSkinForm::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton && IsCaptionPoint(e->position().toPoint())) {
        // The window manager moves it where it can; elsewhere we follow.
        if (!(windowHandle() && windowHandle()->startSystemMove())) {
            FDragging = true;
            // The distance from the window's corner to the pointer. With the window at (100, 100)
            // and a press at (150, 110) it is (50, 10); a pointer at (170, 130) then puts the
            // window at (120, 120).
            FDragOffset = e->globalPosition().toPoint() - frameGeometry().topLeft();
        }
        e->accept();
        return;
    }
    TBaseForm::mousePressEvent(e);
}

void TLoginSkinForm::mouseMoveEvent(QMouseEvent *e)
{
    if (FDragging) {
        // Global positions are needed, as local ones shift with the window while it moves.
        move(e->globalPosition().toPoint() - FDragOffset);
        return;
    }
    TBaseForm::mouseMoveEvent(e);
}

void TLoginSkinForm::mouseReleaseEvent(QMouseEvent *e)
{
    // Harmless when the window system did the moving, since the flag was then never set.
    FDragging = false;
    TBaseForm::mouseReleaseEvent(e);
}

QLabel *LoginSkinCaption(QWidget *parent, const char *name)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setFont(Tahoma(15, false));
    l->setStyleSheet(QStringLiteral("color: #A4A4A4; background: transparent;"));
    // A translation containing markup characters is shown as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

QLineEdit *LoginSkinBox(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setFont(Tahoma(15, true));
    e->setStyleSheet(QStringLiteral(
        "QLineEdit { background: #363636; border: 1px solid #2A2A2A; color: #2BA8FF; padding: 0 3px; }"));
    return e;
}

QPushButton *LoginSkinButton(QWidget *parent, const char *name)
{
    auto *b = new QPushButton(parent);
    b->setObjectName(QLatin1String(name));
    // While the button is held down under the mouse, both of the last rules apply: the blue edge
    // from hover and the flat dark background from pressed.
    b->setStyleSheet(QStringLiteral(
        "QPushButton { color: #E5E5E5; border: 1px solid #1F1F1F; border-radius: 3px;"
        " background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #4A4A4A, stop:1 #2C2C2C); }"
        "QPushButton:hover { border-color: #0090FD; }"
        "QPushButton:pressed { background: #1F1F1F; }"));
    return b;
}
