/*
 * Defines the logging category that the data layer's messages go through.
 */
#include "dblog.h"

Q_LOGGING_CATEGORY(lcDb, "quorvin.db")
