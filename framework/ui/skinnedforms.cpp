/*
 * Builds frameless windows that provide their own border: a caption strip with buttons, one-pixel
 * edge lines and a client panel. Mouse events from the form and its edge grips are turned into a
 * frame drag, which goes to the window system where that is possible and otherwise changes the
 * geometry here. Size and state changes lead to FormResize, which places the parts anew. A light
 * and a dark form add colours, captions and their own minimise and restore; the dark one can also
 * fill the screen.
 */
#include "skinnedforms.h"

#include "bmpbutton.h"
#include "guardedslot.h"
#include "skindraw.h"
#include "uistrings.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>

// One invisible catcher per side, above everything else, so that presses on
// the sizing edges reach the frame even where ClientPanel's controls lie.
class TSkinGrip : public QWidget {
public:
    // Mouse tracking delivers moves with no button held, which mouseMoveEvent needs to set the
    // cursor. Without a system background the grip paints nothing and what lies under it shows.
    explicit TSkinGrip(TSkinnedForm *form) : QWidget(form), FForm(form)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void mouseMoveEvent(QMouseEvent *e) override
    {
        const QPoint p = e->globalPosition().toPoint();
        if (e->buttons() & Qt::LeftButton)
            FForm->FollowFrameDrag(p);
        else
            setCursor(SkinZoneCursor(FForm->HitTest(p)));
    }
    // Presses of every button are accepted, so they do not pass on to the form, whose own handler
    // would start the drag a second time.
    void mousePressEvent(QMouseEvent *e) override
    {
        if (e->button() == Qt::LeftButton) {
            const QPoint p = e->globalPosition().toPoint();
            FForm->BeginFrameDrag(FForm->HitTest(p), p);
        }
        e->accept();
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        FForm->EndFrameDrag();
        e->accept();
    }
    void mouseDoubleClickEvent(QMouseEvent *e) override
    {
        FForm->EndFrameDrag();
        if (e->button() == Qt::LeftButton)
            FForm->NonClientDoubleClick(e->globalPosition().toPoint());
        e->accept();
    }

private:
    TSkinnedForm *FForm;
};

static QFrame *EdgeLine(QWidget *parent, const char *name)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setAutoFillBackground(true);
    QPalette pal = f->palette();
    pal.setColor(QPalette::Window, Qt::black);
    f->setPalette(pal);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

// NoFocus keeps a click on the button from taking the keyboard focus away from the client
// controls.
static TMyBmpButton *CaptionButton(QWidget *parent, const char *name, TSkinGlyph glyph)
{
    auto *b = new TMyBmpButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    TMyButtonBitmaps bm;
    bm.Up = SkinButtonPicture(glyph, TSkinFace::Up);
    bm.Hot = SkinButtonPicture(glyph, TSkinFace::Hot);
    bm.Down = SkinButtonPicture(glyph, TSkinFace::Down);
    b->SetBitmaps(bm);
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

static void SetBackground(QWidget *w, const QColor &c)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, c);
    w->setPalette(pal);
}

// Plain text shows markup characters in a caption as they are. Mouse events pass through, so the
// strip can be dragged by its title; FormResize fits the label to its text.
static QLabel *CaptionLabel(QWidget *parent, const char *name, int left, int top, const QColor &color)
{
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    f.setBold(true);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, color);
    l->setPalette(pal);
    l->move(left, top);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// Creates the shared parts only. Colours, captions, first size and the ApplyLanguage call are left
// to the derived constructors, since a virtual call made here would not reach their overrides. The
// grips start hidden until PlaceGrips shows them.
TSkinnedForm::TSkinnedForm(QWidget *owner, bool darkBase) : TBaseForm(owner), FDarkBase(darkBase)
{
    setWindowFlags((darkBase ? Qt::Window : Qt::Dialog) | Qt::FramelessWindowHint);
    BKPanel->hide();

    ClientPanel = new QFrame(this);
    ClientPanel->setObjectName(QStringLiteral("ClientPanel"));
    ClientPanel->setFrameShape(QFrame::NoFrame);

    Shape_WinLeft = EdgeLine(this, "Shape_WinLeft");
    Shape_WinRight = EdgeLine(this, "Shape_WinRight");
    Shape_WinTop = EdgeLine(this, "Shape_WinTop");
    Shape_WinBottom = EdgeLine(this, "Shape_WinBottom");

    ImgBtn_Close = CaptionButton(this, "ImgBtn_Close", TSkinGlyph::Close);
    ImgBtn_Min = CaptionButton(this, "ImgBtn_Min", TSkinGlyph::Min);
    ImgBtn_Max = CaptionButton(this, "ImgBtn_Max", TSkinGlyph::Max);
    ImgBtn_Restore = CaptionButton(this, "ImgBtn_Restore", TSkinGlyph::Restore);
    ImgBtn_Restore->hide();
    Connect(ImgBtn_Close, &QAbstractButton::clicked, this, [this] { ImgBtn_CloseClick(); });
    Connect(ImgBtn_Min, &QAbstractButton::clicked, this, [this] { ImgBtn_MinClick(); });
    Connect(ImgBtn_Max, &QAbstractButton::clicked, this, [this] { ImgBtn_MaxClick(); });
    Connect(ImgBtn_Restore, &QAbstractButton::clicked, this, [this] { ImgBtn_RestoreClick(); });

    for (auto &g : FGrips) {
        g = new TSkinGrip(this);
        g->hide();
    }
}

void TSkinnedForm::ApplyLanguage()
{
    TBaseForm::ApplyLanguage();
    ImgBtn_Close->setToolTip(UIText(APP_Hint_CloseWindow));
    ImgBtn_Min->setToolTip(UIText(APP_Hint_MinWindow));
    ImgBtn_Max->setToolTip(UIText(APP_Hint_MaxWindow));
    ImgBtn_Restore->setToolTip(UIText(APP_Hint_RestoreWindow));
}

void TSkinnedForm::SetSizeable(bool value)
{
    FSizeable = value;
    ImgBtn_Min->setVisible(value);
    ImgBtn_Max->setVisible(value);
    PlaceGrips();
}

THitZone TSkinnedForm::HitTest(const QPoint &screenPoint) const
{
    return SkinHitTest(screenPoint, frameGeometry(), FSizeable);
}

// Full screen counts too, so in both states the grips are hidden and the strip does not move the
// window. FormResize looks at WindowMaximized alone for its buttons.
bool TSkinnedForm::IsMaximised() const
{
    return windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
}

// Can be repeated freely, as it works from the current size and state. The stacking order matters:
// the edge lines are raised over the client panel and the labels, then PlaceGrips raises the
// visible grips over the lines.
void TSkinnedForm::FormResize()
{
    const TSkinLayout l = SkinLayoutFor(width(), height());
    ImgBtn_Close->move(l.CloseLeft, l.ButtonTop);
    ImgBtn_Min->move(l.MinLeft, l.ButtonTop);
    ImgBtn_Max->move(l.MaxLeft, l.ButtonTop);
    ImgBtn_Restore->move(ImgBtn_Max->x(), l.ButtonTop);

    Shape_WinLeft->setGeometry(0, 0, 1, height());
    Shape_WinRight->setGeometry(width() - 1, 0, 1, height());
    Shape_WinTop->setGeometry(0, 0, width(), 1);
    Shape_WinBottom->setGeometry(0, height() - 1, width(), 1);
    ClientPanel->setGeometry(l.Client);

    const TSkinButtonState s = SkinButtonsFor(windowState() & Qt::WindowMaximized, FSizeable, FDarkBase);
    ImgBtn_Max->setVisible(s.MaxVisible);
    ImgBtn_Restore->setVisible(s.RestoreVisible);

    for (QLabel *label : findChildren<QLabel *>(Qt::FindDirectChildrenOnly))
        label->adjustSize();
    for (QWidget *w : {static_cast<QWidget *>(Shape_WinLeft), static_cast<QWidget *>(Shape_WinRight),
                       static_cast<QWidget *>(Shape_WinTop), static_cast<QWidget *>(Shape_WinBottom)})
        w->raise();
    PlaceGrips();
}

// The grips match the zones of SkinHitTest without overlapping. For a width of 300 the left one
// covers x 0 to 5, the right one 295 to 299, the top and bottom ones 6 to 294, so the corners
// belong to the side grips.
void TSkinnedForm::PlaceGrips()
{
    const int w = width(), h = height(), b = SkinBorderWidth;
    FGrips[0]->setGeometry(0, 0, b + 1, h);                  // left: x <= 5
    FGrips[1]->setGeometry(w - b, 0, b, h);                  // right: x >= W - 5
    FGrips[2]->setGeometry(b + 1, 0, w - 2 * b - 1, b + 1);  // top: y <= 5
    FGrips[3]->setGeometry(b + 1, h - b, w - 2 * b - 1, b);  // bottom: y >= H - 5
    SetGripsVisible(FSizeable && !IsMaximised());
}

void TSkinnedForm::SetGripsVisible(bool visible)
{
    for (TSkinGrip *g : FGrips) {
        g->setVisible(visible);
        if (visible)
            g->raise();
    }
}

void TSkinnedForm::resizeEvent(QResizeEvent *e)
{
    TBaseForm::resizeEvent(e);
    FormResize();
}

// A state change need not change the size, and then no resize event would update the buttons and
// grips.
void TSkinnedForm::changeEvent(QEvent *e)
{
    TBaseForm::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange)
        FormResize();
}

void TSkinnedForm::ImgBtn_MaxClick()
{
    SetMaximised(true);
}

// The early return keeps a repeated maximise from saving the maximised bounds over
// FRestoreGeometry. The FormResize at the end settles buttons and grips even where no resize event
// arrives.
void TSkinnedForm::SetMaximised(bool value)
{
    if (value == Maximised())
        return;
    if (value) {
        FRestoreGeometry = geometry();
        QList<TScreenArea> screens;
        for (QScreen *s : QGuiApplication::screens())
            screens.append({s->geometry(), s->availableGeometry()});
        const QRect bounds = SkinMaximisedBounds(frameGeometry(), screens);
        // Bounds first: a geometry set on a maximised window ends the
        // maximised state on some window systems.
        setGeometry(bounds);
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    } else {
        setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        // The window system restores what it saw last, the bounds set above,
        // or nothing at all: the place from before comes from here.
        if (FRestoreGeometry.isValid())
            setGeometry(FRestoreGeometry);
    }
    FormResize();
}

void TSkinnedForm::ToggleMaximised()
{
    SetMaximised(!Maximised());
}

// Returns whether the press belongs to the frame. FDragZone at Client means that no drag is
// followed here. Where startSystemResize returns false the zone stays set, and FollowFrameDrag
// does the sizing from the start point and geometry saved here.
bool TSkinnedForm::BeginFrameDrag(THitZone zone, const QPoint &screenPoint)
{
    if (zone == THitZone::Client)
        return false;
    FDragZone = zone;
    FDragStart = screenPoint;
    FDragGeometry = geometry();
    if (zone != THitZone::Caption && windowHandle() && windowHandle()->startSystemResize(SkinZoneEdges(zone)))
        FDragZone = THitZone::Client;  // the window manager has it now
    return true;
}

void TSkinnedForm::FollowFrameDrag(const QPoint &screenPoint)
{
    if (FDragZone == THitZone::Client)
        return;
    // Measured from the press, not from the last move, so an edge held at the minimum size meets
    // the mouse again when it comes back.
    const QPoint d = screenPoint - FDragStart;
    if (FDragZone == THitZone::Caption) {
        if (IsMaximised())
            return;
        // Hand the move to the window manager once the mouse really moves,
        // so that a double click on the strip still arrives as one.
        if (d.manhattanLength() < QApplication::startDragDistance())
            return;
        if (windowHandle() && windowHandle()->startSystemMove()) {
            FDragZone = THitZone::Client;
            return;
        }
        // Reached only when the window system did not take over the move.
        move(FDragGeometry.topLeft() + d);
        return;
    }
    QRect r = FDragGeometry;
    const Qt::Edges edges = SkinZoneEdges(FDragZone);
    // A floor of 70 x 40 holds even with no minimum size set; 40 is the strip plus the two edge
    // lines.
    const QSize minSize = minimumSize().expandedTo(QSize(2 * SkinBorderWidth + 60, SkinCaptionHeight + 2));
    // The opposite edge stays put. QRect's right() is left() + width() - 1, hence the ones: with
    // left 100, right 399 and minimum width 200, a move by +150 asks for 250 but stops at 200,
    // where the width is exactly 200.
    if (edges & Qt::LeftEdge)
        r.setLeft(qMin(r.left() + d.x(), r.right() - minSize.width() + 1));
    if (edges & Qt::RightEdge)
        r.setRight(qMax(r.right() + d.x(), r.left() + minSize.width() - 1));
    if (edges & Qt::TopEdge)
        r.setTop(qMin(r.top() + d.y(), r.bottom() - minSize.height() + 1));
    if (edges & Qt::BottomEdge)
        r.setBottom(qMax(r.bottom() + d.y(), r.top() + minSize.height() - 1));
    setGeometry(r);
}

void TSkinnedForm::mousePressEvent(QMouseEvent *e)
{
    if (e->button() == Qt::LeftButton) {
        const QPoint p = e->globalPosition().toPoint();
        if (BeginFrameDrag(HitTest(p), p)) {
            e->accept();
            return;
        }
    }
    TBaseForm::mousePressEvent(e);
}

void TSkinnedForm::mouseMoveEvent(QMouseEvent *e)
{
    if (FDragZone != THitZone::Client && (e->buttons() & Qt::LeftButton)) {
        FollowFrameDrag(e->globalPosition().toPoint());
        e->accept();
        return;
    }
    TBaseForm::mouseMoveEvent(e);
}

void TSkinnedForm::mouseReleaseEvent(QMouseEvent *e)
{
    EndFrameDrag();
    TBaseForm::mouseReleaseEvent(e);
}

void TSkinnedForm::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The drag ends first: toggling changes the geometry, and a drag still running would go on
    // from the old one.
    EndFrameDrag();
    const QPoint p = e->globalPosition().toPoint();
    if (e->button() == Qt::LeftButton && HitTest(p) != THitZone::Client) {
        NonClientDoubleClick(p);
        e->accept();
        return;
    }
    TBaseForm::mouseDoubleClickEvent(e);
}

void TSkinnedForm::NonClientDoubleClick(const QPoint &screenPoint)
{
    // Any frame zone, as long as the point is within the strip's height.
    if (FSizeable && screenPoint.y() - frameGeometry().top() < SkinCaptionHeight)
        ToggleMaximised();
}

// ---- TBaseWhiteForm ----------------------------------------------------------

static QPixmap WindowIconPicture()
{
    // 32 x 30: a door-station face, drawn here.
    QPixmap pm(32, 30);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x08, 0x37, 0x72), 1.5));
    p.setBrush(QColor(0x0090FD));
    p.drawRoundedRect(QRectF(7.5, 1.5, 17, 27), 3, 3);
    p.setBrush(QColor(0xE7, 0xF2, 0xFF));
    p.drawEllipse(QRectF(11.5, 4.5, 9, 9));
    p.setBrush(QColor(0x08, 0x37, 0x72));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            p.drawRect(QRectF(11.5 + c * 3.5, 16.5 + r * 3.5, 1.5, 1.5));
    return pm;
}

// Min and Max start hidden; SetSizeable(true) shows them. ApplyLanguage comes last because it
// needs the widgets, and called from a constructor it reaches no override of a further derived
// class, which has to call its own.
TBaseWhiteForm::TBaseWhiteForm(QWidget *owner) : TSkinnedForm(owner, false)
{
    SetBackground(this, QColor(0xE7, 0xE7, 0xE7));
    SetBackground(ClientPanel, Qt::white);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 5, 32, 30);
    Image1->setPixmap(WindowIconPicture());
    Image1->setAttribute(Qt::WA_TransparentForMouseEvents);
    Label_Caption = CaptionLabel(this, "Label_Caption", 47, 11, QColor(0x60, 0x60, 0x60));
    ImgBtn_Min->hide();
    ImgBtn_Max->hide();
    resize(956, 495);
    ApplyLanguage();
}

// Adds the flag to the present state, so a maximised window is still maximised when it comes back.
void TBaseWhiteForm::ImgBtn_MinClick()
{
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TBaseWhiteForm::ImgBtn_RestoreClick()
{
    if (Maximised())
        SetMaximised(false);
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);
}

// ---- TBaseBlackForm ----------------------------------------------------------

static void AddTitleShadow(QLabel *l)
{
    // A blur radius of 0 gives a sharp copy one pixel down and to the right instead of a soft
    // shadow.
    auto *shadow = new QGraphicsDropShadowEffect(l);
    shadow->setBlurRadius(0);
    shadow->setOffset(1, 1);
    shadow->setColor(QColor(0x39, 0x39, 0x39));
    l->setGraphicsEffect(shadow);
}

static QFrame *TitleLine(QWidget *parent, const char *name, int top, const QColor &c)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    SetBackground(f, c);
    f->setGeometry(1, top, parent->width() - 2, 1);
    f->setAttribute(Qt::WA_TransparentForMouseEvents);
    return f;
}

// From left to right the captions stand in the order 1, 3, 2 at fixed places: Label_Caption1 has
// 27 - 8 = 19 pixels before Label_Caption3 starts.
TBaseBlackForm::TBaseBlackForm(QWidget *owner) : TSkinnedForm(owner, true)
{
    SetBackground(this, QColor(0x53, 0x53, 0x53));
    SetBackground(ClientPanel, QColor(0x53, 0x53, 0x53));
    Label_Caption1 = CaptionLabel(this, "Label_Caption1", 8, 10, QColor(0xE5, 0xE5, 0xE5));
    Label_Caption3 = CaptionLabel(this, "Label_Caption3", 27, 10, QColor(0x00, 0x90, 0xFD));
    Label_Caption2 = CaptionLabel(this, "Label_Caption2", 79, 10, QColor(0xE5, 0xE5, 0xE5));
    for (QLabel *l : {Label_Caption1, Label_Caption3, Label_Caption2})
        AddTitleShadow(l);
    Line_Title1 = TitleLine(this, "Line_Title1", 36, QColor(0x40, 0x40, 0x40));
    Line_Title2 = TitleLine(this, "Line_Title2", 37, QColor(0x5C, 0x5C, 0x5C));
    resize(966, 444);
    ApplyLanguage();
}

// In full screen the content covers the window, and a layout here would push ClientPanel back
// below the strip and raise the edge lines over it.
void TBaseBlackForm::FormResize()
{
    if (FFullScreen)
        return;
    TSkinnedForm::FormResize();
    Line_Title1->setGeometry(1, 36, width() - 2, 1);
    Line_Title2->setGeometry(1, 37, width() - 2, 1);
}

// Goes past TSkinnedForm::resizeEvent straight to TBaseForm, since the choice between full-screen
// content and frame layout is made here.
void TBaseBlackForm::resizeEvent(QResizeEvent *e)
{
    TBaseForm::resizeEvent(e);
    if (FFullScreen)
        FullScreenContent()->setGeometry(rect());
    else
        FormResize();
}

QWidget *TBaseBlackForm::FullScreenContent() const
{
    return ClientPanel;
}

// Geometry and state are saved only on entering. FFullScreen is set before the window changes,
// because resizeEvent and FormResize read it while the change runs; on leaving, FormResize would
// return at once if it were still set.
void TBaseBlackForm::SetFullScreen(bool value)
{
    if (value == FFullScreen)
        return;
    if (value) {
        FNormalGeometry = geometry();
        // Minimised and full screen are left out, so that leaving does not go back into either.
        FNormalState = windowState() & ~(Qt::WindowMinimized | Qt::WindowFullScreen);
    }
    FFullScreen = value;
    // On leaving this shows Max and Restore alike; the FormResize at the end hides what does not
    // fit the state.
    for (QWidget *w : {static_cast<QWidget *>(Line_Title1), static_cast<QWidget *>(Line_Title2),
                       static_cast<QWidget *>(ImgBtn_Close), static_cast<QWidget *>(ImgBtn_Min),
                       static_cast<QWidget *>(ImgBtn_Max), static_cast<QWidget *>(ImgBtn_Restore)})
        w->setVisible(!value);
    if (value) {
        SetGripsVisible(false);
        // A frameless maximised window covers the whole monitor, task bar
        // included: the window system's full-screen state is that. Without
        // a window manager to carry the state out, the window takes its
        // screen's size itself.
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowFullScreen);
        if (QScreen *s = screen())
            setGeometry(s->geometry());
        QWidget *content = FullScreenContent();
        content->setGeometry(rect());
        // The edge lines and captions are not hidden, so the content has to lie above them.
        content->raise();
    } else {
        setWindowState(FNormalState);
        if (!(FNormalState & Qt::WindowMaximized))
            setGeometry(FNormalGeometry);
        FormResize();
    }
}

// Minimises each visible top-level window of the application, not this one alone. Hidden ones are
// skipped, so they do not come up minimised when shown later.
void TBaseBlackForm::ImgBtn_MinClick()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            w->setWindowState(w->windowState() | Qt::WindowMinimized);
}

// A visible Max means that this window is not maximised; the call then undoes ImgBtn_MinClick by
// bringing back each minimised top-level window. Otherwise it leaves the maximised state or clears
// this window's own minimised flag.
void TBaseBlackForm::ImgBtn_RestoreClick()
{
    if (ImgBtn_Max->isVisible()) {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->windowState() & Qt::WindowMinimized)
                w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
        return;
    }
    if (Maximised())
        SetMaximised(false);
    else
        setWindowState(windowState() & ~Qt::WindowMinimized);
}
