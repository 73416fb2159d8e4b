/*
 * Runs tables of cases through the case-insensitive comparison and the category list helper, and
 * checks that interned strings are found by identity.
 */
#include "base/string_helpers.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/case_fold.h"

namespace {

TEST(CaseFoldTest, EqualIgnoringCase) {
    struct Case {
        std::string_view a, b;
        bool equal;
    };
    // Control characters all compare equal to one another, and bytes above ASCII are compared
    // unfolded, so 0xE9 and 0xC9 differ.
    const Case cases[] = {
        {"CDP", "cdp", true},
        {"cdp", "cdp2", false},
        {"\t", "\n", true},
        {"a\x01", "A\x1F", true},
        {"[", "{", false},  // neighbours of the letters are not folded
        {"\xE9", "\xC9", false},
        {"", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(StrEqualIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    // The cast selects the pointer overload. Two nulls are equal, but null and an empty string are
    // not.
    EXPECT_TRUE(StrEqualIgnoreCase(static_cast<const char*>(nullptr), nullptr));
    EXPECT_FALSE(StrEqualIgnoreCase(nullptr, ""));
    EXPECT_EQ(CaseFoldTable['Z'], 26);
    EXPECT_EQ(CaseFoldTable[0x00], 0xFF);
}

TEST(StringHelpersTest, AppendFirstListItem) {
    struct Case {
        const char* list;
        const char* before;
        const char* after;
    };
    // A leading minus belongs to the item and is kept. Lists with no first item leave the string
    // unchanged, without a stray separator.
    const Case cases[] = {
        {"BD|VE;CMP", "", "BD"},   {"BD|VE;CMP", "MESH", "MESH;BD"}, {"CMP;MESH", "", "CMP"},
        {"SCEN", "X", "X;SCEN"},   {"", "X", "X"},                   {";BD", "", ""},
        {"|BD", "X", "X"},         {"-ACTV|VE", "", "-ACTV"},
    };
    for (const Case& c : cases) {
        Qub::String out(c.before);
        AppendFirstListItem(c.list, out);
        EXPECT_EQ(out.Std(), c.after) << c.list;
    }
}

TEST(StringHelpersTest, FindPStringComparesIdentity) {
    std::vector<Qub::PString> names = {Qub::PString("mesh"), Qub::PString("Mesh"), Qub::PString("mesh")};
    auto found = FindPString(names.begin(), names.end(), Qub::PString("Mesh"));
    // Identity respects case, so "Mesh" skips the first element and "MESH" matches none.
    EXPECT_EQ(found - names.begin(), 1);
    EXPECT_EQ(FindPString(names.begin(), names.end(), Qub::PString("MESH")), names.end());
}

}  // namespace
