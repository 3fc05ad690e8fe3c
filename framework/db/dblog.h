#pragma once
// Logging category of the data layer (switch it with QT_LOGGING_RULES, for
// example "quorvin.db.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDb)
