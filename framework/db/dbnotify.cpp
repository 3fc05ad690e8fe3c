#include "dbnotify.h"

#include <vector>

int TDataSetNotifier::AddUpdateRecordHook(std::function<void()> hook)
{
    const int id = FNextHook++;
    FHooks.emplace(id, std::move(hook));
    return id;
}

void TDataSetNotifier::RemoveUpdateRecordHook(int id)
{
    FHooks.erase(id);
}

void TDataSetNotifier::RunUpdateRecordHooks()
{
    // A hook may add or remove hooks (a control created or freed by what it
    // writes): run the ones present now that are still registered.
    std::vector<int> ids;
    ids.reserve(FHooks.size());
    for (const auto &[id, hook] : FHooks)
        ids.push_back(id);
    for (int id : ids) {
        auto it = FHooks.find(id);
        if (it != FHooks.end()) {
            const auto hook = it->second;
            hook();
        }
    }
}
