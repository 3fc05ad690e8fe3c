#pragma once
// The console's live call items: the main call item, which the talk window
// uses for the guard's own call and which lives as long as the manager, and
// the further items (a second caller while the main call is busy, one
// watch per live monitor tile) made by CreateCall / CreateMon and freed by
// CloseCall when their call or watch ends. Also the names of the ring
// sounds (in the program's sound folder) and of the call pictures.
//
// GUI thread only.

#include "wardruncallitem.h"

#include <memory>
#include <vector>

// Ring sounds.
inline constexpr const char *WardrunSound_CallBusy = "CallBusy.wav";  // outgoing dial: destination busy
inline constexpr const char *WardrunSound_CallFailed =
    "CallFailed.wav";  // outgoing dial or its second stage failed
inline constexpr const char *WardrunSound_Calling = "Calling.wav";  // outgoing call rings at the called party
inline constexpr const char *WardrunSound_BeCall = "BeCall.wav";    // incoming call rings at the console
// Call pictures.
inline constexpr const char *WardrunPicture_Talk = "talk.gif";        // the call is in talk
inline constexpr const char *WardrunPicture_Calling = "calling.gif";  // an outgoing call is ringing
inline constexpr const char *WardrunPicture_BeCall = "becall.gif";    // an incoming call is ringing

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
