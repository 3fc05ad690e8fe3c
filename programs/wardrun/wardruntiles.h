#pragma once
// The tiles of the main window's two video panes and the pane that lays
// them out: 12 monitor tiles and 12 playback tiles, each pane with its
// aspect buttons (4:3, 16:9) and count buttons (1, 4, 9 / 1, 6, 12), the
// selected tile, maximising and the arrow keys.
//
// What a tile does inside (monitoring, playback) belongs to the tile's own
// class; here a tile is its frame: number, selection, maximised state and
// the click and double-click that the window acts on.

#include "tilegrid.h"

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>

#include <array>

class QToolButton;
class QWidget;

class TWardrunChannelFrame : public QFrame {
    Q_OBJECT

public:
    TWardrunChannelFrame(int channelIndex, const QString &caption, QWidget *parent);
    int FChannelIndex;
    bool Selected() const { return FSelected; }
    void SetSelected(bool value);
    bool Maximized() const { return FMaximized; }
    void SetMaximized(bool value) { FMaximized = value; }
    // Idle: no monitoring, no playback (the first free tile is an idle one).
    virtual bool Idle() const { return true; }
    virtual void ApplyLanguage() {}
    // The tile's number shows only while nothing else is written on it.
    virtual bool ShowsCaption() const { return true; }
    // After the selection changed (a playback tile mutes or unmutes itself).
    virtual void SelectedChanged() {}

signals:
    void Clicked(TWardrunChannelFrame *tile);
    void DoubleClicked(TWardrunChannelFrame *tile);

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;

private:
    QString FCaption;
    bool FSelected = false;
    bool FMaximized = false;
};

// Playback states of a tile.
enum class TRecordPlayState { rpsNone, rpsPlaying, rpsPaused, rpsStopped, rpsJPEG };

// One pane: its video area, its 12 tiles (owned by the area) and its layout
// buttons. The window creates the tiles and calls Layout on every resize
// of the area and every layout button.
class TTilePane : public QObject {
    Q_OBJECT

public:
    TTilePane(QWidget *area, QObject *parent);

    QWidget *Area() const { return FArea; }
    // The pane's buttons; the window places them.
    QToolButton *AspectButton(TTileAspect aspect) const;
    // The buttons of both aspects in the order 1, 4, 9, 1, 6, 12.
    const std::array<QToolButton *, 6> &CountButtons() const { return FCountButtons; }
    QToolButton *CountButton(TTileAspect aspect, int count) const;

    // Takes the tiles (hidden, children of the area) in the order 1..12.
    void SetTiles(const QList<TWardrunChannelFrame *> &tiles);
    // Frees the tiles; nothing is selected afterwards.
    void FreeTiles();
    const QList<TWardrunChannelFrame *> &Tiles() const { return FTiles; }

    // The buttons as the settings ask at creation.
    void PressButtons(const TTileButtons &buttons);
    TTileButtons Buttons() const;
    TTileGrid Grid() const { return TileGridFor(Buttons()); }
    // The 9- and 12-tile buttons.
    void EnableMaxButtons(bool enable);

    void Layout();
    // "02" again, so the next Layout runs whole.
    void ForgetLayout() { FLastStatus = QStringLiteral("02"); }
    const QString &LastStatus() const { return FLastStatus; }

    TWardrunChannelFrame *Selected() const { return FSelected; }
    void Select(TWardrunChannelFrame *tile);
    void ToggleMaximized(TWardrunChannelFrame *tile);
    // An arrow key or Enter; false when the pane did nothing with it.
    bool KeyDown(int key);
    // The first idle tile of the current grid, or null.
    TWardrunChannelFrame *FirstFree() const;

signals:
    void SelectionChanged();

private:
    void SwitchAspect(TTileAspect to);
    void ShowCountButtons(TTileAspect aspect);

    QWidget *FArea;
    QToolButton *FAspect43;
    QToolButton *FAspect169;
    std::array<QToolButton *, 6> FCountButtons{};
    QList<TWardrunChannelFrame *> FTiles;
    TWardrunChannelFrame *FSelected = nullptr;
    QString FLastStatus = QStringLiteral("02");
};

// The playback tile and the monitor tile (they build on the frame above).
#include "wardrunmonitorframe.h"
#include "wardrunrecordplayframe.h"
