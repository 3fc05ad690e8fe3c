/*
 * Keeps pixmaps of one common size and hands them out or paints them by index; negative widths and
 * heights count as 0.
 */
#include "myimagelist.h"

#include <QPainter>

TMyImageList::TMyImageList(int width, int height, QObject *parent)
    : QObject(parent), FSize(qMax(0, width), qMax(0, height))
{}

int TMyImageList::Add(const QPixmap &picture)
{
    FImages.push_back(picture.size() == FSize ? picture : picture.scaled(FSize));
    return Count() - 1;
}

const QPixmap &TMyImageList::Image(int index) const
{
    // One shared empty pixmap gives the returned reference something lasting to refer to.
    static const QPixmap none;
    return index >= 0 && index < Count() ? FImages[size_t(index)] : none;
}

void TMyImageList::Draw(QPainter &g, int x, int y, int index) const
{
    if (index >= 0 && index < Count())
        g.drawPixmap(x, y, FImages[size_t(index)]);
}
