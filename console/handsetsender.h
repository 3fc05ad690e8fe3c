#pragma once
// The console's three blocking handset calls. Each builds its command,
// packs it and runs it through the handset thread's command cache
// (ExecuteHSCmd), blocking the caller until the handset answered or the
// command's time-out (1000 ms) plus 2 s has passed. They answer false (0)
// when the handset is not linked, does not grant the send or does not
// answer in time.

#include <cstdint>

class THSCmdSender {
public:
    // Rings with ringType and ringVolume (sent as 0x30 + type, 0x30 + volume);
    // true once the handset acknowledged.
    bool StartRing(uint8_t ringType, uint8_t ringVolume);
    bool StopRing();
    // The hook status the handset reports; 0 when it did not answer.
    uint8_t GetHookStatu();
};

// The program's sender.
THSCmdSender &HSCmdSender();
