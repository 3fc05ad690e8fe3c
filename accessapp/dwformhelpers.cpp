#include "dwformhelpers.h"

#include "framework_strings.h"

void SetYesNo(TField *flag)
{
    if (auto *b = dynamic_cast<TMyBooleanField *>(flag)) {
        b->CustomDisplayTrue = DB_Yes;
        b->CustomDisplayFalse = DB_No;
    }
}
