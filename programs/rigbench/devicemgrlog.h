#pragma once
// Logging category of the device-management program.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDeviceMgr)
