/*
 * Connects the window classes to the openers the rest of the program calls, so callers need none
 * of the form headers. RegisterKeyloftWindows fills one shared table; most entries build a form
 * and run it through ExecModal, while the card and event file entries call plain functions.
 */
#include "keyloftwindows.h"

#include "dwautouploadeventsform.h"
#include "dwcardconsoleform.h"
#include "dwcardfileforms.h"
#include "dwcardreportforms.h"
#include "dwcuscardtypeform.h"
#include "dwdeviceconsoleform.h"
#include "dwdevicelistrepform.h"
#include "dwdevicemanagementform.h"
#include "dwpassruleforms.h"

#include <QDialog>

TKeyloftWindows &KeyloftWindows()
{
    static TKeyloftWindows windows;
    return windows;
}

int ExecModal(QDialog &dialog)
{
    return DWModalRunner()(dialog);
}

namespace {
template <class TForm>
void OpenModal(QWidget *owner)
{
    // The form lives on the stack: it is destroyed once ExecModal returns, and so leaves the
    // owner's children before the owner could delete it.
    TForm form(owner);
    ExecModal(form);
}
}  // namespace

void RegisterKeyloftWindows()
{
    TKeyloftWindows &w = KeyloftWindows();
    w.DeviceConsole = OpenModal<TDW_DeviceConsoleForm>;
    w.AutoUploadEvents = OpenModal<TDW_AutoUploadEventsForm>;
    w.DeviceListReport = OpenModal<TDW_DeviceListRepForm>;
    w.DeviceManagement = OpenModal<TDW_DeviceManagementForm>;
    // OpenModal does not fit here, as this form needs Init between its construction and its
    // showing.
    w.CardConsole = [](QWidget *o) {
        TDW_CardConsoleForm f(o);
        f.Init();
        ExecModal(f);
    };
    w.CardReport = OpenModal<TDW_CardReportForm>;
    w.EventReport = OpenModal<TDW_EventReportForm>;
    w.CusCardType = [](QWidget *o) {
        TDW_CusCardTypeForm f(o);
        f.Init();
        ExecModal(f);
    };
    w.PassRuleList = OpenModal<TDW_PassRuleListForm>;
    w.DevicePassRules = [](QWidget *o, const TDRDeviceItem &device, const std::array<QDate, 6> &starts,
                           const std::array<QDate, 6> &ends) {
        TDW_DeviceViewPassRuleListForm f(o);
        // The controller's record is set before the dates are loaded, so the form knows its device
        // from the start.
        f.FDevItem = device;
        f.LoadData(starts, ends);
        ExecModal(f);
    };
    w.ExportDeviceCards = [](QWidget *o, const TDRDeviceItem &d) { ExportDeviceCardsToFile(o, d); };
    w.ImportDeviceCards = [](QWidget *o, const TDRDeviceItem &d) { ImportDeviceCardsFromFile(o, d); };
    w.ExportDeviceEvents = [](QWidget *o, const TDRDeviceItem &d) { ExportDeviceEventsToFile(o, d); };
}
