// FlatIndex<Key, V, Hash>: a flat hash table from a small key to a small
// value, the look-up side of KUIDList and KuidHashMap. Open addressing with
// linear probing in a power-of-two table at most half full, so a look-up
// touches one or two cache lines; Hash must mix into its low bits. Pointers
// to values stay valid only until the next insert or erase.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Key, typename V, typename Hash>
class FlatIndex {
public:
    V* Find(const Key& key) {
        if (size_ == 0) return nullptr;
        for (size_t i = Home(key);; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.used) return nullptr;
            if (slot.key == key) return &slot.value;
        }
    }
    const V* Find(const Key& key) const { return const_cast<FlatIndex*>(this)->Find(key); }

    // Starts fetching the memory a look-up or insert of key touches first, so
    // that a caller with other work to do before it does not wait for it.
    void Prefetch(const Key& key) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[Home(key)], 1);
    }

    // The value of key, inserted as value when absent; second tells whether it was.
    std::pair<V*, bool> TryEmplace(const Key& key, const V& value) {
        if ((size_ + 1) * 2 > slots_.size()) Grow();
        size_t i = Home(key);
        for (;; i = (i + 1) & mask_) {
            Slot& slot = slots_[i];
            if (!slot.used) break;
            if (slot.key == key) return {&slot.value, false};
        }
        slots_[i] = Slot{key, true, value};
        ++size_;
        return {&slots_[i].value, true};
    }

    bool Erase(const Key& key) {
        if (size_ == 0) return false;
        size_t i = Home(key);
        for (;; i = (i + 1) & mask_) {
            if (!slots_[i].used) return false;
            if (slots_[i].key == key) break;
        }
        // Move later members of the probe run back, so no gap breaks a run.
        for (size_t j = (i + 1) & mask_; slots_[j].used; j = (j + 1) & mask_) {
            size_t home = Home(slots_[j].key);
            bool movable = i <= j ? (home <= i || home > j) : (home <= i && home > j);
            if (movable) {
                slots_[i] = slots_[j];
                i = j;
            }
        }
        slots_[i].used = false;
        --size_;
        return true;
    }

    void Reserve(size_t n) {
        while (n * 2 > slots_.size()) Grow();
    }
    // Keeps the table's memory, for a table that is filled again.
    void Clear() {
        if (size_ == 0) return;
        for (Slot& slot : slots_) slot.used = false;
        size_ = 0;
    }
    size_t Size() const { return size_; }

private:
    struct Slot {
        Key key{};
        bool used = false;
        V value{};
    };

    size_t Home(const Key& key) const { return Hash()(key) & mask_; }

    void Grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        mask_ = slots_.size() - 1;
        size_ = 0;
        for (const Slot& slot : old)
            if (slot.used) TryEmplace(slot.key, slot.value);
    }

    std::vector<Slot> slots_;
    size_t size_ = 0;
    size_t mask_ = 0;
};
