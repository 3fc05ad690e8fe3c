/*
 * Fills combo boxes whose entries carry an integer as item data, and reads that integer back.
 * FillTargetCombo writes the values that SelectTargetValue searches and SelectedTargetValue
 * returns, while the adapter offers the same storage to the parameter tables.
 */
#include "dmwinhelpers.h"

#include "appmessage.h"
#include "deviceitem.h"
#include "devicemgr_strings.h"
#include "utils.h"

#include <QComboBox>

namespace {
constexpr int kNameRole = Qt::UserRole + 1;
}  // namespace

bool DeviceHasIP(const TDeviceItem &device)
{
    return ParseIPv4(device.FIP).has_value();
}

int ExecModal(QDialog &dialog)
{
    return dialog.exec();
}

void FillTargetCombo(QComboBox &combo, const TDeviceNameList &targets)
{
    combo.clear();
    combo.addItem(APP_DM_Label_None, kNoTarget);
    for (int i = 0; i < targets.Count(); ++i) {
        const TDeviceItem &d = *targets.Items(i);
        const int value = DeviceHasIP(d) ? GetIPLastOctet(d.FIP) : -1;
        combo.addItem(d.GetDeviceIPName(), value);
        // The bare name is kept beside the value for the error text, since the visible text also
        // contains the IP.
        combo.setItemData(combo.count() - 1, d.FDeviceName, kNameRole);
    }
}

void SelectTargetValue(QComboBox &combo, int value)
{
    for (int i = 0; i < combo.count(); ++i)
        if (combo.itemData(i).toInt() == value) {
            combo.setCurrentIndex(i);
            return;
        }
    // Entry 0 is "None" in a list from FillTargetCombo; -1 leaves an empty combo without a
    // selection.
    combo.setCurrentIndex(combo.count() > 0 ? 0 : -1);
}

int SelectedTargetValue(const QComboBox &combo)
{
    const int i = combo.currentIndex();
    if (i < 0)
        return kNoTarget;
    const int value = combo.itemData(i).toInt();
    if (value < 0)
        ShowErrorAndAbort(combo.itemData(i, kNameRole).toString() + QStringLiteral(": ") +
                          APP_DM_tip_InvalidIP);
    return value;
}

void TParamComboAdapter::Clear()
{
    FCombo.clear();
}

void TParamComboAdapter::AddItem(int value, const QString &description)
{
    FCombo.addItem(description, value);
}

int TParamComboAdapter::Count() const
{
    return FCombo.count();
}

int TParamComboAdapter::ItemValue(int index) const
{
    return FCombo.itemData(index).toInt();
}

void TParamComboAdapter::SetItemIndex(int index)
{
    FCombo.setCurrentIndex(index);
}
