#pragma once
// Logging category of the device protocol and its transport (switch it with QT_LOGGING_RULES, for
// example "quorvin.protocol.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcProtocol)
