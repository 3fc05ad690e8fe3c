/*
 * Keeps a map from window identifiers to opener functions and fills it with the windows of the
 * program. Registering builds no form: Open looks the identifier up and calls its opener, which
 * creates the form, loads it from the arguments, shows it through ExecModal and hands the modal
 * result back. Until an identifier is registered, Has is false and Open answers Rejected.
 */
#include "dmwindowcatalog.h"

#include "dmcalltabledownload.h"
#include "dmcalltableforms.h"
#include "dminputtables.h"
#include "dmipnodeconfigform.h"
#include "dmlisteditors.h"
#include "dmparamforms.h"
#include "dmrecordeditors.h"

#include <QDialog>

void TDM_WindowCatalog::Register(TDMWindow window, TDMWindowOpener opener)
{
    // An empty opener removes the entry, so Has does not report a window whose call would throw
    // std::bad_function_call. Registering a window again replaces its earlier opener.
    if (opener)
        FOpeners[window] = std::move(opener);
    else
        FOpeners.erase(window);
}

void TDM_WindowCatalog::Unregister(TDMWindow window)
{
    FOpeners.erase(window);
}

bool TDM_WindowCatalog::Has(TDMWindow window) const
{
    return FOpeners.count(window) > 0;
}

int TDM_WindowCatalog::Open(TDMWindow window, QWidget *owner, const TDMWindowArgs &args) const
{
    const auto it = FOpeners.find(window);
    // Rejected also stands for a cancelled dialog, so a caller that must tell the two apart asks
    // Has first. The opener runs from inside the map, so it must not unregister its own window
    // while it is open.
    return it == FOpeners.end() ? int(QDialog::Rejected) : it->second(owner, args);
}

TDM_WindowCatalog &DMWindows()
{
    // Built on the first call, so the catalog is ready however early it is asked for.
    static TDM_WindowCatalog catalog;
    return catalog;
}

void RegisterRigbenchWindows(TDM_WindowCatalog &catalog)
{
    // The configuration and input-table windows, the call tables and the
    // common input-table download are entered here as the program gains them.
    auto property = [](auto make) {
        // The factory is copied into the opener because the opener outlives this function. The
        // unique_ptr keeps the form alive until ExecModal returns and then deletes it.
        return [make](QWidget *owner, const TDMWindowArgs &a) {
            auto form = make(owner);
            form->SetDevItem(a.Device);
            return ExecModal(*form);
        };
    };
    catalog.Register(TDMWindow::IPCProperty,
                     property([](QWidget *o) { return std::make_unique<TDM_IPCPropertyForm>(o); }));
    catalog.Register(TDMWindow::GLProperty,
                     property([](QWidget *o) { return std::make_unique<TDM_GLPropertyForm>(o); }));
    catalog.Register(TDMWindow::BaseDeviceProperty,
                     property([](QWidget *o) { return std::make_unique<TDM_BaseDevicePropertyForm>(o); }));
    // Takes nothing from the arguments, so default ones are enough to open it.
    catalog.Register(TDMWindow::TopDeviceConfig, [](QWidget *owner, const TDMWindowArgs &) {
        TDM_TopDeviceConfigForm form(owner);
        form.Init();
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::DoorStationConfig, [](QWidget *owner, const TDMWindowArgs &a) {
        TDM_DoorStationConfigForm form(owner);
        // Controller is dereferenced here, so the caller must set it; the default arguments hold
        // null. Loading comes before the modal call, which returns only when the dialog closes.
        form.LoadDSs(*a.Controller);
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::RWMonitorConfig, [](QWidget *owner, const TDMWindowArgs &a) {
        TDM_RWMonitorConfigForm form(owner);
        form.LoadFDs(*a.Controller);
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::GLCallTable,
                     property([](QWidget *o) { return std::make_unique<TDM_GL_CallTableForm>(o); }));
    catalog.Register(TDMWindow::M7IPCCallTable,
                     property([](QWidget *o) { return std::make_unique<TDM_M7IPC_CallTableForm>(o); }));
    catalog.Register(TDMWindow::RWIPCCallTable,
                     property([](QWidget *o) { return std::make_unique<TDM_RWIPC_CallTableForm>(o); }));
    catalog.Register(TDMWindow::IPInputTable, [](QWidget *owner, const TDMWindowArgs &) {
        TDM_IPInputTableForm form(owner);
        form.Init();
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::CommonInputTable, [](QWidget *owner, const TDMWindowArgs &) {
        TDM_CommonInputTableForm form(owner);
        form.Init();
        return ExecModal(form);
    });
    // Held apart from the map because it returns a completion flag and a log, not a modal result.
    catalog.SetCommonInputDownload(RunSilentCommonInputDownload);
    catalog.Register(TDMWindow::MonitorConfig, [](QWidget *owner, const TDMWindowArgs &a) {
        TDM_MonitorConfigForm form(owner);
        form.LoadFDs(*a.Controller);
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::OtherDeviceConfig, [](QWidget *owner, const TDMWindowArgs &a) {
        TDM_OtherDeviceConfigForm form(owner);
        form.LoadDevice(*a.Controller);
        return ExecModal(form);
    });
    catalog.Register(TDMWindow::SubIMConfig, [](QWidget *owner, const TDMWindowArgs &a) {
        TDM_SubIMConfigForm form(owner);
        // The one opener here that dereferences both Controller and Device; neither may be null.
        form.LoadFDs(*a.Controller, *a.Device);
        return ExecModal(form);
    });
}
