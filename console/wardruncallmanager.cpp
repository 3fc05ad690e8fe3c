/*
 * Owns the console's call items in one list and hands out raw pointers to them. The constructor
 * appends the main item first and CloseCall refuses to remove it, so it stays at index 0. A
 * pointer from CreateCall or CreateMon is valid until it is passed to CloseCall, and closing an
 * item moves the ones behind it down by one index.
 */
#include "wardruncallmanager.h"

#include "consolelog.h"

#include <algorithm>

TWardrunCallManager::TWardrunCallManager(TWardrunCmdSender *sender, TWardrunEventLoger *loger)
    : FSender(sender), FLoger(loger)
{
    FMainCallItem = Append(actCall);
    FMainCallItem->FIsMainCall = true;
}

TWardrunCallManager::~TWardrunCallManager() = default;

TWardrunCallManager &WardrunCallManager()
{
    static TWardrunCallManager manager;
    return manager;
}

TWardrunCallItem *TWardrunCallManager::Append(TWardrunCallItemType type)
{
    auto item = std::make_unique<TWardrunCallItem>(FSender, FLoger);
    item->SetItemType(type);
    FCallList.push_back(std::move(item));
    // The pointer survives later growth of the vector, because only the unique_ptr moves and not
    // the item.
    return FCallList.back().get();
}

TWardrunCallItem *TWardrunCallManager::GetCallItem(int index) const
{
    if (index < 0 || index >= CallCount())
        return nullptr;
    return FCallList[size_t(index)].get();
}

TWardrunCallItem *TWardrunCallManager::CreateCall()
{
    return Append(actCall);
}

TWardrunCallItem *TWardrunCallManager::CreateMon()
{
    return Append(actMon);
}

void TWardrunCallManager::CloseCall(TWardrunCallItem *item)
{
    if (!item)
        return;
    if (item == FMainCallItem) {
        // The talk window keeps the main item for every later call.
        qCWarning(lcConsole) << "the main call item is never closed";
        return;
    }
    // The search compares addresses without dereferencing item, so an unknown pointer simply
    // reaches end().
    const auto it =
        std::find_if(FCallList.begin(), FCallList.end(),
                     [item](const std::unique_ptr<TWardrunCallItem> &p) { return p.get() == item; });
    if (it != FCallList.end())
        FCallList.erase(it);
}
