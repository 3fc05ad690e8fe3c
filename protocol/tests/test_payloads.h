#pragma once
// Payload classes shared by the codec and transport tests.
#include "baseparse.h"
#include "bytereader.h"

// A reply carrying the status byte and then one word.
class TParse_TestReply : public TParseImpl<TParse_TestReply, TParse_BaseReturn> {
public:
    void DoParseData() override
    {
        TParse_BaseReturn::DoParseData();
        TByteReader r(FData, 1);
        FValue = r.ReadWord();
    }
    uint16_t FValue = 0;
};
