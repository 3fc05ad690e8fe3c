#pragma once
// Logging category of the access-control layer.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAccess)
