#pragma once
// TMyCaptionPanel: a panel with a caption bar; a release on the bar (with
// its min/max button on) collapses the panel to the bar and expands it
// again to FullHeight. Its children go below the bar; collapsing hides
// them and expanding shows those that were shown before.

#include "controlprops.h"

#include <QColor>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <vector>

enum TGradientDirection { gdVertical, gdHorizontal };

// The caption bar's settings. Every change but that of
// MinMaxButtonHoverColor raises Changed.
class TMyPanelCaption : public QObject {
    Q_OBJECT

public:
    explicit TMyPanelCaption(QObject *parent = nullptr);

    // Copies the colours, font, height and button settings (not the text or
    // the visibility).
    void Assign(const TMyPanelCaption &other);

    int Height() const { return FHeight; }
    void SetHeight(int value) { SetChanged(FHeight, value); }
    QString Text() const { return FText; }
    void SetText(const QString &value) { SetAlways(FText, value); }
    QColor Color() const { return FColor; }
    void SetColor(const QColor &value) { SetChanged(FColor, value); }
    QColor ColorTo() const { return FColorTo; }
    void SetColorTo(const QColor &value) { SetAlways(FColorTo, value); }
    QFont Font() const { return FFont; }
    void SetFont(const QFont &value) { SetAlways(FFont, value); }
    QColor FontColor() const { return FFontColor; }
    void SetFontColor(const QColor &value) { SetAlways(FFontColor, value); }
    bool Visible() const { return FVisible; }
    void SetVisible(bool value) { SetAlways(FVisible, value); }
    bool MinMaxButton() const { return FMinMaxButton; }
    void SetMinMaxButton(bool value) { SetChanged(FMinMaxButton, value); }
    QColor MinMaxButtonColor() const { return FMinMaxButtonColor; }
    void SetMinMaxButtonColor(const QColor &value) { SetChanged(FMinMaxButtonColor, value); }
    QColor MinMaxButtonHoverColor() const { return FMinMaxButtonHoverColor; }
    void SetMinMaxButtonHoverColor(const QColor &value) { FMinMaxButtonHoverColor = value; }
    QColor TopLineColor() const { return FTopLineColor; }
    void SetTopLineColor(const QColor &value) { SetAlways(FTopLineColor, value); }
    QColor BottomLineColor() const { return FBottomLineColor; }
    void SetBottomLineColor(const QColor &value) { SetAlways(FBottomLineColor, value); }
    QColor DownTopLineColor() const { return FDownTopLineColor; }
    void SetDownTopLineColor(const QColor &value) { SetAlways(FDownTopLineColor, value); }
    QColor DownBottomLineColor() const { return FDownBottomLineColor; }
    void SetDownBottomLineColor(const QColor &value) { SetAlways(FDownBottomLineColor, value); }
    QColor CloseColor() const { return FCloseColor; }
    void SetCloseColor(const QColor &value) { SetChanged(FCloseColor, value); }
    TGradientDirection GradientDirection() const { return FGradientDirection; }
    void SetGradientDirection(TGradientDirection value) { SetChanged(FGradientDirection, value); }

signals:
    void Changed();

private:
    template <class T>
    void SetAlways(T &field, const T &value)
    {
        field = value;
        emit Changed();
    }
    template <class T>
    void SetChanged(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        emit Changed();
    }

    int FHeight = 20;
    QString FText;
    QColor FColor;
    QFont FFont;
    QColor FFontColor = Qt::white;
    bool FVisible = false;
    bool FMinMaxButton = false;
    QColor FMinMaxButtonColor = Qt::white;
    QColor FColorTo;
    QColor FMinMaxButtonHoverColor = Qt::black;
    QColor FBottomLineColor = Qt::black;
    QColor FTopLineColor = Qt::black;
    TGradientDirection FGradientDirection = gdVertical;
    QColor FCloseColor = Qt::black;
    QColor FDownBottomLineColor = Qt::black;
    QColor FDownTopLineColor = Qt::black;
};

class TMyCaptionPanel : public QWidget {
    Q_OBJECT

public:
    enum TBevelCut { bvNone, bvLowered, bvRaised };

    explicit TMyCaptionPanel(QWidget *parent = nullptr);

    TMyPanelCaption *PanelCaption() const { return FPanelCaption; }

    // True: collapsed to the caption bar. Raises Maximize / Minimize when the
    // value asks for the other state, then (unless a change is running)
    // collapses or expands, and last EndCollapsExpand, also when nothing
    // changed. With CollapsSteps > 0 the change runs in steps on a timer and
    // EndCollapsExpand comes after the last step.
    bool Collaps() const { return FCollaps; }
    void SetCollaps(bool value);
    bool IsCollapsing() const { return FIsCollapsing; }
    int CollapsSteps() const { return FCollapsSteps; }
    void SetCollapsSteps(int value) { FCollapsSteps = std::max(0, value); }
    int CollapsDelay() const { return FCollapsDelay; }
    void SetCollapsDelay(int value) { FCollapsDelay = std::max(0, value); }
    QColor CollapsColor() const { return FCollapsColor; }
    void SetCollapsColor(const QColor &value) { FCollapsColor = value; }
    bool AutoHideChildren() const { return FAutoHideChildren; }
    void SetAutoHideChildren(bool value) { FAutoHideChildren = value; }

    // The expanded height. Height writes while expanded set it too.
    int FullHeight() const { return FFullHeight; }
    void SetFullHeight(int value) { FFullHeight = value; }
    int Height() const { return height(); }
    void SetHeight(int value);
    // The height of a collapsed panel: the caption bar less 2.
    int CollapsedHeight() const { return FPanelCaption->Height() - 2; }

    QColor Color() const { return FColor; }
    void SetColor(const QColor &value) { StoreAndRepaint(*this, FColor, value); }
    QColor ColorTo() const { return FColorTo; }
    void SetColorTo(const QColor &value) { StoreAndRepaint(*this, FColorTo, value); }
    QColor ColorMirror() const { return FColorMirror; }
    void SetColorMirror(const QColor &value) { StoreAndRepaint(*this, FColorMirror, value); }
    QColor ColorMirrorTo() const { return FColorMirrorTo; }
    void SetColorMirrorTo(const QColor &value) { StoreAndRepaint(*this, FColorMirrorTo, value); }
    QColor TopColor() const { return FTopColor; }
    void SetTopColor(const QColor &value) { StoreAndRepaint(*this, FTopColor, value); }
    QColor BottomColor() const { return FBottomColor; }
    void SetBottomColor(const QColor &value) { StoreAndRepaint(*this, FBottomColor, value); }
    TGradientDirection GradientDirection() const { return FGradientDirection; }
    void SetGradientDirection(TGradientDirection value) { StoreAndRepaint(*this, FGradientDirection, value); }
    // Qt already paints every widget through a back buffer; the flag is kept
    // for the window designs that set it.
    bool Buffered() const { return FBuffered; }
    void SetBuffered(bool value) { StoreAndRepaint(*this, FBuffered, value); }
    TBevelCut BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TBevelCut value) { StoreAndRepaint(*this, FBevelOuter, value); }
    TBevelCut BevelInner() const { return FBevelInner; }
    void SetBevelInner(TBevelCut value) { StoreAndRepaint(*this, FBevelInner, value); }
    int BevelWidth() const { return FBevelWidth; }
    void SetBevelWidth(int value) { StoreAndRepaint(*this, FBevelWidth, std::max(0, value)); }
    int BorderWidth() const { return FBorderWidth; }
    void SetBorderWidth(int value) { StoreAndRepaint(*this, FBorderWidth, std::max(0, value)); }

    // Where the caption bar is drawn.
    QRect CaptionBarRect() const;
    bool MinMaxHover() const { return FHoverMinMaxBtn; }

signals:
    void Minimize();
    void Maximize();
    void EndCollapsExpand();

protected:
    void paintEvent(QPaintEvent *) override;
    void resizeEvent(QResizeEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void CaptionChanged();
    void Step();
    void FinishCollapse();
    void FinishExpand();
    void SetHover(bool value);
    bool HasBevel() const { return FBevelOuter != bvNone || FBevelInner != bvNone; }

    TMyPanelCaption *FPanelCaption;
    bool FHoverMinMaxBtn = false;
    int FCollapsSteps = 0;
    int FCollapsDelay = 20;
    bool FCollaps = false;
    QColor FCollapsColor = Qt::gray;
    bool FIsCollapsing = false;
    QColor FColorTo, FColorMirror, FColorMirrorTo;
    int FFullHeight = 0;
    std::vector<QPointer<QWidget>> FHideList;  // children hidden before the collapse
    bool FAutoHideChildren = true;
    QColor FOldColor;
    QColor FTopColor = Qt::black;
    QColor FBottomColor = Qt::black;
    bool FBuffered = true;
    TGradientDirection FGradientDirection = gdVertical;
    QColor FColor;
    TBevelCut FBevelOuter = bvNone;
    TBevelCut FBevelInner = bvNone;
    int FBevelWidth = 1;
    int FBorderWidth = 0;
    QTimer FStepTimer;
    int FStepsLeft = 0;
    int FStepSize = 0;
};
