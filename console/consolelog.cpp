/*
 * Defines the lcConsole category that the header only declares.
 */
#include "consolelog.h"

Q_LOGGING_CATEGORY(lcConsole, "quorvin.console")
