/*
 * Defines the logging category that the console's warnings go out under.
 */
#include "wardrunlog.h"

Q_LOGGING_CATEGORY(lcWardrun, "quorvin.wardrun")
