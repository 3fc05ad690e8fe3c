#pragma once
// Logging category of the access-control layer (switch it with QT_LOGGING_RULES, for
// example "quorvin.access.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcAccess)
