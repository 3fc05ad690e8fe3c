#pragma once
// Where the program's windows meet. The main window and the device windows
// open the windows built apart from them through these openers; a button or
// menu item whose opener is empty is hidden. A window joins the program with
// one line in RegisterKeyloftWindows (keyloftwindows.cpp), for example
//
//     w.CardConsole = [](QWidget *o) { TDW_CardConsoleForm f(o); f.Init(); ExecModal(f); };
//
// Every opener shows its window modally through ExecModal and frees it when
// it closes.

#include "dwservices.h"

#include <QDate>

#include <array>
#include <functional>

class QDialog;
class QWidget;
class TDRDeviceItem;

using TWindowOpener = std::function<void(QWidget *owner)>;
// The pass rules read back from one controller: its record, the six start
// dates and the six end dates of rules 1 to 6.
using TDevicePassRuleOpener =
    std::function<void(QWidget *owner, const TDRDeviceItem &device, const std::array<QDate, 6> &startDates,
                       const std::array<QDate, 6> &endDates)>;

// A window on one controller (the device console's selected row).
using TDeviceWindowOpener = std::function<void(QWidget *owner, const TDRDeviceItem &device)>;

struct TKeyloftWindows {
    // The main window's six buttons.
    TWindowOpener DeviceConsole;
    TWindowOpener CardConsole;
    TWindowOpener PassRuleList;
    TWindowOpener DeviceListReport;
    TWindowOpener CardReport;
    TWindowOpener EventReport;
    // Its File menu.
    TWindowOpener CusCardType;
    TWindowOpener AutoUploadEvents;
    // The device console's "Configure".
    TWindowOpener DeviceManagement;
    // The device management window's "View Pass Rule".
    TDevicePassRuleOpener DevicePassRules;
    // The device console's card file of the selected controller (export,
    // import onto it) and the export of its stored events.
    TDeviceWindowOpener ExportDeviceCards;
    TDeviceWindowOpener ImportDeviceCards;
    TDeviceWindowOpener ExportDeviceEvents;
};

// The program's openers (empty until RegisterKeyloftWindows).
TKeyloftWindows &KeyloftWindows();
// Fills the openers of every window the program has.
void RegisterKeyloftWindows();

// Shows a dialog modally and returns its result, through the services'
// runner (DWModalRunner: a test's runner while its scope lasts).
int ExecModal(QDialog &dialog);
