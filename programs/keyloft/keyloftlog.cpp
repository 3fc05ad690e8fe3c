/*
 * Defines the category object behind lcKeyloft; logging rules address it as quorvin.keyloft.
 */
#include "keyloftlog.h"

Q_LOGGING_CATEGORY(lcKeyloft, "quorvin.keyloft")
