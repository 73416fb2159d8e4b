/*
 * Sorts records by folded display name and keeps track of them as they come, go and change names.
 * Each record carries its own key in place_: its number of appending while unsorted, later the
 * offset and length of its folded name in text_, by which SlotOf finds its entry again. Sort
 * either rebuilds everything in SortAll or folds just the new and renamed names and hands them to
 * Merge. Until then a renamed record's old text must stay in text_, because the entries are still
 * ordered by it.
 */
#include "assetdb/asset_display_order.h"

#include <algorithm>
#include <cstring>

#include "assetdb/asset_record.h"
#include "base/case_fold.h"

namespace {

// Records in state kSorted or kRenamed both lie in the sorted part, with nameOffset and nameLength
// valid; kUnsorted ones are found by appendSeq.
enum : uint8_t { kNotIndexed = 0, kUnsorted, kSorted, kRenamed };

// Renamed records kept track of one by one; past this many a sort sorts all.
constexpr size_t kMaxRenamed = 256;
// Text of given-up names tolerated before a sort compacts it.
constexpr size_t kTextSlack = size_t(1) << 20;

uint64_t PrefixOf(const unsigned char* folded, size_t length) {
    uint64_t prefix = 0;
    for (size_t i = 0; i < 8; ++i) prefix = prefix << 8 | (i < length ? folded[i] : 0);
    return prefix;
}

}  // namespace

PymAssetRecord* PymDisplayOrder::At(size_t i) const {
    CloseHoles();
    return i < entries_.size() ? entries_[i].record : nullptr;
}

void PymDisplayOrder::Append(PymAssetRecord* record) {
    record->place_.display = kUnsorted;
    record->place_.appendSeq = ++appended_;
    entries_.push_back({record, appended_, 0, 0});
    ++count_;
}

void PymDisplayOrder::Remove(PymAssetRecord* record) {
    const uint8_t state = record->place_.display;
    if (state == kNotIndexed) return;
    if (state == kRenamed) {
        auto noted = std::find(renamed_.begin(), renamed_.end(), record);
        if (noted != renamed_.end()) renamed_.erase(noted);
    }
    // Looked up before the state changes, since SlotOf picks its key by that state.
    const size_t slot = SlotOf(record);
    if (slot < entries_.size()) {
        entries_[slot].record = nullptr;
        holes_.Add();
    }
    if (state != kUnsorted) textInUse_ -= record->place_.nameLength;
    record->place_.display = kNotIndexed;
    --count_;
}

void PymDisplayOrder::NoteRenamed(PymAssetRecord* record) {
    // A record already noted is not added twice, an unsorted one has its name read at the sort
    // anyway, and with sortAll_ set no list is needed.
    if (record->place_.display != kSorted || sortAll_) return;
    record->place_.display = kRenamed;
    renamed_.push_back(record);
    if (renamed_.size() <= kMaxRenamed) return;
    // Back to kSorted, so that Remove does not look for them in the emptied list.
    for (PymAssetRecord* r : renamed_) r->place_.display = kSorted;
    renamed_.clear();
    sortAll_ = true;
}

void PymDisplayOrder::Sort() {
    CloseHoles();
    const size_t unsorted = entries_.size() - sorted_;
    if (unsorted == 0 && renamed_.empty() && !sortAll_) return;
    // Merging is for few newcomers: of 1000 entries, 125 unsorted ones are merged, 126 lead to a
    // full sort. A full sort also drops the text of given-up names, once text_ passes twice the
    // bytes in use plus the slack.
    if (sortAll_ || sorted_ == 0 || unsorted > entries_.size() / 8 || text_.size() > 2 * textInUse_ + kTextSlack) {
        SortAll();
        return;
    }
    std::vector<Entry> moving;
    moving.reserve(unsorted + renamed_.size());
    for (size_t i = sorted_; i < entries_.size(); ++i) moving.push_back(MakeEntry(entries_[i].record));
    entries_.resize(sorted_);
    bool gaps = false;
    for (PymAssetRecord* record : renamed_) {
        record->place_.display = kSorted;
        if (NameUnchanged(record)) continue;
        // Found under the old name, whose text is still in text_; gaps made earlier in this loop
        // keep their keys and do not disturb the search.
        const size_t slot = SlotOf(record);
        if (slot == entries_.size()) continue;
        entries_[slot].record = nullptr;
        gaps = true;
        textInUse_ -= record->place_.nameLength;
        moving.push_back(MakeEntry(record));
    }
    renamed_.clear();
    // After this sorted_ is too large until Merge sets it, so SlotOf must not be called in
    // between.
    if (gaps) entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.record; }),
                             entries_.end());
    Merge(moving);
}

void PymDisplayOrder::Clear() {
    for (const Entry& e : entries_)
        if (e.record) e.record->place_.display = kNotIndexed;
    entries_.clear();
    sorted_ = 0;
    holes_.Forget();
    count_ = 0;
    text_.clear();
    textInUse_ = 0;
    renamed_.clear();
    sortAll_ = false;
}

bool PymDisplayOrder::Less(const Entry& a, const Entry& b) const {
    // The folded names of "freight car 1" and "freight car 10" agree in their first eight bytes
    // and in all 13 that memcmp compares, so the length decides: 13 comes before 14.
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    const int order = std::memcmp(text_.data() + a.offset, text_.data() + b.offset, std::min(a.length, b.length));
    return order != 0 ? order < 0 : a.length < b.length;
}

PymDisplayOrder::Entry PymDisplayOrder::MakeEntry(PymAssetRecord* record) {
    const std::string_view name = record->DisplayName().View();
    // An offset, not a pointer, since growing text_ may move it. The caller stores offset and
    // length in place_; until then a renamed record still holds its old key.
    Entry e{record, 0, static_cast<uint32_t>(text_.size()), static_cast<uint32_t>(name.size())};
    text_.resize(text_.size() + name.size());
    char* folded = text_.data() + e.offset;
    for (size_t i = 0; i < name.size(); ++i) folded[i] = static_cast<char>(CaseFoldTable[static_cast<uint8_t>(name[i])]);
    e.prefix = PrefixOf(reinterpret_cast<const unsigned char*>(text_.data()) + e.offset, e.length);
    textInUse_ += e.length;
    return e;
}

size_t PymDisplayOrder::SlotOf(const PymAssetRecord* record) const {
    const auto same = [record](const Entry& e) { return e.record == record; };
    if (record->place_.display == kUnsorted) {
        // Unsorted entries lie in order of appending, holes with them.
        const auto tail = entries_.begin() + static_cast<ptrdiff_t>(sorted_);
        const auto at = std::lower_bound(tail, entries_.end(), record->place_.appendSeq,
                                         [](const Entry& e, uint64_t seq) { return e.prefix < seq; });
        return at != entries_.end() && same(*at) ? size_t(at - entries_.begin()) : entries_.size();
    }
    const uint32_t offset = record->place_.nameOffset, length = record->place_.nameLength;
    const Entry probe{nullptr, PrefixOf(reinterpret_cast<const unsigned char*>(text_.data()) + offset, length), offset,
                      length};
    const auto sortedEnd = entries_.begin() + static_cast<ptrdiff_t>(sorted_);
    // Records whose names fold alike share a key, so the range is then searched for the record
    // itself.
    auto range = std::equal_range(entries_.begin(), sortedEnd, probe,
                                  [this](const Entry& a, const Entry& b) { return Less(a, b); });
    const auto at = std::find_if(range.first, range.second, same);
    return at != range.second ? size_t(at - entries_.begin()) : entries_.size();
}

bool PymDisplayOrder::NameUnchanged(const PymAssetRecord* record) const {
    const std::string_view name = record->DisplayName().View();
    if (name.size() != record->place_.nameLength) return false;
    const char* folded = text_.data() + record->place_.nameOffset;
    for (size_t i = 0; i < name.size(); ++i)
        if (folded[i] != static_cast<char>(CaseFoldTable[static_cast<uint8_t>(name[i])])) return false;
    return true;
}

void PymDisplayOrder::CloseHoles() const {
    holes_.CloseAny([this] {
        size_t kept = 0, keptSorted = 0;
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!entries_[i].record) continue;
            // With sorted_ at 4 of 6 entries and holes in slots 1 and 5, four entries stay and
            // sorted_ becomes 3.
            if (i < sorted_) ++keptSorted;
            entries_[kept++] = entries_[i];
        }
        entries_.resize(kept);
        sorted_ = keptSorted;
    });
}

void PymDisplayOrder::SortAll() {
    std::vector<Entry> entries;
    entries.swap(entries_);
    text_.clear();
    textInUse_ = 0;
    size_t textBytes = 0;
    for (const Entry& e : entries) textBytes += e.record->DisplayName().Length();
    text_.reserve(textBytes);
    for (Entry& e : entries) e = MakeEntry(e.record);
    std::sort(entries.begin(), entries.end(), [this](const Entry& a, const Entry& b) { return Less(a, b); });
    for (const Entry& e : entries) {
        e.record->place_.display = kSorted;
        e.record->place_.nameOffset = e.offset;
        e.record->place_.nameLength = e.length;
    }
    entries_.swap(entries);
    sorted_ = entries_.size();
    renamed_.clear();
    sortAll_ = false;
}

void PymDisplayOrder::Merge(std::vector<Entry>& moving) {
    const auto less = [this](const Entry& a, const Entry& b) { return Less(a, b); };
    std::stable_sort(moving.begin(), moving.end(), less);
    // From the back, so that every entry moves once.
    size_t read = entries_.size();
    entries_.resize(read + moving.size());
    size_t write = entries_.size();
    // Merging a and e into b, d, f: f moves to slot 4 and e lands in slot 3, then b and d move to
    // slots 1 and 2 and a lands in slot 0. Taking the largest first means that no entry is
    // overwritten before it has moved.
    for (size_t j = moving.size(); j-- > 0;) {
        const Entry& e = moving[j];
        const size_t at = size_t(std::upper_bound(entries_.begin(), entries_.begin() + ptrdiff_t(read), e, less) -
                                 entries_.begin());
        std::move_backward(entries_.begin() + ptrdiff_t(at), entries_.begin() + ptrdiff_t(read),
                           entries_.begin() + ptrdiff_t(write));
        write -= read - at;
        read = at;
        entries_[--write] = e;
        e.record->place_.display = kSorted;
        e.record->place_.nameOffset = e.offset;
        e.record->place_.nameLength = e.length;
    }
    sorted_ = entries_.size();
}
