#pragma once
// Logging category of the device-management layer.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDevices)
