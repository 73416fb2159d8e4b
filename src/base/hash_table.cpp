/*
 * Keeps nodes in chains that run through each node's own next_ field. Insert and Find walk a chain
 * by the address of a link rather than by node, so the head and the middle of a chain need no
 * separate cases, and an Iterator can hold that address for Unlink and Next. Nodes are deleted
 * only by DeleteAll.
 */
#include "base/hash_table.h"

#include <algorithm>

namespace Utils {

HashTable::HashTable(uint32_t bucketCount)
    : buckets_(bucketCount == 0 ? 1 : bucketCount, nullptr), bucketCount_(bucketCount == 0 ? 1 : bucketCount) {}

bool HashTable::Insert(IHashNode* node) {
    // FreeBuckets leaves the array empty; it is remade at its first size here, which also keeps
    // the modulo below from dividing by zero.
    if (buckets_.empty()) buckets_.assign(bucketCount_, nullptr);
    IHashNode** link = &buckets_[node->Hash() % buckets_.size()];
    while (*link) {
        int order = node->Compare(**link);
        if (order == 0) return false;
        if (order < 0) break;
        link = &(*link)->next_;
    }
    node->next_ = *link;
    *link = node;
    ++count_;
    return true;
}

HashTable::Iterator HashTable::Find(const IHashNode& key, bool& found) const {
    Iterator it;
    it.table_ = this;
    found = false;
    if (buckets_.empty()) return it;
    it.bucket_ = static_cast<int>(key.Hash() % buckets_.size());
    IHashNode** link = &buckets_[it.bucket_];
    while (*link) {
        int order = key.Compare(**link);
        if (order == 0) {
            found = true;
            break;
        }
        // The chain ascends, so nothing further can match: looking for 6 in 2, 5, 8 stops at 8.
        if (order < 0) break;
        link = &(*link)->next_;
    }
    it.link_ = link;
    return it;
}

// After a Find that found nothing, the iterator may stand on the next larger node, so callers
// check found first.
IHashNode* HashTable::Unlink(Iterator it) {
    IHashNode* node = it.Get();
    if (!node) return nullptr;
    *it.link_ = node->next_;
    node->next_ = nullptr;
    --count_;
    return node;
}

HashTable::Iterator HashTable::Begin() const {
    Iterator it;
    it.table_ = this;
    for (size_t b = 0; b < buckets_.size(); ++b)
        if (buckets_[b]) {
            it.bucket_ = static_cast<int>(b);
            it.link_ = &buckets_[b];
            return it;
        }
    return it;
}

bool HashTable::Iterator::Next() {
    if (bucket_ < 0 || !Get()) {
        bucket_ = -1;
        link_ = nullptr;
        return false;
    }
    if ((*link_)->next_) {
        link_ = &(*link_)->next_;
        return true;
    }
    for (size_t b = static_cast<size_t>(bucket_) + 1; b < table_->buckets_.size(); ++b)
        if (table_->buckets_[b]) {
            bucket_ = static_cast<int>(b);
            link_ = &table_->buckets_[b];
            return true;
        }
    bucket_ = -1;
    link_ = nullptr;
    return false;
}

void HashTable::FreeBuckets() {
    std::vector<IHashNode*>().swap(buckets_);
    count_ = 0;
}

void HashTable::Forget() {
    std::fill(buckets_.begin(), buckets_.end(), nullptr);
    count_ = 0;
}

void HashTable::DeleteAll() {
    for (IHashNode*& head : buckets_) {
        while (IHashNode* node = head) {
            // The link is read before the delete because it lies inside the node.
            head = node->next_;
            delete node;
        }
    }
    count_ = 0;
}

}  // namespace Utils
