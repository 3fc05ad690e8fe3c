#pragma once
// Shared by the data-set and field tests.
#include "dberror.h"

#include <QString>

#include <functional>

// The message of the EDatabaseError fn raises, or "<no error>" when it
// raises none; any other exception passes on.
inline QString DbErrorMessage(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const EDatabaseError &e) {
        return e.Message();
    }
    return QStringLiteral("<no error>");
}
