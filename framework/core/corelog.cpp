/*
 * Defines the function behind lcCore, which the header only declares.
 */
#include "corelog.h"

Q_LOGGING_CATEGORY(lcCore, "quorvin.core")
