#pragma once
// The console's duplicate filter for pushed device commands. A device that
// missed the console's acknowledgement sends its command again with the
// same command id; the 20 ms event pump asks IsNewWardrunCommand for every
// queued command and drops the repeats. The filter is the one the access
// layer uses (first sighting kept, not renewed, 3000 ms, the 20 newest
// keys), with a key list of the console's own; its time is the injectable
// tick clock of the utilities. GUI thread only.

#include "dwcmdfilter.h"

#include <QString>

#include <cstdint>

// False when this sender IP and 16-bit command id were first seen 3000 ms
// ago or less.
bool IsNewWardrunCommand(const QString &ip, uint16_t cmdID);
// The key list behind it (tests clear it).
TDWCommandFilter &WardrunCommandFilter();
