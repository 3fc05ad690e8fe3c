/*
 * Paints a panel with a caption bar and collapses or expands it on a mouse release over the bar.
 * SetCollaps either resizes at once or starts a timer whose ticks run Step; both ways end in
 * FinishCollapse or FinishExpand, then EndCollapsExpand. While FIsCollapsing is set, no second
 * change starts and resizes are not taken as the new expanded height. The caption settings live in
 * a child object whose Changed signal updates the top margin and repaints.
 */
#include "mycaptionpanel.h"

#include "controltext.h"
#include "gradient.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <algorithm>

namespace {
// A raised or lowered frame `width` pixels wide along the inside of `r`,
// which shrinks by it.
void Frame3D(QPainter &g, QRect &r, const QColor &topLeft, const QColor &bottomRight, int width)
{
    // Later strips overwrite earlier ones, so the top right and bottom left corners take
    // bottomRight.
    for (int i = 0; i < width && r.width() > 0 && r.height() > 0; ++i) {
        g.fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
        g.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
        g.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
        g.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
        r.adjust(1, 1, -1, -1);
    }
}
}  // namespace

// ---------------------------------------------------------------------------
// TMyPanelCaption

TMyPanelCaption::TMyPanelCaption(QObject *parent) : QObject(parent)
{
    // clHighlight: the system's selection colour.
    FColor = QPalette().color(QPalette::Highlight);
}

// Writes the fields directly and emits Changed once, so the panel updates a single time. The close
// colour, the down line colours and the gradient direction also keep their own values.
void TMyPanelCaption::Assign(const TMyPanelCaption &other)
{
    FColor = other.FColor;
    FColorTo = other.FColorTo;
    FFont = other.FFont;
    FFontColor = other.FFontColor;
    FHeight = other.FHeight;
    FMinMaxButton = other.FMinMaxButton;
    FMinMaxButtonColor = other.FMinMaxButtonColor;
    FMinMaxButtonHoverColor = other.FMinMaxButtonHoverColor;
    FBottomLineColor = other.FBottomLineColor;
    FTopLineColor = other.FTopLineColor;
    emit Changed();
}

// ---------------------------------------------------------------------------
// TMyCaptionPanel

TMyCaptionPanel::TMyCaptionPanel(QWidget *parent)
    : QWidget(parent), FPanelCaption(new TMyPanelCaption(this)), FColor(QPalette().color(QPalette::Window))
{
    // Without tracking, moves arrive only while a button is pressed, and the hover colour would
    // not follow the mouse.
    setMouseTracking(true);
    // Qt no longer erases the background, so paintEvent has to cover the whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    FOldColor = FColor;
    FFullHeight = height();
    connect(FPanelCaption, &TMyPanelCaption::Changed, this, &TMyCaptionPanel::CaptionChanged);
    FStepTimer.setSingleShot(false);
    connect(&FStepTimer, &QTimer::timeout, this, &TMyCaptionPanel::Step);
    // Sets the initial margin, as the signal comes only with later changes.
    CaptionChanged();
}

void TMyCaptionPanel::CaptionChanged()
{
    // Children are laid out below the caption bar while it shows.
    setContentsMargins(0, FPanelCaption->Visible() ? std::max(0, FPanelCaption->Height() - 2) : 0, 0, 0);
    update();
}

void TMyCaptionPanel::SetHeight(int value)
{
    resize(width(), value);
    // Set here as well, because a hidden widget gets its resizeEvent only when it is shown.
    if (!FCollaps && !FIsCollapsing)
        FFullHeight = value;
}

void TMyCaptionPanel::resizeEvent(QResizeEvent *e)
{
    QWidget::resizeEvent(e);
    // A splitter or the window's layout resizing an expanded panel sets its
    // expanded height.
    if (!FCollaps && !FIsCollapsing)
        FFullHeight = height();
    update();
}

void TMyCaptionPanel::SetCollaps(bool value)
{
    if (FCollaps && !value)
        emit Maximize();
    else if (!FCollaps && value)
        emit Minimize();
    if (FIsCollapsing)
        return;
    if (value != FCollaps) {
        FIsCollapsing = true;
        // Switched before any resizing: Step takes its direction from it.
        FCollaps = value;
        if (value) {
            // Read before the first resize, as FinishExpand returns to this height.
            FFullHeight = height();
            if (FAutoHideChildren) {
                FHideList.clear();
                for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    // isHidden is true only for a child hidden itself; isVisible would also be
                    // false for children of a panel not yet shown, and they would stay hidden
                    // after expanding.
                    if (child->isHidden())
                        FHideList.emplace_back(child);
                    else
                        child->hide();
                }
            }
            // Saved before the collapse colour replaces it, for a stepped expand to restore.
            FOldColor = FColor;
            if (FCollapsSteps > 0) {
                FColor = FCollapsColor;
                // Integer division drops the remainder, which FinishCollapse makes up. Height 200,
                // caption 20, no border and 8 steps give 22 a step: the steps reach 24, then the
                // panel is set to 18.
                FStepSize = (height() - FPanelCaption->Height() - 2 * FBorderWidth) / FCollapsSteps;
            }
        } else if (FCollapsSteps > 0) {
            FColor = FOldColor;
            FStepSize = (FFullHeight - FPanelCaption->Height()) / FCollapsSteps;
        }
        if (FCollapsSteps > 0) {
            // The steps run on a timer rather than a nested event loop.
            FStepsLeft = FCollapsSteps;
            FStepTimer.start(FCollapsDelay);
            // FIsCollapsing stays set; Step clears it and emits EndCollapsExpand after the last
            // tick.
            return;
        }
        if (value)
            FinishCollapse();
        else
            FinishExpand();
        FIsCollapsing = false;
    }
    emit EndCollapsExpand();
}

void TMyCaptionPanel::Step()
{
    if (FStepsLeft > 0) {
        --FStepsLeft;
        resize(width(), std::max(0, height() + (FCollaps ? -FStepSize : FStepSize)));
        // The tick that takes the last step falls through and finishes the change.
        if (FStepsLeft > 0)
            return;
    }
    FStepTimer.stop();
    if (FCollaps)
        FinishCollapse();
    else
        FinishExpand();
    // Cleared before the signal, so that a handler can start another change.
    FIsCollapsing = false;
    emit EndCollapsExpand();
}

void TMyCaptionPanel::FinishCollapse()
{
    // A caption height below 2 would give a negative height.
    resize(width(), std::max(0, CollapsedHeight()));
    update();
}

void TMyCaptionPanel::FinishExpand()
{
    // Sets the exact height, whatever rounding the steps left.
    resize(width(), FFullHeight);
    if (FAutoHideChildren) {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            // A child deleted meanwhile has become a null QPointer and matches nothing. A child
            // added while collapsed is not on the list, so it is shown.
            const bool wasHidden = std::any_of(FHideList.begin(), FHideList.end(),
                                               [child](const QPointer<QWidget> &w) { return w == child; });
            if (!wasHidden)
                child->show();
        }
        FHideList.clear();
    }
    update();
}

QRect TMyCaptionPanel::CaptionBarRect() const
{
    const int bevel = HasBevel() ? FBevelWidth : 0;
    // Two bevel widths come off the height even without a bevel; with one, the bar is inset on all
    // sides as well. Caption 20 and bevel width 1 give 18 rows from y = 0, or 16 rows from y = 1.
    QRect bar(0, 0, width(), FPanelCaption->Height() - 2 * FBevelWidth);
    if (bevel > 0)
        bar.adjust(bevel, bevel, -bevel, -bevel);
    return bar;
}

void TMyCaptionPanel::paintEvent(QPaintEvent *)
{
    QPainter g(this);
    QRect r = rect();
    // The unmirrored gradient is drawn directly: DrawMirrorGradient without a mirror colour runs
    // horizontally for direction 0, which is gdVertical here.
    if (!FColorTo.isValid())
        g.fillRect(r, FColor);
    else if (!FColorMirror.isValid())
        DrawGradient(g, FColor, FColorTo, FGradientDirection == gdHorizontal, r, 32);
    else
        DrawMirrorGradient(g, r, FColor, true, QColor(), FGradientDirection, FColorMirrorTo, FColorMirror,
                           FColorTo);

    // Each frame shrinks r, so the inner bevel lands inside the outer one.
    if (FBevelOuter != bvNone)
        Frame3D(g, r, FTopColor, FBottomColor, FBevelWidth);
    if (FBevelInner != bvNone)
        Frame3D(g, r, FTopColor, FBottomColor, FBevelWidth);

    const TMyPanelCaption &c = *FPanelCaption;
    if (!c.Visible())
        return;
    const QRect bar = CaptionBarRect();
    // CloseColor shows only without a ColorTo; a gradient bar looks the same in both states.
    if (!c.ColorTo().isValid())
        g.fillRect(bar, FCollaps ? c.CloseColor() : c.Color());
    else
        DrawGradient(g, c.Color(), c.ColorTo(), c.GradientDirection() == gdHorizontal, bar, 32);

    if (c.MinMaxButton()) {
        // A copy, since Frame3D shrinks its rectangle; the extra pixel puts the right line just
        // past the bar.
        QRect frame = bar.adjusted(0, 0, 1, 0);
        if (FCollaps)
            Frame3D(g, frame, c.TopLineColor(), c.BottomLineColor(), 1);
        else
            Frame3D(g, frame, c.DownTopLineColor(), c.DownBottomLineColor(), 1);
        const QColor fill = FHoverMinMaxBtn && c.MinMaxButtonHoverColor().isValid()
                                ? c.MinMaxButtonHoverColor()
                                : c.MinMaxButtonColor();
        // Caption height 20 without a bevel gives h = 8: the triangle spans x 10 to 18 and y 8 to
        // 12, pointing up when collapsed and down when expanded.
        const int l = bar.left(), h = (c.Height() - 4) / 2 + bar.top();
        const QPolygon triangle =
            FCollaps ? QPolygon({QPoint(l + 10, h + 4), QPoint(l + 18, h + 4), QPoint(l + 14, h)})
                     : QPolygon({QPoint(l + 10, h), QPoint(l + 18, h), QPoint(l + 14, h + 4)});
        g.setPen(fill);
        g.setBrush(fill);
        g.drawPolygon(triangle);
        g.setBrush(Qt::NoBrush);
    }

    g.setFont(c.Font());
    g.setPen(c.FontColor());
    // The text starts at 26, clear of the triangle, and keeps that indent when the button is off.
    DrawElidedLine(
        g, QRect(QPoint(bar.left() + 26, bar.top() + 2), QPoint(bar.right() - 2, bar.top() + c.Height() - 3)),
        c.Text());
}

void TMyCaptionPanel::SetHover(bool value)
{
    // Moves arrive in quick succession; only a change of state needs a repaint.
    if (FHoverMinMaxBtn == value)
        return;
    FHoverMinMaxBtn = value;
    update();
}

void TMyCaptionPanel::mouseMoveEvent(QMouseEvent *e)
{
    QWidget::mouseMoveEvent(e);
    const TMyPanelCaption &c = *FPanelCaption;
    if (!c.Visible() || !c.MinMaxButton() || !c.MinMaxButtonHoverColor().isValid())
        return;
    const QPoint p = e->position().toPoint();
    const int l = CaptionBarRect().left(), top = (c.Height() - 4) / 2;
    SetHover(p.x() >= l + 9 && p.x() < l + 16 && p.y() >= top && p.y() < top + 4);
}

void TMyCaptionPanel::leaveEvent(QEvent *e)
{
    QWidget::leaveEvent(e);
    SetHover(false);
}

void TMyCaptionPanel::mouseReleaseEvent(QMouseEvent *e)
{
    QWidget::mouseReleaseEvent(e);
    const TMyPanelCaption &c = *FPanelCaption;
    if (!c.Visible() || !c.MinMaxButton())
        return;
    const QPoint p = e->position().toPoint();
    // The whole bar reacts, not just the triangle. The bounds are tested because Qt sends the
    // release to the widget that was pressed, even when the mouse has left it.
    if (p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() < c.Height())
        SetCollaps(!FCollaps);
}
