#pragma once
// Logging category of the administration program (switch it with QT_LOGGING_RULES, for
// example "quorvin.admin.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAdmin)
