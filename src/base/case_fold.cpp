/*
 * Builds the folding table from a constant expression and compares texts through it byte by byte,
 * with no locale involved.
 */
#include "base/case_fold.h"

namespace {

constexpr std::array<uint8_t, 256> MakeCaseFoldTable() {
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 256; ++c) {
        // Control characters must leave the range 1-26 that letters fold to, or byte 0x01 would
        // match 'A'.
        if (c < 0x20)
            table[c] = 0xFF;
        else if (c >= 'A' && c <= 'Z')
            table[c] = static_cast<uint8_t>(c - 'A' + 1);
        else if (c >= 'a' && c <= 'z')
            table[c] = static_cast<uint8_t>(c - 'a' + 1);
        else
            table[c] = static_cast<uint8_t>(c);
    }
    return table;
}

}  // namespace

const std::array<uint8_t, 256> CaseFoldTable = MakeCaseFoldTable();

bool StrEqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (CaseFoldTable[static_cast<uint8_t>(a[i])] != CaseFoldTable[static_cast<uint8_t>(b[i])]) return false;
    return true;
}

bool StrEqualIgnoreCase(const char* a, const char* b) {
    // Null is settled first because a string_view must not be built from a null pointer.
    if (!a || !b) return a == b;
    return StrEqualIgnoreCase(std::string_view(a), std::string_view(b));
}
