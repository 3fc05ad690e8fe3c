#pragma once
// A tick clock that stands still until the test moves it, installed as the
// process-wide clock while the object lives: time-outs, repeat windows and
// schedules are judged without waiting for them.
#include "utils.h"

#include <cstdint>

class TTestTickClock : public TickClock {
public:
    explicit TTestTickClock(uint32_t now = 0) : FNow(now) { SetTickClock(this); }
    ~TTestTickClock() override { SetTickClock(nullptr); }
    TTestTickClock(const TTestTickClock &) = delete;
    TTestTickClock &operator=(const TTestTickClock &) = delete;
    uint32_t Now() const override { return FNow; }
    uint32_t FNow;
};
