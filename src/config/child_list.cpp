#include "config/child_list.h"

#include <algorithm>
#include <string_view>

namespace {

const void* KeyOf(const Qub::PString& name) { return name.NodePointer(); }

}  // namespace

namespace {

// No name or chunk lives at this address.
const void* const kFree = reinterpret_cast<const void*>(~uintptr_t{0});

}  // namespace

size_t ChildList::Chains::Home(const void* key) const {
    uint64_t h = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 32) & (table_.size() - 1);
}

const ChildList::Chains::Entry* ChildList::Chains::Find(const void* key) const {
    if (table_.empty()) return nullptr;
    for (size_t i = Home(key);; i = (i + 1) & (table_.size() - 1)) {
        if (table_[i].key == key) return &table_[i];
        if (table_[i].key == kFree) return nullptr;
    }
}

ChildList::Chains::Entry* ChildList::Chains::Find(const void* key) {
    return const_cast<Entry*>(static_cast<const Chains*>(this)->Find(key));
}

void ChildList::Chains::Grow() {
    std::vector<Entry> old = std::move(table_);
    table_.assign(old.empty() ? 16 : old.size() * 2, Entry{kFree, kNone, kNone});
    used_ = 0;
    for (const Entry& e : old)
        if (e.key != kFree) Insert(e.key) = e;
}

ChildList::Chains::Entry& ChildList::Chains::Insert(const void* key) {
    if (2 * (used_ + 1) > table_.size()) Grow();
    size_t i = Home(key);
    while (table_[i].key != kFree) i = (i + 1) & (table_.size() - 1);
    ++used_;
    table_[i] = Entry{key, kNone, kNone};
    return table_[i];
}

void ChildList::Chains::Erase(Entry* entry) {
    // Backward shift: move later entries of the probe run into the hole.
    size_t mask = table_.size() - 1;
    size_t hole = static_cast<size_t>(entry - table_.data());
    for (size_t i = (hole + 1) & mask; table_[i].key != kFree; i = (i + 1) & mask) {
        size_t home = Home(table_[i].key);
        if (((i - home) & mask) >= ((i - hole) & mask)) {
            table_[hole] = table_[i];
            hole = i;
        }
    }
    table_[hole].key = kFree;
    --used_;
}

void ChildList::Chains::Append(const void* key, uint32_t slot) {
    if (prev_.size() <= slot) {
        prev_.resize(slot + 1, kNone);
        next_.resize(slot + 1, kNone);
    }
    prev_[slot] = next_[slot] = kNone;
    Entry* entry = Find(key);
    if (!entry) {
        Entry& added = Insert(key);
        added.first = added.last = slot;
        return;
    }
    next_[entry->last] = slot;
    prev_[slot] = entry->last;
    entry->last = slot;
}

void ChildList::Chains::Remove(const void* key, uint32_t slot) {
    Entry* entry = Find(key);
    if (!entry) return;
    uint32_t before = prev_[slot];
    uint32_t after = next_[slot];
    if (before != kNone) next_[before] = after;
    if (after != kNone) prev_[after] = before;
    if (entry->first == slot) entry->first = after;
    if (entry->last == slot) entry->last = before;
    if (entry->first == kNone) Erase(entry);
}

uint32_t ChildList::Chains::First(const void* key) const {
    const Entry* entry = Find(key);
    return entry ? entry->first : kNone;
}

void ChildList::Chains::Clear() {
    table_.clear();
    used_ = 0;
    prev_.clear();
    next_.clear();
}

void ChildList::Order::Reset(const std::vector<Slot>& slots) {
    size_t capacity = 16;
    while (capacity < slots.size() + 1) capacity *= 2;
    tree_.assign(capacity, 0);
    for (size_t i = 0; i < slots.size(); ++i) tree_[i] = slots[i].chunk ? 1 : 0;
    for (size_t i = 1; i <= capacity; ++i) {
        size_t parent = i + (i & (~i + 1));
        if (parent <= capacity) tree_[parent - 1] += tree_[i - 1];
    }
}

void ChildList::Order::Add(uint32_t slot, int32_t delta) {
    for (size_t i = size_t{slot} + 1; i <= tree_.size(); i += i & (~i + 1)) tree_[i - 1] += delta;
}

uint32_t ChildList::Order::Select(uint32_t position) const {
    // Descend to the last index whose prefix count is at most position.
    size_t at = 0;
    int64_t left = position;
    for (size_t step = tree_.size(); step > 0; step /= 2) {
        if (at + step <= tree_.size() && tree_[at + step - 1] <= left) {
            at += step;
            left -= tree_[at - 1];
        }
    }
    return static_cast<uint32_t>(at);
}

ZRCChunk* ChildList::FirstNamed(const Qub::PString& name) const {
    uint32_t slot = names_.First(KeyOf(name));
    return slot == kNone ? nullptr : slots_[slot].chunk.Get();
}

ZRCChunk* ChildList::At(uint32_t position, Qub::PString* name) const {
    if (position >= live_) return nullptr;
    const Slot& slot = slots_[SlotOf(position)];
    if (name) *name = slot.name;
    return slot.chunk.Get();
}

void ChildList::Append(const Qub::PString& name, ZRCChunk* chunk) {
    uint32_t slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{name, ZRCChunk::Ref(chunk)});
    ++live_;
    names_.Append(KeyOf(name), slot);
    if (chunksBuilt_) chunks_.Append(chunk, slot);
    if (slots_.size() >= order_.Capacity())
        order_.Reset(slots_);
    else
        order_.Add(slot, 1);
}

uint32_t ChildList::FirstHolding(ZRCChunk* chunk) {
    if (!chunksBuilt_) {
        for (uint32_t slot = 0; slot < slots_.size(); ++slot)
            if (slots_[slot].chunk) chunks_.Append(slots_[slot].chunk.Get(), slot);
        chunksBuilt_ = true;
    }
    return chunks_.First(chunk);
}

bool ChildList::RemoveFirstHolding(ZRCChunk* chunk) {
    uint32_t slot = FirstHolding(chunk);
    if (slot == kNone) return false;
    EraseSlot(slot);
    return true;
}

void ChildList::EraseSlot(uint32_t slot) {
    Slot& s = slots_[slot];
    names_.Remove(KeyOf(s.name), slot);
    if (chunksBuilt_) chunks_.Remove(s.chunk.Get(), slot);
    order_.Add(slot, -1);
    s.chunk = nullptr;
    s.name = Qub::PString();
    --live_;
    // Removed slots are dropped once they outnumber the children.
    size_t removed = slots_.size() - live_;
    if (removed > 64 && removed > live_) Rebuild();
}

void ChildList::SwapChunks(ZRCChunk* a, ZRCChunk* b) {
    uint32_t first = FirstHolding(a);
    uint32_t second = FirstHolding(b);
    if (first == kNone || second == kNone || first == second) return;
    std::swap(slots_[first].chunk, slots_[second].chunk);
    chunks_.Clear();
    chunksBuilt_ = false;
}

void ChildList::SortByName() {
    if (live_ < 2) return;
    std::vector<Slot> live;
    live.reserve(live_);
    for (Slot& s : slots_)
        if (s.chunk) live.push_back(std::move(s));
    std::stable_sort(live.begin(), live.end(), [](const Slot& x, const Slot& y) { return x.name.View() < y.name.View(); });
    slots_ = std::move(live);
    Rebuild();
}

void ChildList::Rebuild() {
    std::vector<Slot> live;
    live.reserve(live_);
    for (Slot& s : slots_)
        if (s.chunk) live.push_back(std::move(s));
    slots_ = std::move(live);
    names_.Clear();
    chunks_.Clear();
    chunksBuilt_ = false;
    for (uint32_t slot = 0; slot < slots_.size(); ++slot) names_.Append(KeyOf(slots_[slot].name), slot);
    order_.Reset(slots_);
}
