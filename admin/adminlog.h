#pragma once
// The logging category of the administration program.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAdmin)
