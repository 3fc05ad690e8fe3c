/*
 * Defines lcConsoleUi; a filter rule on quorvin.console* covers it too.
 */
#include "consoleuilog.h"

Q_LOGGING_CATEGORY(lcConsoleUi, "quorvin.consoleui")
