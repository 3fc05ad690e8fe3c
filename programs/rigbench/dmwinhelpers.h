#pragma once
// Small pieces the program's windows share.

#include "deviceparam.h"
#include "guardedslot.h"

#include <QDialog>
#include <QString>

#include <functional>

class QComboBox;
class TDeviceItem;
class TDeviceNameList;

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

// A combo box as the parameter tables fill it: each item's data is its
// value.
class TParamComboAdapter : public TParamComboBox {
public:
    explicit TParamComboAdapter(QComboBox &combo) : FCombo(combo) {}
    void Clear() override;
    void AddItem(int value, const QString &description) override;
    int Count() const override;
    int ItemValue(int index) const override;
    void SetItemIndex(int index) override;

private:
    QComboBox &FCombo;
};
