#pragma once
// Logging category of the shared windows and the application module (switch it with QT_LOGGING_RULES, for
// example "quorvin.ui.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
