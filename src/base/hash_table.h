// Utils::HashTable: an intrusive hash table of Utils::IHashNode objects. A
// node's bucket is its Hash() modulo the bucket count; each chain is kept in
// ascending Compare() order and holds no two nodes that compare equal. The
// table links nodes through their own field and does not own them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Utils {

class IHashNode {
public:
    IHashNode() = default;
    IHashNode(const IHashNode&) : next_(nullptr) {}
    IHashNode& operator=(const IHashNode&) { return *this; }
    virtual ~IHashNode() = default;
    virtual uint32_t Hash() const = 0;
    // Negative, 0 or positive as this node sorts before, with or after other.
    virtual int Compare(const IHashNode& other) const = 0;

private:
    friend class HashTable;
    IHashNode* next_ = nullptr;
};

class HashTable {
public:
    // A position in the table: the link that points at a node (or where a
    // node would go), the table and the bucket index (-1 at the end).
    class Iterator {
    public:
        IHashNode* Get() const { return link_ ? *link_ : nullptr; }
        template <typename Node>
        Node* As() const {
            return static_cast<Node*>(Get());
        }
        int Bucket() const { return bucket_; }
        // To the next node, bucket by bucket; false (bucket -1) at the end.
        bool Next();

    private:
        friend class HashTable;
        IHashNode** link_ = nullptr;
        const HashTable* table_ = nullptr;
        int bucket_ = -1;
    };

    explicit HashTable(uint32_t bucketCount);
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;
    // Frees the buckets; the nodes are not deleted.
    ~HashTable() = default;

    // Links the node into its chain before the first node that sorts after
    // it; false (and nothing changed) when a node that compares equal is there.
    bool Insert(IHashNode* node);
    // The node equal to key; found tells whether there is one (else the
    // iterator stands where key would go).
    Iterator Find(const IHashNode& key, bool& found) const;
    IHashNode* Lookup(const IHashNode& key) const {
        bool found = false;
        Iterator it = Find(key, found);
        return found ? it.Get() : nullptr;
    }
    // Unlinks the node at it and gives it to the caller.
    IHashNode* Unlink(Iterator it);

    // The first node, or an iterator at the end.
    Iterator Begin() const;
    size_t Count() const { return count_; }
    uint32_t BucketCount() const { return bucketCount_; }

    // Empties and frees the bucket array without deleting nodes; counts 0.
    // The next Insert makes a new one.
    void FreeBuckets();
    // Empties every bucket without deleting nodes; counts 0. The buckets stay
    // allocated, for a table that is filled again at once.
    void Forget();
    // Deletes every node and empties the buckets (for tables that own their nodes).
    void DeleteAll();

private:
    mutable std::vector<IHashNode*> buckets_;
    uint32_t bucketCount_;
    size_t count_ = 0;
};

}  // namespace Utils
