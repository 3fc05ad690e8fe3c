/*
 * Defines the logging category "quorvin.lang" that the language code writes to.
 */
#include "langlog.h"

Q_LOGGING_CATEGORY(lcLang, "quorvin.lang")
