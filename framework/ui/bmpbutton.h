#pragma once
// TMyBmpButton: a focusable image button whose face is one of six pictures
// chosen by its state (normal, normal with focus, disabled, pressed,
// latched, hot under the mouse). It can carry a caption, close its dialog
// with a modal result, and latch in a group of buttons of one parent that
// share a group index, where at most one is down. Pixels of
// TransparentColor in a picture show the window behind; transparent parts
// of a PNG do so anyway.

#include <QAbstractButton>
#include <QColor>
#include <QPixmap>

class TMyButtonBitmaps {
public:
    QPixmap Up, UpAndFocused, Disabled, Down, StayDown, Hot;
    QColor TransparentColor = QColor(0x80, 0x80, 0x00);  // olive
};

class TMyBmpButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(int ModalResult READ ModalResult WRITE SetModalResult)
    Q_PROPERTY(int GroupIndex READ GroupIndex WRITE SetGroupIndex)
    Q_PROPERTY(bool AllowAllUp READ AllowAllUp WRITE SetAllowAllUp)
    Q_PROPERTY(bool Down READ Down WRITE SetDown)
    Q_PROPERTY(int CaptionDownOffset READ CaptionDownOffset WRITE SetCaptionDownOffset)
    Q_PROPERTY(TButtonBorder ButtonBorder READ ButtonBorder WRITE SetButtonBorder)
    Q_PROPERTY(TBtnSize ButtonSize READ ButtonSize WRITE SetButtonSize)
    Q_PROPERTY(TButtonStyle ButtonStyle READ ButtonStyle WRITE SetButtonStyle)
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    Q_PROPERTY(bool ShowDownPattern READ ShowDownPattern WRITE SetShowDownPattern)
    Q_PROPERTY(TButtonLayout Layout READ Layout WRITE SetLayout)
    Q_PROPERTY(int Margin READ Margin WRITE SetMargin)
    Q_PROPERTY(int Spacing READ Spacing WRITE SetSpacing)
    Q_PROPERTY(bool ShowFocus READ ShowFocus WRITE SetShowFocus)
    Q_PROPERTY(bool WordWrap READ WordWrap WRITE SetWordWrap)

public:
    enum TButtonBorder { bbNone, bbSingle, bbButton };
    enum TBtnSize { bszNeither, bszButtonToBitmap, bszStretchToButton, bszTileToButton };
    enum TButtonLayout { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
    enum TButtonState { bsUp, bsDisabled, bsDown, bsExclusive };
    // bsAutoDetect counts as the new style: this platform has no old one.
    enum TButtonStyle { bsAutoDetect, bsWin31, bsNew };
    Q_ENUM(TButtonBorder)
    Q_ENUM(TButtonStyle)
    Q_ENUM(TBtnSize)
    Q_ENUM(TButtonLayout)
    Q_ENUM(TButtonState)

    explicit TMyBmpButton(QWidget *parent = nullptr);

    // Takes the pictures; with bszButtonToBitmap the button becomes the
    // size of Up plus its border.
    void SetBitmaps(const TMyButtonBitmaps &bitmaps);
    const TMyButtonBitmaps &Bitmaps() const { return FBitmaps; }

    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value) { FModalResult = value; }
    int GroupIndex() const { return FGroupIndex; }
    void SetGroupIndex(int value);
    bool AllowAllUp() const { return FAllowAllUp; }
    void SetAllowAllUp(bool value);
    bool Down() const { return FDown; }
    // Follows the group rules: never down outside a group; a latched button
    // is released only by another member, unless AllowAllUp.
    void SetDown(bool value);
    int CaptionDownOffset() const { return FCaptionDownOffset; }
    void SetCaptionDownOffset(int value);
    TButtonBorder ButtonBorder() const { return FBorder; }
    void SetButtonBorder(TButtonBorder value);
    TBtnSize ButtonSize() const { return FButtonSize; }
    void SetButtonSize(TBtnSize value);
    // The raised border of bbButton is 3 pixels wide in the old style,
    // 2 otherwise.
    TButtonStyle ButtonStyle() const { return FButtonStyle; }
    void SetButtonStyle(TButtonStyle value);
    // Stored for form definitions; the faces come from the pictures.
    QColor Color() const { return FColor; }
    void SetColor(const QColor &value);
    bool ShowDownPattern() const { return FShowDownPattern; }
    void SetShowDownPattern(bool value);
    TButtonLayout Layout() const { return FLayout; }
    void SetLayout(TButtonLayout value);
    int Margin() const { return FMargin; }
    void SetMargin(int value);  // below -1 is ignored
    int Spacing() const { return FSpacing; }
    void SetSpacing(int value);
    bool ShowFocus() const { return FShowFocus; }
    void SetShowFocus(bool value);
    bool WordWrap() const { return FWordWrap; }
    void SetWordWrap(bool value);

    TButtonState State() const { return FState; }
    // The picture the button shows in its present state (may be null).
    const QPixmap &CurrentFace() const;
    // Sets the dialog's result (when not 0), then emits clicked.
    void Click();

    // Where the caption goes for the current size, font and layout.
    QRect TextRect() const;

    QSize sizeHint() const override;

signals:
    void DblClick();

protected:
    void paintEvent(QPaintEvent *) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void keyPressEvent(QKeyEvent *) override;
    void keyReleaseEvent(QKeyEvent *) override;
    void focusInEvent(QFocusEvent *) override;
    void focusOutEvent(QFocusEvent *) override;
    void changeEvent(QEvent *) override;
    bool event(QEvent *) override;

private:
    QPixmap Masked(const QPixmap &p) const;
    QPixmap GreyFace() const;
    void SizeRule();
    void GroupUpdate();
    void GroupMessage(int groupIndex, TMyBmpButton *sender);
    void ReleaseStep(bool inside);
    bool Inside(const QPoint &p) const;
    void SetState(TButtonState s);

    TMyButtonBitmaps FBitmaps;
    int FModalResult = 0;
    int FGroupIndex = 0;
    bool FAllowAllUp = false;
    bool FDown = false;
    int FCaptionDownOffset = 1;
    TButtonBorder FBorder = bbNone;
    TBtnSize FButtonSize = bszButtonToBitmap;
    TButtonStyle FButtonStyle = bsAutoDetect;
    QColor FColor;
    bool FShowDownPattern = true;
    TButtonLayout FLayout = blGlyphLeft;
    int FMargin = -1;
    int FSpacing = 4;
    bool FShowFocus = true;
    bool FWordWrap = false;
    TButtonState FState = bsUp;
    bool FDragging = false;
    bool FMouseOver = false;
};
