/*
 * Fills a shared table with functions that open the device windows, each form living for one call
 * and run through ExecModal.
 */
#include "keyloftwindows.h"

#include "dwdevicelistrepform.h"
#include "dwdevicemanagementform.h"

#include <QDialog>

TKeyloftWindows &KeyloftWindows()
{
    static TKeyloftWindows windows;
    return windows;
}

TModalRunner &KeyloftModalRunner()
{
    // Handed out by reference: assigning another function here changes how ExecModal runs its
    // dialogs.
    static TModalRunner runner = [](QDialog &d) { return d.exec(); };
    return runner;
}

int ExecModal(QDialog &dialog)
{
    return KeyloftModalRunner()(dialog);
}

namespace {
template <class TForm>
void OpenModal(QWidget *owner)
{
    TForm form(owner);
    ExecModal(form);
}
}  // namespace

void RegisterKeyloftWindows()
{
    TKeyloftWindows &w = KeyloftWindows();
    w.DeviceListReport = OpenModal<TDW_DeviceListRepForm>;
    w.DeviceManagement = OpenModal<TDW_DeviceManagementForm>;
}
