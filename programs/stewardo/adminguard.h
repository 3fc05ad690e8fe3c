#pragma once
// A button's handler that ends in its error box (or silently after an
// abort): nothing unwinds through Qt's signal delivery.

#include "guardedslot.h"

#include <QAbstractButton>

template <class F>
void ConnectGuarded(QAbstractButton *button, QObject *context, F handler)
{
    QObject::connect(button, &QAbstractButton::clicked, context, GuardedSlot(std::move(handler)));
}
