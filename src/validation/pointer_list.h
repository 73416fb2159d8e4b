// An ordered list of pointers that are not owned, in which appending,
// testing for a pointer and removing every occurrence of one cost the same
// whatever the length, so registries of a big checked tree stay fast.
#pragma once

#include <cstddef>
#include <list>
#include <unordered_map>

namespace VeskLib {

template <typename T>
class PointerList {
public:
    void Append(T* item) { where_.emplace(item, items_.insert(items_.end(), item)); }

    bool Contains(const T* item) const { return where_.count(item) != 0; }

    // Removes every occurrence; the number removed.
    size_t RemoveAll(const T* item) {
        auto [first, last] = where_.equal_range(item);
        size_t removed = 0;
        for (auto it = first; it != last; ++it, ++removed) items_.erase(it->second);
        where_.erase(first, last);
        return removed;
    }

    void Clear() {
        items_.clear();
        where_.clear();
    }

    size_t Count() const { return items_.size(); }
    bool IsEmpty() const { return items_.empty(); }
    // In the order of appending.
    const std::list<T*>& Items() const { return items_; }

private:
    std::list<T*> items_;
    std::unordered_multimap<const T*, typename std::list<T*>::iterator> where_;
};

}  // namespace VeskLib
