#pragma once
// Texts of the shared windows come from the framework string table, read at
// the moment a window shows them so that a language reload is seen at once.
#include "framework_strings.h"

#define UIText(key) (key)
