/*
 * Defines the logging category that the device tree's warnings about unreadable icons go to.
 */
#include "devicemgrlog.h"

Q_LOGGING_CATEGORY(lcDeviceMgr, "quorvin.devicemgr")
