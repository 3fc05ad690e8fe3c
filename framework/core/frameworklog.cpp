/*
 * Defines the lcFramework logging category that its header only declares.
 */
#include "frameworklog.h"

Q_LOGGING_CATEGORY(lcFramework, "quorvin.framework")
