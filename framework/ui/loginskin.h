#pragma once
// TLoginSkinForm: the dark, borderless look of the login dialog, shared by
// the windows shown before a program's main window (the login dialog, the
// first start's Admin password window). Its own 36-pixel top strip names
// the program (the application's display name) left of the close button,
// so a user running several programs sees which one asks; pressing in the
// strip moves the window. Escape does nothing: these windows end only by
// their buttons, since closing them ends or changes the program's start.
//
// The row pieces below give the captions, boxes and buttons their look.

#include "baseform.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPainter;
class QPushButton;
class TMyBmpButton;

class TLoginSkinForm : public TBaseForm {
    Q_OBJECT

public:
    static constexpr int CaptionHeight = 36;

    QFrame *Shape1 = nullptr;  // the background colour, a 1-pixel frame round Image1
    QLabel *Image1 = nullptr;  // the background picture
    QLabel *Label_Caption = nullptr;
    TMyBmpButton *ImgBtn_Close = nullptr;

    void ApplyLanguage() override;
    void ImgBtn_CloseClick() { done(Rejected); }
    // Whether a press at this client point moves the window.
    bool IsCaptionPoint(const QPoint &clientPoint) const;

protected:
    explicit TLoginSkinForm(QWidget *owner = nullptr);

    // Fixes the window at this client size and lays the strip out for it:
    // background picture, caption and close button.
    void SetSkinSize(const QSize &size);
    // Drawn over the background picture (window coordinates less 1).
    virtual void DecorateBackground(QPainter &) {}

    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void ShowProgramName();

    bool FDragging = false;
    QPoint FDragOffset;
};

// A row caption: Tahoma 15 px, #A4A4A4, plain text.
QLabel *LoginSkinCaption(QWidget *parent, const char *name);
// A text box: #363636 on #2A2A2A, bold Tahoma 15 px in #2BA8FF.
QLineEdit *LoginSkinBox(QWidget *parent, const char *name);
// A glow button: light text on a dark gradient, a blue edge under the mouse.
QPushButton *LoginSkinButton(QWidget *parent, const char *name);
