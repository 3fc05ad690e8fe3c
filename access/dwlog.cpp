/*
 * Defines the logging category that the access-control layer's messages go through.
 */
#include "dwlog.h"

Q_LOGGING_CATEGORY(lcAccess, "quorvin.access")
