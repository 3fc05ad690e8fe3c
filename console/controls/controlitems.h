#pragma once
// The item store of the list control and the picture panel: the items in
// display order, and the selected, hot and top items, which never point at
// an item that has left the store. And the selection the two controls
// offer over it.

#include <QObject>

#include <algorithm>
#include <vector>

template <class TItem>
class TControlItems {
public:
    int Count() const { return int(FItems.size()); }
    bool Empty() const { return FItems.empty(); }
    TItem *At(int index) const { return index >= 0 && index < Count() ? FItems[size_t(index)] : nullptr; }
    int IndexOf(const TItem *item) const
    {
        if (!item)
            return -1;
        const auto it = std::find(FItems.begin(), FItems.end(), item);
        return it == FItems.end() ? -1 : int(it - FItems.begin());
    }
    int FirstIndex() const { return IndexOf(First); }

    // A new selection: false when it is the current one or not an item of
    // the store (null is allowed); `old` gets the one it replaces.
    bool Select(TItem *item, TItem *&old)
    {
        if (item == Selected || (item && IndexOf(item) < 0))
            return false;
        old = Selected;
        Selected = item;
        return true;
    }
    // A new top item: only an item of the store, null only when it is empty.
    bool SetFirst(TItem *item)
    {
        if (item == First || (item && IndexOf(item) < 0) || (!item && !Empty()))
            return false;
        First = item;
        return true;
    }

    // Inserts at `index` clipped to 0 .. Count; the first item becomes the
    // top one when there was none.
    void Insert(int index, TItem *item)
    {
        FItems.insert(FItems.begin() + std::clamp(index, 0, Count()), item);
        if (!First)
            First = FItems.front();
    }

    // Takes the item at `index` out (null when there is none). A hot item
    // that goes is dropped; the top row and the selection pass to the item
    // now at that index (the new last one at the end). The top row is
    // settled first, `keepTop` when another item than the top one went, and
    // only then `select` (the owner's notifying selection writer) runs, so
    // that no handler meets the removed item.
    template <class Select, class KeepTop>
    TItem *Detach(int index, Select select, KeepTop keepTop)
    {
        TItem *item = At(index);
        if (!item)
            return nullptr;
        FItems.erase(FItems.begin() + index);
        if (Hot == item)
            Hot = nullptr;
        if (FItems.empty()) {
            First = nullptr;
            select(nullptr);
        } else {
            TItem *next = FItems[size_t(std::min(index, Count() - 1))];
            if (item == First)
                First = next;
            else
                keepTop();
            if (item == Selected)
                select(next);
        }
        if (Selected == item)  // a handler selected it again
            Selected = nullptr;
        return item;
    }

    // Empties the store (the selection stays for the owner to clear) and
    // hands the items over.
    std::vector<TItem *> TakeAll()
    {
        std::vector<TItem *> all;
        all.swap(FItems);
        Hot = First = nullptr;
        return all;
    }

    // Frees items last first; `release` first cuts each item's tie to its
    // owner, so that its destructor does not look for it there.
    template <class Release>
    static void Free(const std::vector<TItem *> &items, Release release)
    {
        for (TItem *item : items)
            release(item);
        for (auto it = items.rbegin(); it != items.rend(); ++it)
            delete *it;
    }

    TItem *Selected = nullptr;
    TItem *Hot = nullptr;
    TItem *First = nullptr;

private:
    std::vector<TItem *> FItems;
};

// The selection a control offers over its store (the control derives from
// this, and has RepaintItem and the signal Change).
template <class TControl, class TItem>
class TItemSelection {
public:
    TItem *Selected() const { return FItems.Selected; }
    // Items of another control are ignored. A new selection repaints the
    // item it replaces and itself, then emits Change.
    void SetSelected(TItem *item)
    {
        TItem *old = nullptr;
        if (!FItems.Select(item, old))
            return;
        TControl &control = static_cast<TControl &>(*this);
        control.RepaintItem(old);
        control.RepaintItem(item);
        emit control.Change();
    }
    int ItemIndex() const { return FItems.IndexOf(FItems.Selected); }
    // An index without an item changes nothing.
    void SetItemIndex(int index)
    {
        TItem *item = FItems.At(index);
        if (item && item != FItems.Selected)
            SetSelected(item);
    }

protected:
    TControlItems<TItem> FItems;
};
