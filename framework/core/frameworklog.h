#pragma once
// Logging category of the application framework (every area of it).

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFramework)
