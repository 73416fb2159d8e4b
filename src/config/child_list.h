// The ordered children of an in-memory container. Appends, removals from any
// place and look-ups by name, by chunk and by position each take about
// constant or logarithmic time, so containers of 100,000 children stay fast.
#pragma once

#include <cstdint>
#include <vector>

#include "config/chunk.h"
#include "config/key_chains.h"
#include "engine/pstring.h"

class ChildList {
public:
    ChildList() = default;
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;
    ~ChildList();

    uint32_t Count() const { return live_; }
    // The first child of that name, or null.
    ZRCChunk* FirstNamed(const Qub::PString& name) const;
    // The child at a position and its name, or null past the end.
    ZRCChunk* At(uint32_t position, Qub::PString* name) const;

    // Calls f(name, chunk) for each child in order while it returns true;
    // false when f stopped.
    template <typename F>
    bool ForEach(F&& f) const {
        // The chunks and names lie all over the heap: fetching them ahead
        // overlaps their cache misses.
        constexpr size_t kAhead = 8;
        for (size_t i = 0; i < slots_.size(); ++i) {
            if (i + kAhead < slots_.size()) {
                __builtin_prefetch(slots_[i + kAhead].chunk.Get());
                __builtin_prefetch(slots_[i + kAhead].name.NodePointer());
            }
            const Slot& slot = slots_[i];
            if (slot.chunk && !f(slot.name, slot.chunk.Get())) return false;
        }
        return true;
    }

    void Append(const Qub::PString& name, ZRCChunk* chunk);
    // Room for count more children.
    void Reserve(size_t count);
    // Where the look-up of name begins, for a prefetch.
    const void* NameSlot(const Qub::PString& name) const { return names_.Home(name.NodePointer()); }
    // Removes the first child holding chunk; false when none does.
    bool RemoveFirstHolding(ZRCChunk* chunk);
    // Removes the first child holding the chunk of the first child of that
    // name (usually that child itself).
    void RemoveFirstNamed(const Qub::PString& name);
    // Exchanges the chunks of the first entries holding a and b; names stay.
    void SwapChunks(ZRCChunk* a, ZRCChunk* b);
    // Orders the children by name as unsigned bytes, a shorter prefix first;
    // children of one name keep their order.
    void SortByName();

private:
    static constexpr uint32_t kNone = KeyChains::kNone;

    struct Slot {
        Qub::PString name;
        ZRCChunk::Ref chunk;  // null once the child is removed
    };

    // Counts of live slots in a Fenwick tree, so that a position finds its slot.
    class Order {
    public:
        void Reset(const std::vector<Slot>& slots);
        void Add(uint32_t slot, int32_t delta);
        uint32_t Select(uint32_t position) const;
        size_t Capacity() const { return tree_.size(); }

    private:
        std::vector<int32_t> tree_;
    };

    uint32_t SlotOf(uint32_t position) const {
        return live_ == slots_.size() ? position : order_.Select(position);
    }
    uint32_t FirstHolding(ZRCChunk* chunk);
    void EraseSlot(uint32_t slot);
    // Rebuilds the slots without removed children, with every index.
    void Rebuild();

    std::vector<Slot> slots_;
    uint32_t live_ = 0;
    KeyChains names_;
    KeyChains chunks_;  // built on the first look-up by chunk
    bool chunksBuilt_ = false;
    // Positions over removed slots: built on the first removal, dropped when
    // Rebuild drops the removed slots.
    Order order_;
    bool orderBuilt_ = false;
};
