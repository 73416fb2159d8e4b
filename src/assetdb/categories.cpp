/*
 * Answers questions about countries, categories and kinds from constant tables. The country,
 * legacy class and kind look-ups go through one index, built on first use, which leads to the
 * candidate rows in table order; the first row that fits wins. The searches from categories to a
 * kind or a keyword scan their tables instead, as each row holds a pattern to be matched. Kinds
 * found that way are kept per thread.
 */
#include "assetdb/categories.h"

#include <bitset>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "assetdb/category_lists.h"
#include "assetdb/category_tables.h"
#include "engine/qstring.h"

namespace {

std::string Lower(std::string_view text) { return Qub::String(text).ToLower().Std(); }

// Every look-up keeps the tables' row order and first-match rule; these
// indexes only narrow the scan to the rows that can match.
struct TableIndex {
    std::bitset<0x10000> countryCodes;               // by the two letters of '  XY'
    std::unordered_map<std::string, size_t> countryByName;  // lower-cased name, first row
    std::unordered_map<std::string, std::vector<size_t>> legacyByCode;  // lower-cased code
    std::unordered_map<std::string_view, std::vector<size_t>> kindRows;

    // Rows are visited in ascending order, which the first-match rule rests on: emplace keeps the
    // first row of a repeated name, and push_back keeps the row numbers sorted.
    TableIndex() {
        auto countries = PymCountryTable();
        for (size_t i = 0; i < countries.size(); ++i) {
            // Only the low 16 bits count: 0x20204144 sets bit 0x4144, the letters AD.
            countryCodes.set(countries[i].code & 0xFFFF);
            countryByName.emplace(Lower(countries[i].name), i);
        }
        auto legacy = PymLegacyClassCategoryTable();
        for (size_t i = 0; i < legacy.size(); ++i) legacyByCode[Lower(legacy[i].classCode)].push_back(i);
        auto kinds = PymKindCategoryTable();
        // The kind is stored as the table spells it, while PymCategoryFromKind asks in lower case,
        // so the table's kinds must be lower case to be found.
        for (size_t i = 0; i < kinds.size(); ++i) kindRows[kinds[i].kind].push_back(i);
    }
};

const TableIndex& Index() {
    static const TableIndex index;
    return index;
}

}  // namespace

bool PymIsCountryCode(std::string_view text) {
    if (text.size() < 2) return false;
    // The casts keep a byte of 0x80 or above from turning negative, so the number stays within the
    // 65536 bits; test throws beyond them. "GB" gives 0x4742.
    uint32_t letters = (static_cast<uint32_t>(static_cast<unsigned char>(text[0])) << 8) |
                       static_cast<unsigned char>(text[1]);
    return Index().countryCodes.test(letters);
}

std::string PymCountryCodeFromName(std::string_view name) {
    const auto& byName = Index().countryByName;
    auto it = byName.find(Lower(name));
    if (it == byName.end()) return std::string();
    uint32_t code = PymCountryTable()[it->second].code;
    return std::string{static_cast<char>((code >> 8) & 0xFF), static_cast<char>(code & 0xFF)};
}

std::string_view PymCategoryFromLegacyClass(std::string_view kind, std::string_view classCode) {
    const auto& byCode = Index().legacyByCode;
    auto it = byCode.find(Lower(classCode));
    if (it == byCode.end()) return {};
    auto rows = PymLegacyClassCategoryTable();
    for (size_t i : it->second) {
        std::string_view rowKind = rows[i].kind;
        // An empty kind on either side fits, so a caller without a kind gets the first row of the
        // code.
        if (kind.empty() || rowKind.empty() || Qub::String(kind).EqualsIgnoreCase(rowKind)) return rows[i].categories;
    }
    return {};
}

std::string_view PymCategoryFromKind(std::string_view kind, std::string_view typeList) {
    const auto& kindRows = Index().kindRows;
    auto it = kindRows.find(Lower(kind));
    if (it == kindRows.end()) return {};
    std::string types = Lower(typeList);
    auto rows = PymKindCategoryTable();
    // A row with an empty pattern takes any type list, so rows of the same kind placed after it
    // are not reached.
    for (size_t i : it->second)
        if (PymCategoryListMatches(rows[i].typePattern, types)) return rows[i].categories;
    return {};
}

std::string_view PymKindFromCategories(std::string_view categories) {
    // Every configuration read asks this, trying the rows one by one, and the
    // assets of an installation share a few lists: answers are kept, per
    // thread, up to a bound.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    constexpr size_t kKeptAnswers = 1024;
    thread_local std::unordered_map<std::string, std::string_view, TextHash, std::equal_to<>> answers;
    // The key is the exact text, so the same categories in another order are a separate entry.
    if (auto known = answers.find(categories); known != answers.end()) return known->second;
    std::string_view kind;
    for (const PymKindCategoryRow& row : PymKindCategoryTable()) {
        if (PymCategoryListMatches(row.categories, categories)) {
            kind = row.kind;
            break;
        }
    }
    // Everything is dropped at the bound, so at most 1024 answers are held. Views returned earlier
    // stay valid, since they refer to the table's texts and not to this map. An empty kind is kept
    // as well, which spares the next full scan for a list without a match.
    if (answers.size() >= kKeptAnswers) answers.clear();
    answers.emplace(categories, kind);
    return kind;
}

std::string_view PymCategoryKeyword(std::string_view categories) {
    std::string_view keyword = "Custom";
    int32_t best = -10000;
    for (const PymCategoryKeywordRow& row : PymCategoryKeywordTable()) {
        // The strict comparison lets the earlier row win a tie, and testing the priority first
        // skips the pattern match for rows that cannot win.
        if (row.priority > best && PymCategoryListMatches(row.pattern, categories)) {
            best = row.priority;
            keyword = row.keyword;
        }
    }
    return keyword;
}
