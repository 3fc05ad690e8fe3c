#pragma once
// Logging category of the language tables, settings file and message-box service (switch it with QT_LOGGING_RULES, for
// example "quorvin.lang.debug=true").

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLang)
