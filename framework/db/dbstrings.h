#pragma once
// Messages of the data layer, by their language keys (the DB_ texts of the
// framework string table). Code reads a text through DBText(DB_Key) at the
// moment it shows it, so a language reload is seen at once; a field's
// label goes into its "%s" through FillPlaceholders.

#include "framework_strings.h"

#include <QString>

#define DBText(key) (key)
