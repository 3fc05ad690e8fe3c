/*
 * Defines the logging category through which the access-control code writes messages.
 */
#include "accesslog.h"

Q_LOGGING_CATEGORY(lcAccess, "quorvin.access")
