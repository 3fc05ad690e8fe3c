#pragma once
// The duplicate filter for commands taken from the transport's queue: a
// controller that did not see our acknowledgement sends the same command
// (same address, same command id) again; within 3000 ms of the first
// sighting such a repeat is not new. The first-seen tick is never renewed,
// and only the 20 most recent keys are remembered.

#include <QList>
#include <QString>

#include <cstdint>

class TDWCommandFilter {
public:
    static constexpr uint32_t RepeatWindowMs = 3000;
    static constexpr int MaxKeys = 20;

    bool IsNew(const QString &ip, uint16_t cmdID);
    // Forgets the key, so that the next sending of that command is new (a
    // command that could not be handled is taken again when it comes back).
    void Forget(const QString &ip, uint16_t cmdID);
    int Count() const { return int(FKeys.size()); }
    void Clear() { FKeys.clear(); }

private:
    struct Key {
        QString Text;
        uint32_t FirstSeen;
    };
    QList<Key> FKeys;  // oldest first
};

// The program-wide filter (GUI thread only), and the filter itself, so that a
// fresh start (a test case, a new login) forgets what the last one saw.
bool IsNewCommand(const QString &ip, uint16_t cmdID);
TDWCommandFilter &ProgramCommandFilter();
