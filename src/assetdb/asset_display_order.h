// The index's display array: every indexed record once, sorted by display
// name (case ignored through the case-folding table; a name that is a prefix
// of another first), followed by the records appended since the last sort,
// unsorted. A sort places only the appended records and those renamed since
// (each by binary search), unless so many changed that sorting all is
// cheaper. A removal leaves a hole that the next access closes, so that
// removing many records in a row moves the array once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "assetdb/asset_holes.h"

class PymAssetRecord;

class PymDisplayOrder {
public:
    PymDisplayOrder() = default;
    PymDisplayOrder(const PymDisplayOrder&) = delete;
    PymDisplayOrder& operator=(const PymDisplayOrder&) = delete;

    // The i-th record, or null past the end. Safe from several readers at once.
    PymAssetRecord* At(size_t i) const;
    size_t Count() const { return count_; }

    // The record goes to the end, unsorted; it must not be in the order yet.
    void Append(PymAssetRecord* record);
    // Takes the record out; the records behind it move down one place.
    void Remove(PymAssetRecord* record);
    // The record's display name may have changed: it moves at the next sort.
    void NoteRenamed(PymAssetRecord* record);
    // Sorted by display name again.
    void Sort();
    void Clear();
    void Reserve(size_t count) { entries_.reserve(count); }

private:
    // A sorted record and the folded name it is sorted under: its first
    // eight bytes as a number, most significant first, with 0 (which no byte
    // folds to) after a shorter name, and the whole name in text_. An
    // unsorted record has its number of appending as prefix.
    struct Entry {
        PymAssetRecord* record;  // null: a hole, which keeps its key
        uint64_t prefix;
        uint32_t offset;
        uint32_t length;
    };
    bool Less(const Entry& a, const Entry& b) const;
    // An entry for the record's current display name, its folded text appended to text_.
    Entry MakeEntry(PymAssetRecord* record);
    // The slot of a record, found by the key it has in entries_; entries_.size() when absent.
    size_t SlotOf(const PymAssetRecord* record) const;
    // Whether the record's display name folds to the name it was sorted under.
    bool NameUnchanged(const PymAssetRecord* record) const;
    void CloseHoles() const;
    void SortAll();
    // Inserts the entries, sorted, into the sorted part, each after its equals.
    void Merge(std::vector<Entry>& entries);

    // [0, sorted_) sorted by name, the rest in order of appending; holes anywhere.
    mutable std::vector<Entry> entries_;
    mutable size_t sorted_ = 0;
    PymHoles holes_;
    size_t count_ = 0;
    uint64_t appended_ = 0;
    std::string text_;        // folded names of the entries, and of names given up
    size_t textInUse_ = 0;    // bytes of text_ that entries still use
    std::vector<PymAssetRecord*> renamed_;
    bool sortAll_ = false;    // too many were renamed to keep track of them
};
