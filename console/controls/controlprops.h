#pragma once
// Property writers of the display controls: store a changed value and
// repaint.

#include <QWidget>

template <class T>
bool StoreAndRepaint(QWidget &w, T &field, const T &value)
{
    if (field == value)
        return false;
    field = value;
    w.update();
    return true;
}
