#pragma once
// Logging category of the console program's windows and display controls.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConsoleUi)
