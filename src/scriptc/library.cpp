/*
 * Gives texts dense numbers in the order they are first asked for, and separately works out the
 * order in which the file stores them, so sorting never changes a number already placed in code.
 */
#include "scriptc/library.h"

#include <algorithm>

#include "scriptc/symbol_table.h"

namespace GSCompiler {

namespace {
constexpr uint32_t kStringBuckets = 61;
}

uint32_t StringTable::Index(std::string_view text) {
    // The next number is the current count; a repeated text keeps its first number.
    auto [it, added] = indexes_.emplace(text, static_cast<uint32_t>(texts_.size()));
    if (added) texts_.push_back(text);
    return it->second;
}

std::vector<uint32_t> StringTable::WalkOrder() const {
    std::vector<uint32_t> order(texts_.size());
    std::vector<uint32_t> bucket(texts_.size());
    for (uint32_t i = 0; i < order.size(); ++i) {
        order[i] = i;
        bucket[i] = SymbolHash(texts_[i]) % kStringBuckets;
    }
    // Texts are distinct, so the order has no ties.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        if (bucket[a] != bucket[b]) return bucket[a] < bucket[b];
        return texts_[a] < texts_[b];
    });
    return order;
}

void StringTable::Clear() {
    texts_.clear();
    indexes_.clear();
}

}  // namespace GSCompiler
