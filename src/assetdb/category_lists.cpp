/*
 * Works on text lists by scanning string views in place, without building containers. A pattern
 * match splits the pattern into alternatives and asks PymListHasItem about each item; that
 * function resolves a leading '-' and leaves the comparison to HoldsItem. The merging functions
 * walk one list with ForEachItem, test each item with HoldsItem and append through
 * PymAppendListItem, so empty items drop out on the way.
 */
#include "assetdb/category_lists.h"

namespace {

// The item at the start of text: up to its first ';' or '|'.
std::string_view ItemAt(std::string_view text) {
    size_t end = text.find_first_of(";|");
    return text.substr(0, end);
}

// The list part of a text: up to its first '|'.
std::string_view ListPart(std::string_view text) { return text.substr(0, text.find('|')); }

// Calls visit(item) for every non-empty item of the list, in order.
template <typename Visit>
void ForEachItem(std::string_view list, Visit visit) {
    list = ListPart(list);
    while (!list.empty()) {
        size_t end = list.find(';');
        std::string_view item = list.substr(0, end);
        if (!item.empty()) visit(item);
        // Without this break, npos + 1 would wrap to 0, remove_prefix would remove nothing and the
        // loop would never end.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

// Whole-item membership, without the negation of list patterns.
bool HoldsItem(std::string_view list, std::string_view item) {
    list = ListPart(list);
    while (!list.empty()) {
        size_t end = list.find(';');
        if (list.substr(0, end) == item) return true;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return false;
}

}  // namespace

bool PymListHasItem(std::string_view dataList, std::string_view item) {
    // Each call strips one '-', so "--ACTV" is negated twice. A lone "-" leaves an empty item,
    // which is not held, so it is true for every list.
    if (!item.empty() && item.front() == '-') return !PymListHasItem(dataList, item.substr(1));
    item = ItemAt(item);
    if (item.empty()) return false;
    return HoldsItem(dataList, item);
}

bool PymCategoryListMatches(std::string_view pattern, std::string_view dataList) {
    if (pattern.empty()) return true;
    size_t p = 0;
    while (p < pattern.size()) {
        // One alternative: its items up to the next '|' or the end.
        bool matches = true;
        while (p < pattern.size() && pattern[p] != '|') {
            if (pattern[p] == ';') {
                ++p;
                continue;
            }
            std::string_view item = ItemAt(pattern.substr(p));
            // A failed item does not end the scan, because p must still reach the '|'. For
            // "BD;-ACTV|VE" against "ACTV;VE", BD fails at 0, p moves on to the '|' at 8, and VE
            // then matches from 9.
            if (matches && !PymListHasItem(dataList, item)) matches = false;
            p += item.size();
        }
        if (matches) return true;
        if (p < pattern.size()) ++p;  // past the '|'
    }
    return false;
}

// The text must not view out's own storage, which is cleared before the text is read.
void PymSplitWords(std::string_view text, std::string& out) {
    out.clear();
    bool inWord = false;
    for (char c : text) {
        switch (c) {
            case ' ': case '\t': case '\r': case '\n': case '\'': case '"': case ',': case '(': case ')': case '|':
                // Only the first separator after a word adds a ';'. A ';' in the text counts as a
                // word character, so "a; b" gives "a;;b".
                if (inWord) out.push_back(';');
                inWord = false;
                break;
            default:
                out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
                inWord = true;
        }
    }
}

std::string PymSplitWords(std::string_view text) {
    std::string out;
    PymSplitWords(text, out);
    return out;
}

std::string_view PymFirstListItem(std::string_view text) { return ItemAt(text); }

void PymAppendListItem(std::string& out, std::string_view item) {
    if (item.empty()) return;
    if (!out.empty()) out.push_back(';');
    out.append(item);
}

std::string PymMergeLists(std::string_view base, std::string_view extra) {
    std::string result(base);
    ForEachItem(extra, [&](std::string_view item) {
        // Testing the growing result rather than base keeps a repeat within extra from entering
        // twice.
        if (!HoldsItem(result, item)) PymAppendListItem(result, item);
    });
    return result;
}

std::string PymMergeTaggedItems(std::string_view base, std::string_view extra) {
    std::string result(base);
    ForEachItem(extra, [&](std::string_view item) {
        std::string tagged = "#" + std::string(item);
        if (!HoldsItem(result, tagged)) PymAppendListItem(result, tagged);
    });
    return result;
}

// Neither data nor other may view out's storage, since appending can reallocate it.
void PymAddMissingItems(std::string_view data, std::string& out, std::string_view other) {
    ForEachItem(data, [&](std::string_view item) {
        if (!HoldsItem(other, item)) PymAppendListItem(out, item);
    });
}
