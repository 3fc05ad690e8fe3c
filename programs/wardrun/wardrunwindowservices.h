#pragma once
// What the console's windows read besides their own state: the settings
// ("Quorvin.ini") and the options (the database's option table), each one
// process-wide value. The program loads them at its start; a test gives
// the windows its own for a while with TWardrunWindowServicesScope, which
// puts the earlier ones back when it ends.

#include "wardrunoptions.h"
#include "wardrunsettings.h"

#include <optional>

struct TWardrunWindowServices {
    // An empty member leaves the process-wide value as it is; a fresh
    // start's values are TWardrunSettings() and TWardrunOptionValues().
    std::optional<TWardrunSettings> Settings;
    std::optional<TWardrunOptionValues> Options;
    // The values of a new process: what a test that starts the console
    // begins with.
    static TWardrunWindowServices Fresh();
};

class TWardrunWindowServicesScope {
public:
    explicit TWardrunWindowServicesScope(TWardrunWindowServices services = TWardrunWindowServices::Fresh());
    ~TWardrunWindowServicesScope();
    TWardrunWindowServicesScope(const TWardrunWindowServicesScope &) = delete;
    TWardrunWindowServicesScope &operator=(const TWardrunWindowServicesScope &) = delete;

private:
    TWardrunWindowServices FPrevious;
};
