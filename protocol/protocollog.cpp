/*
 * Defines, once for the program, the logging category its header declares.
 */
#include "protocollog.h"

Q_LOGGING_CATEGORY(lcProtocol, "quorvin.protocol")
