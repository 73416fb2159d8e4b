/*
 * Keeps, for each key, a doubly linked list of slots. The hash table holds only the first and last
 * slot of a key, while prev_ and next_, indexed by slot, hold the links. Append and Remove change
 * both together, and a key leaves the table with its last slot. The table stays at most half full,
 * so each probe meets a free entry and ends.
 */
#include "config/key_chains.h"

namespace {

// No name or chunk lives at this address.
const void* const kFree = reinterpret_cast<const void*>(~uintptr_t{0});

}  // namespace

size_t KeyChains::HomeIndex(const void* key) const {
    // The multiplication spreads the address bits, and the upper half is used because the low bits
    // of aligned addresses hardly differ. The mask needs a table whose size is a power of two.
    uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (table_.size() - 1);
}

const KeyChains::Entry* KeyChains::Find(const void* key) const {
    if (table_.empty()) return nullptr;
    for (size_t i = HomeIndex(key);; i = (i + 1) & (table_.size() - 1)) {
        if (table_[i].key == key) return &table_[i];
        if (table_[i].key == kFree) return nullptr;
    }
}

KeyChains::Entry* KeyChains::Find(const void* key) {
    return const_cast<Entry*>(static_cast<const KeyChains*>(this)->Find(key));
}

void KeyChains::Grow(size_t size) {
    std::vector<Entry> old = std::move(table_);
    table_.assign(size, Entry{kFree, kNone, kNone});
    const size_t mask = size - 1;
    for (const Entry& e : old) {
        if (e.key == kFree) continue;
        // Keys in the old table are distinct, so the first free place will do. The links go by
        // slot and need no change.
        size_t i = HomeIndex(e.key);
        while (table_[i].key != kFree) i = (i + 1) & mask;
        table_[i] = e;
    }
}

void KeyChains::Erase(Entry* entry) {
    // Backward shift: move later entries of the probe run into the hole.
    size_t mask = table_.size() - 1;
    size_t hole = static_cast<size_t>(entry - table_.data());
    for (size_t i = (hole + 1) & mask; table_[i].key != kFree; i = (i + 1) & mask) {
        size_t home = HomeIndex(table_[i].key);
        // An entry may fill the hole only if the hole lies between its home and its place. With
        // the hole at 4, an entry at 5 with home 3 moves (2 >= 1), but one with home 5 stays (0 <
        // 1), since a look-up starting at 5 would miss it at 4.
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            table_[hole] = table_[i];
            hole = i;
        }
    }
    table_[hole].key = kFree;
    --used_;
}

void KeyChains::Append(const void* key, uint32_t slot) {
    if (slot == prev_.size()) {
        prev_.push_back(kNone);
        next_.push_back(kNone);
    } else if (slot > prev_.size()) {
        prev_.resize(slot + 1, kNone);
        next_.resize(slot + 1, kNone);
    }
    prev_[slot] = next_[slot] = kNone;
    // The ninth key in a table of 16 makes 18 > 16, so the table grows to 32 before the probe.
    if (2 * (used_ + 1) > table_.size()) Grow(table_.empty() ? 16 : table_.size() * 2);
    // One probe finds the key's chain or the free place for a new one.
    const size_t mask = table_.size() - 1;
    size_t i = HomeIndex(key);
    for (; table_[i].key != kFree; i = (i + 1) & mask) {
        Entry& entry = table_[i];
        if (entry.key != key) continue;
        next_[entry.last] = slot;
        prev_[slot] = entry.last;
        entry.last = slot;
        return;
    }
    ++used_;
    table_[i] = Entry{key, slot, slot};
}

void KeyChains::Remove(const void* key, uint32_t slot) {
    Entry* entry = Find(key);
    if (!entry) return;
    // The slot must be in this key's chain. Its own links are left as they are, so Next on it
    // still gives the old successor until the slot is appended again.
    uint32_t before = prev_[slot];
    uint32_t after = next_[slot];
    if (before != kNone) next_[before] = after;
    if (after != kNone) prev_[after] = before;
    if (entry->first == slot) entry->first = after;
    if (entry->last == slot) entry->last = before;
    if (entry->first == kNone) Erase(entry);
}

uint32_t KeyChains::First(const void* key) const {
    const Entry* entry = Find(key);
    return entry ? entry->first : kNone;
}

void KeyChains::Reserve(size_t slots) {
    prev_.reserve(slots);
    next_.reserve(slots);
    // Leaves room for as many different keys as slots without another Grow: 100 slots give a table
    // of 256.
    size_t size = 16;
    while (size < 2 * slots) size *= 2;
    if (size > table_.size()) Grow(size);
}

void KeyChains::Clear() {
    table_.clear();
    used_ = 0;
    prev_.clear();
    next_.clear();
}

