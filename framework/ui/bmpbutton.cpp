/*
 * Draws a picture button and drives it with its own state machine in place of the one in
 * QAbstractButton. Mouse and Space presses set FState and FDragging, and their release goes
 * through ReleaseStep, which settles the latch and then calls Click; Enter and the caption's
 * accelerator call Click directly and leave the latch alone. FDown holds the latch while FState
 * picks the face, and SetDown and GroupMessage change the two together. Buttons of a group find
 * each other through their common parent in GroupUpdate.
 */
#include "bmpbutton.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

TMyBmpButton::TMyBmpButton(QWidget *parent) : QAbstractButton(parent)
{
    resize(80, 30);
    setFocusPolicy(Qt::StrongFocus);
}

QPixmap TMyBmpButton::Masked(const QPixmap &p) const
{
    if (p.isNull())
        return p;
    QPixmap out = p;
    // Only exact matches of the colour become transparent, so blended edge pixels stay visible.
    out.setMask(p.createMaskFromColor(FBitmaps.TransparentColor, Qt::MaskInColor));
    return out;
}

void TMyBmpButton::SetBitmaps(const TMyButtonBitmaps &bitmaps)
{
    // Stored first because Masked reads TransparentColor from FBitmaps; masking earlier would use
    // the previous set's colour.
    FBitmaps = bitmaps;
    for (QPixmap *p : {&FBitmaps.Up, &FBitmaps.UpAndFocused, &FBitmaps.Disabled, &FBitmaps.Down,
                       &FBitmaps.StayDown, &FBitmaps.Hot})
        *p = Masked(*p);
    SizeRule();
    update();
}

void TMyBmpButton::SizeRule()
{
    if (FButtonSize != bszButtonToBitmap || FBitmaps.Up.isNull()) {
        update();
        return;
    }
    // A 24 by 24 Up with bbButton gets border 2 and a 28 by 28 button, or border 3 and 30 by 30
    // with bsWin31.
    const int border = FBorder == bbNone ? 0 : FBorder == bbSingle ? 1 : FButtonStyle == bsWin31 ? 3 : 2;
    setFixedSize(FBitmaps.Up.size() + QSize(2 * border, 2 * border));
    update();
}

QSize TMyBmpButton::sizeHint() const
{
    return FBitmaps.Up.isNull() ? QSize(80, 30) : FBitmaps.Up.size();
}

// ---- setters ------------------------------------------------------------------

void TMyBmpButton::SetGroupIndex(int value)
{
    if (value == FGroupIndex)
        return;
    FGroupIndex = value;
    GroupUpdate();
    update();
}

void TMyBmpButton::SetAllowAllUp(bool value)
{
    if (value == FAllowAllUp)
        return;
    FAllowAllUp = value;
    GroupUpdate();
    update();
}

void TMyBmpButton::SetDown(bool value)
{
    if (FGroupIndex == 0)
        value = false;
    // A latched button without FAllowAllUp refuses even SetDown(false); GroupMessage can release
    // it because it writes FDown itself.
    if (value == FDown || (FDown && !FAllowAllUp))
        return;
    // Set before GroupUpdate, because the other members read the sender's FDown to decide whether
    // to give way.
    FDown = value;
    SetState(value ? bsExclusive : bsUp);
    if (value)
        GroupUpdate();
}

void TMyBmpButton::SetCaptionDownOffset(int value)
{
    if (value != FCaptionDownOffset) {
        FCaptionDownOffset = value;
        update();
    }
}

void TMyBmpButton::SetButtonBorder(TButtonBorder value)
{
    if (value != FBorder) {
        FBorder = value;
        SizeRule();
    }
}

void TMyBmpButton::SetButtonSize(TBtnSize value)
{
    if (value != FButtonSize) {
        FButtonSize = value;
        // Undoes the setFixedSize of SizeRule; with those limits left in place the button could
        // not be resized in the other modes.
        if (value != bszButtonToBitmap) {
            setMinimumSize(0, 0);
            setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        SizeRule();
    }
}

void TMyBmpButton::SetButtonStyle(TButtonStyle value)
{
    if (value != FButtonStyle) {
        FButtonStyle = value;
        SizeRule();
    }
}

void TMyBmpButton::SetColor(const QColor &value)
{
    if (value != FColor) {
        FColor = value;
        update();
    }
}

void TMyBmpButton::SetShowDownPattern(bool value)
{
    if (value != FShowDownPattern) {
        FShowDownPattern = value;
        update();
    }
}

void TMyBmpButton::SetLayout(TButtonLayout value)
{
    if (value != FLayout) {
        FLayout = value;
        update();
    }
}

void TMyBmpButton::SetMargin(int value)
{
    if (value >= -1 && value != FMargin) {
        FMargin = value;
        update();
    }
}

void TMyBmpButton::SetSpacing(int value)
{
    if (value != FSpacing) {
        FSpacing = value;
        update();
    }
}

void TMyBmpButton::SetShowFocus(bool value)
{
    if (value != FShowFocus) {
        FShowFocus = value;
        update();
    }
}

void TMyBmpButton::SetWordWrap(bool value)
{
    if (value != FWordWrap) {
        FWordWrap = value;
        update();
    }
}

void TMyBmpButton::SetState(TButtonState s)
{
    if (s != FState) {
        FState = s;
        // repaint draws at once where update waits for the event loop, so the new face shows
        // before a clicked handler starts its work.
        repaint();
    }
}

// ---- groups ---------------------------------------------------------------------

void TMyBmpButton::GroupUpdate()
{
    // Outside a group there is no latch to keep, so the state simply goes up; mouseReleaseEvent
    // relies on this to raise a plain button.
    if (FGroupIndex == 0 || !parentWidget()) {
        if (FGroupIndex == 0)
            SetState(bsUp);
        return;
    }
    const auto members = parentWidget()->findChildren<TMyBmpButton *>(Qt::FindDirectChildrenOnly);
    for (TMyBmpButton *b : members)
        if (b != this)
            b->GroupMessage(FGroupIndex, this);
}

void TMyBmpButton::GroupMessage(int groupIndex, TMyBmpButton *sender)
{
    if (groupIndex != FGroupIndex)
        return;
    // The sender wins: if both are latched, the receiver goes up. It sends no message of its own,
    // so the update cannot circle among the members.
    if (sender->FDown && FDown) {
        FDown = false;
        SetState(bsUp);
    }
    // Copied even when nothing is released, so setting FAllowAllUp on one button sets it for its
    // whole group.
    FAllowAllUp = sender->FAllowAllUp;
}

// ---- pressing -------------------------------------------------------------------

bool TMyBmpButton::Inside(const QPoint &p) const
{
    return p.x() >= 0 && p.x() < width() && p.y() >= 0 && p.y() <= height();
}

void TMyBmpButton::Click()
{
    // The walk ends at the nearest dialog above, so an outer one stays open. done comes before the
    // signal, so clicked handlers run when the result is already set.
    if (FModalResult != 0)
        for (QWidget *w = parentWidget(); w; w = w->parentWidget())
            if (auto *d = qobject_cast<QDialog *>(w)) {
                d->done(FModalResult);
                break;
            }
    emit clicked(false);
}

// In a group, a release inside latches a button that was up and raises the others. A latched one
// goes up only under FAllowAllUp; otherwise SetDown refuses and it stays down, yet Click still
// follows. Click comes last so that its handlers see the settled Down().
void TMyBmpButton::ReleaseStep(bool inside)
{
    if (FGroupIndex != 0) {
        if (inside)
            SetDown(!FDown);
        else
            SetState(FDown ? bsExclusive : bsUp);
    }
    update();
    if (inside)
        Click();
}

// The mouse handlers do not call QAbstractButton, so its own press tracking stays idle and a mouse
// click reaches clicked only through Click.
void TMyBmpButton::mousePressEvent(QMouseEvent *e)
{
    if (!isEnabled())
        return;
    if (!hasFocus() && isVisible() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    if (e->button() == Qt::LeftButton) {
        if (!FDown)
            SetState(bsDown);
        FDragging = true;
    }
}

void TMyBmpButton::mouseMoveEvent(QMouseEvent *e)
{
    if (!FDragging)
        return;
    const bool in = Inside(e->position().toPoint());
    SetState(FDown ? bsExclusive : in ? bsDown : bsUp);
}

void TMyBmpButton::mouseReleaseEvent(QMouseEvent *e)
{
    if (!FDragging || e->button() != Qt::LeftButton)
        return;
    FDragging = false;
    const bool in = Inside(e->position().toPoint());
    // For a plain button this sets bsUp, which ReleaseStep does not do, so it has to come before
    // the click.
    GroupUpdate();
    if (FGroupIndex == 0 && !in)
        SetState(bsUp);
    ReleaseStep(in);
}

void TMyBmpButton::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (FDown)
        emit DblClick();
    // Qt sends the second press of a double click as this event; without forwarding, the second
    // release would find FDragging false and do nothing.
    mousePressEvent(e);
}

void TMyBmpButton::keyPressEvent(QKeyEvent *e)
{
    if (!isEnabled()) {
        e->ignore();
        return;
    }
    if (e->key() == Qt::Key_Space) {
        if (!e->isAutoRepeat()) {
            if (!FDown)
                SetState(bsDown);
            FDragging = true;
        }
        return;
    }
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Click();
        return;
    }
    // QWidget's handler leaves the key to the parent, so a dialog can see Escape;
    // QAbstractButton's would also act on the arrow keys.
    QWidget::keyPressEvent(e);
}

void TMyBmpButton::keyReleaseEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Space && !e->isAutoRepeat() && FDragging) {
        FDragging = false;
        SetState(FDown ? bsExclusive : bsUp);
        GroupUpdate();
        ReleaseStep(true);
        return;
    }
    QWidget::keyReleaseEvent(e);
}

void TMyBmpButton::focusInEvent(QFocusEvent *e)
{
    update();
    QWidget::focusInEvent(e);
}

void TMyBmpButton::focusOutEvent(QFocusEvent *e)
{
    update();
    QWidget::focusOutEvent(e);
}

void TMyBmpButton::changeEvent(QEvent *e)
{
    if (e->type() == QEvent::EnabledChange) {
        if (!isEnabled()) {
            // Assigned directly, as the update below redraws. Clearing FDragging cancels a press
            // in progress, so its release does not click; on enabling, FDown brings the latched
            // face back.
            FState = bsDisabled;
            FDragging = false;
        } else if (FState == bsDisabled) {
            FState = FDown ? bsExclusive : bsUp;
        }
        update();
    }
    QAbstractButton::changeEvent(e);
}

bool TMyBmpButton::event(QEvent *e)
{
    // The caption's accelerator clicks through Click (modal result).
    if (e->type() == QEvent::Shortcut) {
        if (isEnabled())
            Click();
        return true;
    }
    return QAbstractButton::event(e);
}

void TMyBmpButton::enterEvent(QEnterEvent *e)
{
    FMouseOver = true;
    if (!FBitmaps.Hot.isNull())
        update();
    QAbstractButton::enterEvent(e);
}

void TMyBmpButton::leaveEvent(QEvent *e)
{
    FMouseOver = false;
    if (!FBitmaps.Hot.isNull())
        update();
    QAbstractButton::leaveEvent(e);
}

// ---- painting -------------------------------------------------------------------

const QPixmap &TMyBmpButton::CurrentFace() const
{
    const TMyButtonBitmaps &b = FBitmaps;
    switch (isEnabled() ? FState : bsDisabled) {
    case bsDisabled:
        return b.Disabled.isNull() ? b.Up : b.Disabled;
    case bsDown:
        return b.Down.isNull() ? b.Up : b.Down;
    case bsExclusive:
        return !b.StayDown.isNull() ? b.StayDown : !b.Down.isNull() ? b.Down : b.Up;
    case bsUp:
        break;
    }
    if (FMouseOver && !b.Hot.isNull())
        return b.Hot;
    if (hasFocus() && FShowFocus && !b.UpAndFocused.isNull())
        return b.UpAndFocused;
    return b.Up;
}

// The grey face of a disabled button without its own picture: the dark
// parts of Up embossed, a white copy one pixel down and right under a
// shadow-coloured one.
QPixmap TMyBmpButton::GreyFace() const
{
    const QImage up = FBitmaps.Up.toImage().convertToFormat(QImage::Format_ARGB32);
    QImage mask(up.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    for (int y = 0; y < up.height(); ++y)
        for (int x = 0; x < up.width(); ++x) {
            const QRgb p = up.pixel(x, y);
            // qGray runs from 0 to 255: pure red gives 87 and goes into the mask, a light grey of
            // 200 does not.
            if (qAlpha(p) > 0 && qGray(p) < 192)
                mask.setPixel(x, y, qRgba(0, 0, 0, 255));
        }
    auto tinted = [&](const QColor &c) {
        QImage t = mask;
        QPainter p(&t);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(t.rect(), c);
        return t;
    };
    QPixmap out(up.size());
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.drawImage(1, 1, tinted(Qt::white));
    p.drawImage(0, 0, tinted(palette().color(QPalette::Dark)));
    return out;
}

QRect TMyBmpButton::TextRect() const
{
    const int cw = width(), ch = height();
    QSize pic(0, 0);
    // Only bszNeither makes room for the picture; in the other modes it counts as 0 by 0 and the
    // caption is placed over it.
    if (FButtonSize == bszNeither && !FBitmaps.Up.isNull())
        pic = FBitmaps.Up.size();
    QSize txt(0, 0);
    if (!text().isEmpty()) {
        const int flags = FWordWrap ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine);
        txt = fontMetrics().boundingRect(QRect(0, 0, cw, ch), flags | Qt::TextShowMnemonic, text()).size();
    }
    const bool vertical = FLayout == blGlyphTop || FLayout == blGlyphBottom;
    QPoint t;
    if (vertical)
        t.setX(cw / 2 - txt.width() / 2);
    else
        t.setY(ch / 2 - txt.height() / 2);
    const int extent = vertical ? ch : cw;
    const int pw = vertical ? pic.height() : pic.width();
    const int tw = vertical ? txt.height() : txt.width();
    int s = FSpacing, m = FMargin;
    // Must precede the -1 tests: with nothing to separate, a spacing of -1 must not be computed.
    if (tw == 0 || pw == 0)
        s = 0;
    // Take blGlyphLeft, extent 100, picture 16, text 40. Margin -1 with spacing 4 gives m = 50 -
    // 30 = 20 and the text at 40. Both -1 give m = s = 44 / 3 = 14 and the text at 44. Margin 10
    // with spacing -1 gives s = 37 - 20 = 17 and the text at 43, centred between picture and right
    // edge.
    if (m == -1) {
        if (s == -1) {
            m = (extent - (pw + tw)) / 3;
            s = m;
        } else {
            m = extent / 2 - (pw + s + tw) / 2;
        }
    } else if (s == -1) {
        s = (extent - m - pw) / 2 - tw / 2;
    }
    int textPos = 0;
    switch (FLayout) {
    case blGlyphLeft:
    case blGlyphTop:
        textPos = m + pw + s;
        break;
    case blGlyphRight:
    case blGlyphBottom:
        textPos = extent - m - pw - s - tw;
        break;
    }
    if (vertical)
        t.setY(textPos);
    else
        t.setX(textPos);
    return QRect(t, txt);
}

void TMyBmpButton::paintEvent(QPaintEvent *)
{
    // The parent's background already shows through: the button fills
    // nothing of its own.
    QPainter p(this);
    const bool disabled = !isEnabled();
    if (disabled && FBitmaps.Disabled.isNull()) {
        if (!FBitmaps.Up.isNull())
            p.drawPixmap(0, 0, GreyFace());
    } else {
        const QPixmap &face = CurrentFace();
        if (!face.isNull() && !FBitmaps.Up.isNull())
            p.drawPixmap(0, 0, face);
        else if (disabled && !FBitmaps.Disabled.isNull())
            p.drawPixmap(0, 0, FBitmaps.Disabled);
    }
    const QRect tr = TextRect();
    if (!text().isEmpty()) {
        const int flags = Qt::AlignCenter | Qt::TextShowMnemonic |
                          (FWordWrap ? int(Qt::TextWordWrap) : int(Qt::TextSingleLine));
        if (disabled) {
            // White goes first, one pixel down and right; drawn second it would cover parts of the
            // grey text.
            p.setPen(Qt::white);
            p.drawText(tr.translated(1, 1), flags, text());
            p.setPen(Qt::gray);
            p.drawText(tr, flags, text());
        } else if (FState == bsDown || FState == bsExclusive) {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(tr.translated(FCaptionDownOffset, FCaptionDownOffset), flags, text());
        } else {
            p.setPen(palette().color(QPalette::ButtonText));
            p.drawText(tr, flags, text());
        }
    }
    if (hasFocus() && FShowFocus) {
        QStyleOptionFocusRect opt;
        opt.initFrom(this);
        // The frame surrounds the caption at two pixels' distance, not the whole button.
        opt.rect = tr.adjusted(-2, -2, 2, 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
    }
}
