/*
 * Defines the category behind lcDevices, which filter rules address as quorvin.devices.
 */
#include "dmlog.h"

Q_LOGGING_CATEGORY(lcDevices, "quorvin.devices")
