#include "config/child_list.h"

#include <algorithm>
#include <string_view>

namespace {

const void* KeyOf(const Qub::PString& name) { return name.NodePointer(); }

}  // namespace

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

ChildList::~ChildList() {
    // The names of a big container go in batches: one at a time, each costs
    // a cache miss in the string table. The chunks go after this body, so
    // that nested containers do not stack their batches.
    constexpr size_t kBatch = 256;
    Qub::PString names[kBatch];
    size_t n = 0;
    for (Slot& slot : slots_) {
        names[n++] = std::move(slot.name);
        if (n == kBatch) {
            Qub::PString::ReleaseMany(names, n);
            n = 0;
        }
    }
    Qub::PString::ReleaseMany(names, n);
}

void ChildList::Append(const Qub::PString& name, ZRCChunk* chunk) {
    uint32_t slot = static_cast<uint32_t>(slots_.size());
    slots_.push_back(Slot{name, ZRCChunk::Ref(chunk)});
    ++live_;
    names_.Append(KeyOf(name), slot);
    if (chunksBuilt_) chunks_.Append(chunk, slot);
    // Without removed children positions are slot numbers, and the order is
    // built only when the first child is removed.
    if (!orderBuilt_) return;
    if (slots_.size() >= order_.Capacity())
        order_.Reset(slots_);
    else
        order_.Add(slot, 1);
}

void ChildList::Reserve(size_t count) {
    slots_.reserve(slots_.size() + count);
    names_.Reserve(slots_.size() + count);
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

void ChildList::RemoveFirstNamed(const Qub::PString& name) {
    uint32_t slot = names_.First(KeyOf(name));
    if (slot == kNone) return;
    // Only this slot holds the chunk when nothing else refers to it; else
    // the chunk may sit in an earlier slot under another name too.
    ZRCChunk* chunk = slots_[slot].chunk.Get();
    if (chunksBuilt_ || chunk->ReferenceCountValue() > 1) slot = FirstHolding(chunk);
    EraseSlot(slot);
}

void ChildList::EraseSlot(uint32_t slot) {
    Slot& s = slots_[slot];
    names_.Remove(KeyOf(s.name), slot);
    if (chunksBuilt_) chunks_.Remove(s.chunk.Get(), slot);
    ZRCChunk::Ref chunk = std::move(s.chunk);
    Qub::PString name = std::move(s.name);
    if (orderBuilt_) {
        order_.Add(slot, -1);
    } else {
        order_.Reset(slots_);
        orderBuilt_ = true;
    }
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
    names_.Reserve(slots_.size());
    for (uint32_t slot = 0; slot < slots_.size(); ++slot) names_.Append(KeyOf(slots_[slot].name), slot);
    orderBuilt_ = false;
}
