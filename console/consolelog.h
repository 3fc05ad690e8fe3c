#pragma once
// Logging category of the console call and device layer.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcConsole)
