/*
 * Swaps the process-wide settings and options for given ones and restores the earlier values on
 * destruction, so nested scopes must end in reverse order.
 */
#include "wardrunwindowservices.h"

TWardrunWindowServices TWardrunWindowServices::Fresh()
{
    return {TWardrunSettings(), TWardrunOptionValues()};
}

TWardrunWindowServicesScope::TWardrunWindowServicesScope(TWardrunWindowServices services)
{
    // An empty member leaves FPrevious empty too, which tells the destructor to leave that value
    // alone.
    if (services.Settings) {
        FPrevious.Settings = WardrunSettings();
        WardrunSettings() = std::move(*services.Settings);
    }
    if (services.Options) {
        FPrevious.Options = WardrunOptions();
        WardrunOptions() = std::move(*services.Options);
    }
}

TWardrunWindowServicesScope::~TWardrunWindowServicesScope()
{
    if (FPrevious.Settings)
        WardrunSettings() = std::move(*FPrevious.Settings);
    if (FPrevious.Options)
        WardrunOptions() = std::move(*FPrevious.Options);
}
