#pragma once
// A slot that ends in its error box (silently after an abort), so nothing
// unwinds through Qt's signal delivery:
//   connect(Btn_Save, &QPushButton::clicked, this, GuardedSlot([this] { Btn_SaveClick(); }));

#include "appmessage.h"

template <class F>
auto GuardedSlot(F handler)
{
    return [handler] {
        RunGuarded([&handler] {
            handler();
            return true;
        });
    };
}
