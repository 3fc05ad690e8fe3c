#pragma once
// The windows the device console opens from its menus, by what they are
// for. The program registers each window it has (RegisterRigbenchWindows,
// one line per window); a menu item whose window is not registered is
// hidden, so the console grows with the windows without changing its menus.
//
//   catalog.Register(TDMWindow::DoorStationConfig,
//                    [](QWidget *owner, const TDMWindowArgs &a) {
//                        TDM_DoorStationConfigForm form(owner);
//                        form.LoadDSs(*a.Controller);
//                        return form.exec();
//                    });

#include <QStringList>

#include <functional>
#include <map>

class QWidget;
class TDeviceItem;

enum class TDMWindow {
    IPCProperty,         // the property window of an IP controller (RW and M7)
    GLProperty,          // of a guard unit
    BaseDeviceProperty,  // of a network-controller camera
    TopDeviceConfig,     // "IP Node Config": the project's top devices
    DoorStationConfig,   // the door stations of a controller
    RWMonitorConfig,     // the monitors of an RW controller
    MonitorConfig,       // the monitors of an M7 controller
    SubIMConfig,         // the extended monitors of an M7 monitor
    OtherDeviceConfig,   // the other devices of a top device
    CommonInputTable,    // the common input table
    IPInputTable,        // the IP input table
    GLCallTable,         // the call tables of a guard unit
    M7IPCCallTable,      // of an M7 controller
    RWIPCCallTable,      // of an RW controller
};

// What the opened window works on; null where it takes nothing.
struct TDMWindowArgs {
    TDeviceItem *Device = nullptr;      // the device of the node
    TDeviceItem *Controller = nullptr;  // its top device
};

// Shows the window modally; returns its modal result.
using TDMWindowOpener = std::function<int(QWidget *owner, const TDMWindowArgs &args)>;

// A download run with its result display off, for a window that merges
// its log into its own.
struct TDMDownloadResult {
    bool Completed = false;  // ran to its end (also with log lines)
    QStringList Log;
};
using TDMSilentDownload = std::function<TDMDownloadResult(QWidget *owner)>;

class TDM_WindowCatalog {
public:
    void Register(TDMWindow window, TDMWindowOpener opener);
    void Unregister(TDMWindow window);
    bool Has(TDMWindow window) const;
    // QDialog::Rejected when the window is not registered.
    int Open(TDMWindow window, QWidget *owner, const TDMWindowArgs &args = {}) const;

    // The common input-table download (run first by "Write to all device"
    // of the guard-centre priority); empty until registered.
    void SetCommonInputDownload(TDMSilentDownload run) { FCommonInputDownload = std::move(run); }
    const TDMSilentDownload &CommonInputDownload() const { return FCommonInputDownload; }

private:
    std::map<TDMWindow, TDMWindowOpener> FOpeners;
    TDMSilentDownload FCommonInputDownload;
};

// The program's catalog.
TDM_WindowCatalog &DMWindows();
// Enters every window the program has into the catalog.
void RegisterRigbenchWindows(TDM_WindowCatalog &catalog);
