#pragma once
// The console's live call items: the main call item, which the talk window
// uses for the guard's own call and which lives as long as the manager, and
// the further items (a second caller while the main call is busy, one
// watch per live monitor tile) made by CreateCall / CreateMon and freed by
// CloseCall when their call or watch ends.
//
// GUI thread only.

#include "wardruncallitem.h"
#include "wardrunresources.h"

#include <memory>
#include <vector>

class TWardrunCallManager {
public:
    // The list starts with the main call item (IsMainCall, actCall, idle).
    // Every item the manager makes sends and logs through the given sender
    // and event log (null: the program's).
    explicit TWardrunCallManager(TWardrunCmdSender *sender = nullptr, TWardrunEventLoger *loger = nullptr);
    ~TWardrunCallManager();
    TWardrunCallManager(const TWardrunCallManager &) = delete;
    TWardrunCallManager &operator=(const TWardrunCallManager &) = delete;

    TWardrunCallItem *MainCallItem() const { return FMainCallItem; }
    // Items in the list, the main item included.
    int CallCount() const { return int(FCallList.size()); }
    // The item at index 0..CallCount() - 1; null outside.
    TWardrunCallItem *GetCallItem(int index) const;

    // A new idle item of type actCall / actMon at the end of the list; the
    // caller fills in IP, address, call type and direction.
    TWardrunCallItem *CreateCall();
    TWardrunCallItem *CreateMon();
    // Removes the item from the list and frees it. The main call item, and
    // an item that is not in the list, stay as they are.
    void CloseCall(TWardrunCallItem *item);

private:
    std::vector<std::unique_ptr<TWardrunCallItem>> FCallList;
    TWardrunCallItem *FMainCallItem = nullptr;
    TWardrunCmdSender *FSender;
    TWardrunEventLoger *FLoger;
    TWardrunCallItem *Append(TWardrunCallItemType type);
};

// The program's one call manager.
TWardrunCallManager &WardrunCallManager();
