#pragma once
// Small pieces the program's windows share.

#include "appmessage.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class TDeviceItem;
class TDeviceNameList;

// A slot that ends in its error box (silently after an abort), so nothing
// unwinds through Qt's signal delivery:
//   connect(Btn_Save, &QPushButton::clicked, this, Guarded([this] { Btn_SaveClick(); }));
template <class F>
auto Guarded(F handler)
{
    return [handler] {
        RunGuarded([&handler] {
            handler();
            return true;
        });
    };
}

// Whether the device's IP is a dotted IPv4 address that a request can go
// to; a device without one is refused with a clear message instead of a
// request that cannot arrive.
bool DeviceHasIP(const TDeviceItem &device);

// How a window shows the windows it opens: modally by default; tests put
// their own in to look at a window or answer it.
using TExecDialog = std::function<int(QDialog &)>;
int ExecModal(QDialog &dialog);

// The target lists of the project defaults: "None" (value 255), then one
// entry per guard unit or PC of the list, "name (IP)" with the last octet
// of its IP as value (-1 for a device without a usable IP).
constexpr int kNoTarget = 255;
void FillTargetCombo(QComboBox &combo, const TDeviceNameList &targets);
// Selects the first entry whose value equals value ("None" when none does).
void SelectTargetValue(QComboBox &combo, int value);
// The selected value; 255 without a selection. A selected device without a
// usable IP raises its error box and aborts.
int SelectedTargetValue(const QComboBox &combo);
