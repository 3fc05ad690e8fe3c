/*
 * Defines the one logging category object behind the header's declaration.
 */
#include "adminlog.h"

Q_LOGGING_CATEGORY(lcAdmin, "quorvin.admin")
