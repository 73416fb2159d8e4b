// The ordered children of an in-memory container. Appends, removals from any
// place and look-ups by name, by chunk and by position each take about
// constant or logarithmic time, so containers of 100,000 children stay fast.
#pragma once

#include <cstdint>
#include <vector>

#include "config/chunk.h"
#include "engine/pstring.h"

class ChildList {
public:
    uint32_t Count() const { return live_; }
    // The first child of that name, or null.
    ZRCChunk* FirstNamed(const Qub::PString& name) const;
    // The child at a position and its name, or null past the end.
    ZRCChunk* At(uint32_t position, Qub::PString* name) const;

    void Append(const Qub::PString& name, ZRCChunk* chunk);
    // Removes the first child holding chunk; false when none does.
    bool RemoveFirstHolding(ZRCChunk* chunk);
    // Exchanges the chunks of the first entries holding a and b; names stay.
    void SwapChunks(ZRCChunk* a, ZRCChunk* b);
    // Orders the children by name as unsigned bytes, a shorter prefix first;
    // children of one name keep their order.
    void SortByName();

private:
    static constexpr uint32_t kNone = UINT32_MAX;

    struct Slot {
        Qub::PString name;
        ZRCChunk::Ref chunk;  // null once the child is removed
    };

    // Chains of the slots that share a key, in slot order.
    class Chains {
    public:
        void Append(const void* key, uint32_t slot);
        void Remove(const void* key, uint32_t slot);
        uint32_t First(const void* key) const;
        void Clear();

    private:
        // Open addressing with linear probing: one probe sequence in one
        // array, so a look-up in a big container costs about one cache miss.
        struct Entry {
            const void* key;
            uint32_t first;
            uint32_t last;
        };
        Entry* Find(const void* key);
        const Entry* Find(const void* key) const;
        Entry& Insert(const void* key);
        void Erase(Entry* entry);
        size_t Home(const void* key) const;
        void Grow();

        std::vector<Entry> table_;  // power-of-two size; kFree marks an unused slot
        size_t used_ = 0;
        std::vector<uint32_t> prev_;
        std::vector<uint32_t> next_;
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
    Chains names_;
    Chains chunks_;  // built on the first look-up by chunk
    bool chunksBuilt_ = false;
    Order order_;
};
