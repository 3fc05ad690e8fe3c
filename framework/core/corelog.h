#pragma once
// Logging category of the framework's utilities and debug log (switch it with QT_LOGGING_RULES, for
// example "quorvin.core.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCore)
