#pragma once
// Small pieces the card windows share.
#include "dbfields.h"

#include "myapplication.h"  // TWaitCursor

// A flag field shows Yes and No where it is shown as text.
void SetYesNo(TField *flag);
