#pragma once
// An event sink that keeps what the event log hands over, as the console's
// main window will.
#include "wardruneventlog.h"

#include <memory>
#include <vector>

class TRecordingSink : public IWardrunEventSink {
public:
    void AddEvent(std::unique_ptr<TEventItem> event) override { Events.push_back(std::move(event)); }
    std::vector<QString> Descs() const
    {
        std::vector<QString> out;
        for (const auto &e : Events)
            out.push_back(e->FEventDesc);
        return out;
    }
    std::vector<std::unique_ptr<TEventItem>> Events;
};
