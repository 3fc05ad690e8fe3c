/*
 * Holds the one definition of the lcUi category, named quorvin.ui.
 */
#include "uilog.h"

Q_LOGGING_CATEGORY(lcUi, "quorvin.ui")
