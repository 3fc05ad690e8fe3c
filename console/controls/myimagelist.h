#pragma once
// TMyImageList: icons of one size for the display controls, addressed by
// index. The controls only refer to a list (they never own it) and forget it
// when it is destroyed.

#include <QObject>
#include <QPixmap>
#include <QSize>
#include <vector>

class QPainter;

class TMyImageList : public QObject {
    Q_OBJECT

public:
    explicit TMyImageList(int width = 16, int height = 16, QObject *parent = nullptr);

    int Width() const { return FSize.width(); }
    int Height() const { return FSize.height(); }
    int Count() const { return int(FImages.size()); }
    // Adds a picture, scaled to the list's size when it differs; returns its
    // index.
    int Add(const QPixmap &picture);
    const QPixmap &Image(int index) const;
    // Draws image `index` with its top left at (x, y); nothing for an index
    // outside the list.
    void Draw(QPainter &g, int x, int y, int index) const;

private:
    QSize FSize;
    std::vector<QPixmap> FImages;
};
