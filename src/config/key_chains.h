// Chains of positions that share a key (a name or a chunk pointer), each in
// the order its positions were appended: the look-up by name of the tag
// containers. Open addressing with linear probing keeps a look-up in a big
// container to about one cache miss.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class KeyChains {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // Appends slot (greater than every slot of the key's chain) to key's chain.
    void Append(const void* key, uint32_t slot);
    void Remove(const void* key, uint32_t slot);
    // The first slot of key's chain, or kNone.
    uint32_t First(const void* key) const;
    // The slot after slot in its chain, or kNone.
    uint32_t Next(uint32_t slot) const { return slot < next_.size() ? next_[slot] : kNone; }
    // Where the look-up of key begins (null while the table is empty), for a prefetch.
    const void* Home(const void* key) const { return table_.empty() ? nullptr : &table_[HomeIndex(key)]; }
    void Reserve(size_t slots);
    void Clear();

private:
    struct Entry {
        const void* key;
        uint32_t first;
        uint32_t last;
    };
    Entry* Find(const void* key);
    const Entry* Find(const void* key) const;
    void Erase(Entry* entry);
    size_t HomeIndex(const void* key) const;
    void Grow(size_t size);

    std::vector<Entry> table_;  // power-of-two size; kFree marks an unused slot
    size_t used_ = 0;
    std::vector<uint32_t> prev_;
    std::vector<uint32_t> next_;
};
