#include "dmwindowcatalog.h"

#include <QDialog>

void TDM_WindowCatalog::Register(TDMWindow window, TDMWindowOpener opener)
{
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
    return it == FOpeners.end() ? int(QDialog::Rejected) : it->second(owner, args);
}

TDM_WindowCatalog &DMWindows()
{
    static TDM_WindowCatalog catalog;
    return catalog;
}

void RegisterRigbenchWindows(TDM_WindowCatalog &catalog)
{
    // The property, configuration and input-table windows, and the common
    // input-table download, are entered here as the program gains them.
    (void)catalog;
}
