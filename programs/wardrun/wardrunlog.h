#pragma once
// Logging category of the guard's console program.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWardrun)
