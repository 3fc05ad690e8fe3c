#pragma once
// The console's frameless windows: TBaseWhiteForm (light dialogs) and
// TBaseBlackForm (dark main window, talk window, keyboard). Both draw their
// own 38-pixel caption strip with image buttons; the strip drags the window
// and, while the window is sizeable, the 5-pixel edges resize it.
//
// The window manager does the move or resize where it can
// (startSystemMove/startSystemResize); elsewhere the window follows the
// mouse itself. Which zone a press lands in is decided by SkinHitTest alone.

#include "baseform.h"
#include "skinframe.h"

#include <QPoint>
#include <QRect>

class QFrame;
class QLabel;
class TMyBmpButton;
class TSkinGrip;

// What the two bases share: frame lines, buttons, ClientPanel, Sizeable,
// zones and dragging. Not used on its own.
class TSkinnedForm : public TBaseForm {
    Q_OBJECT
    Q_PROPERTY(bool Sizeable READ Sizeable WRITE SetSizeable)

public:
    bool Sizeable() const { return FSizeable; }
    void SetSizeable(bool value);
    // The zone of a screen point, by the window's current outer rectangle.
    THitZone HitTest(const QPoint &screenPoint) const;
    // Lays the strip out for the current size; also called by the windows
    // after they change the size or the full-screen state.
    virtual void FormResize();
    void ApplyLanguage() override;
    // Maximised to the work area of the window's monitor, or back to the
    // place and size the window had before (what the window manager would
    // keep, kept here: the window system may have none).
    void SetMaximised(bool value);
    bool Maximised() const { return windowState() & Qt::WindowMaximized; }

    QFrame *Shape_WinLeft = nullptr;
    QFrame *Shape_WinRight = nullptr;
    QFrame *Shape_WinTop = nullptr;
    QFrame *Shape_WinBottom = nullptr;
    TMyBmpButton *ImgBtn_Close = nullptr;
    TMyBmpButton *ImgBtn_Min = nullptr;
    TMyBmpButton *ImgBtn_Max = nullptr;
    TMyBmpButton *ImgBtn_Restore = nullptr;
    QFrame *ClientPanel = nullptr;

protected:
    TSkinnedForm(QWidget *owner, bool darkBase);

    // Maximise: the work area of its monitor, then the window state.
    virtual void ImgBtn_MaxClick();
    virtual void ImgBtn_MinClick() = 0;
    virtual void ImgBtn_RestoreClick() = 0;
    void ImgBtn_CloseClick() { close(); }
    // The non-client double click on the strip: the state alone.
    void ToggleMaximised();
    // A double click on the frame (strip or edges).
    void NonClientDoubleClick(const QPoint &screenPoint);
    bool IsMaximised() const;

    void resizeEvent(QResizeEvent *) override;
    void changeEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

    void PlaceGrips();
    void SetGripsVisible(bool visible);

    bool FSizeable = false;

private:
    friend class TSkinGrip;
    // Starts a move (Caption) or resize; false for Client.
    bool BeginFrameDrag(THitZone zone, const QPoint &screenPoint);
    void FollowFrameDrag(const QPoint &screenPoint);
    void EndFrameDrag() { FDragZone = THitZone::Client; }

    const bool FDarkBase;
    QRect FRestoreGeometry;
    TSkinGrip *FGrips[4] = {};
    THitZone FDragZone = THitZone::Client;
    QPoint FDragStart;
    QRect FDragGeometry;
};

class TBaseWhiteForm : public TSkinnedForm {
    Q_OBJECT

public:
    explicit TBaseWhiteForm(QWidget *owner = nullptr);

    QLabel *Image1 = nullptr;
    QLabel *Label_Caption = nullptr;

protected:
    void ImgBtn_MinClick() override;
    void ImgBtn_RestoreClick() override;
};

class TBaseBlackForm : public TSkinnedForm {
    Q_OBJECT
    Q_PROPERTY(bool FullScreen READ FullScreen WRITE SetFullScreen)

public:
    explicit TBaseBlackForm(QWidget *owner = nullptr);

    bool FullScreen() const { return FFullScreen; }
    // Full screen: the strip and its buttons go, the window covers its
    // screen and FullScreenContent() covers the window; leaving it gives the
    // window back the place and size it had before.
    void SetFullScreen(bool value);
    // The window's place and size outside full screen (what a window stores
    // for its next start).
    QRect NormalGeometry() const { return FFullScreen ? FNormalGeometry : geometry(); }
    void FormResize() override;

    QLabel *Label_Caption1 = nullptr;
    QLabel *Label_Caption3 = nullptr;
    QLabel *Label_Caption2 = nullptr;
    QFrame *Line_Title1 = nullptr;
    QFrame *Line_Title2 = nullptr;

protected:
    void ImgBtn_MinClick() override;
    void ImgBtn_RestoreClick() override;
    void resizeEvent(QResizeEvent *) override;
    // What fills the screen in full screen: ClientPanel, unless the window
    // keeps its content elsewhere.
    virtual QWidget *FullScreenContent() const;

private:
    bool FFullScreen = false;
    QRect FNormalGeometry;
    Qt::WindowStates FNormalState;
};
