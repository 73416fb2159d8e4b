#include "assetdb/category_lists.h"

#include <gtest/gtest.h>

namespace {

TEST(CategoryLists, ListHasItem) {
    struct Case {
        const char* list;
        const char* item;
        bool has;
    } cases[] = {
        {"ACTV;BD", "BD", true},
        {"ACTV;BD", "bd", false},       // case-sensitive
        {"BDX;B", "BD", false},         // whole items only
        {"BD", "BDX", false},
        {"A;B|C", "B", true},
        {"A;B|C", "C", false},          // the list ends at its first '|'
        {"A;;B", "B", true},
        {"", "BD", false},
        {"BD", "", false},
        {"BD", "|BD", false},
        {"BD;SCEN", "BD;SCEN", true},   // the item ends at its first ';'
        {"SCEN", "BD;SCEN", false},
        {"BD", "BD|X", true},
        {"BD;SCEN", "-ACTV", true},     // negation
        {"BD;ACTV", "-ACTV", false},
        {"", "-ACTV", true},
        {"ACTV", "--ACTV", true},       // the rest of the item is negated again
        {"?WS;TO", "?WS", true},
    };
    for (const Case& c : cases) EXPECT_EQ(PymListHasItem(c.list, c.item), c.has) << c.list << " / " << c.item;
}

TEST(CategoryLists, PatternMatches) {
    const char* kExample = "CMP;MESH|BD;-ACTV|VE|SCEN";
    struct Case {
        const char* pattern;
        const char* list;
        bool matches;
    } cases[] = {
        {kExample, "CMP;MESH", true},
        {kExample, "MESH;TX;CMP", true},
        {kExample, "CMP;TX", false},      // needs both CMP and MESH
        {kExample, "BD;SCEN", true},
        {kExample, "BD;IND", true},       // BD without ACTV
        {kExample, "BD;ACTV", false},
        {kExample, "ACTV;VE", true},      // third alternative
        {kExample, "SCEN", true},
        {kExample, "TR;TV", false},
        {kExample, "", false},
        {"BD;-ACTV", "BD;SCEN", true},
        {"BD;-ACTV", "BD;ACTV", false},
        {"", "ANY", true},                // empty pattern
        {"", "", true},
        {"|XYZ", "ANY", true},            // an empty alternative closed by '|'
        {"A||B", "C", true},
        {"XYZ|", "XYZ", true},            // the empty text after a final '|' is not tried
        {"XYZ|", "ABC", false},
        {"A;;B", "A;B", true},            // repeated ';' count as one
        {"A;;B", "A", false},
        {";", "ANY", true},               // an alternative without items
        {"TX;ENV", "ENV;TX", true},
        {"TX;ENV", "TX", false},
        {"A", "A;B|C", true},
        {"C", "A;B|C", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PymCategoryListMatches(c.pattern, c.list), c.matches) << c.pattern << " / " << c.list;
}

TEST(CategoryLists, SplitWords) {
    struct Case {
        const char* text;
        const char* words;
    } cases[] = {
        {"(Steam, Engine)", "steam;engine;"},
        {"   ", ""},
        {"", ""},
        {"  Big Boy", "big;boy"},
        {"a\t\r\n'\"b", "a;b"},
        {"x|y", "x;y"},
        {"a;b", "a;b"},               // ';' passes through
        {"UK-Class 37", "uk-class;37"},
        {"\xC4rger", "\xC4rger"},      // only A-Z are lower-cased
    };
    for (const Case& c : cases) EXPECT_EQ(PymSplitWords(c.text), c.words) << c.text;
}

TEST(CategoryLists, FirstItem) {
    EXPECT_EQ(PymFirstListItem("BD;VE"), "BD");
    EXPECT_EQ(PymFirstListItem("BD|VE;CMP"), "BD");
    EXPECT_EQ(PymFirstListItem(";BD"), "");
    EXPECT_EQ(PymFirstListItem("BD"), "BD");
}

TEST(CategoryLists, Merges) {
    struct Case {
        const char* base;
        const char* extra;
        const char* merged;
        const char* tagged;
    } cases[] = {
        {"TR;TV", "ABC", "TR;TV;ABC", "TR;TV;#ABC"},
        {"TR;TV", "TV;TR", "TR;TV", "TR;TV;#TV;#TR"},
        {"", "A;B", "A;B", "#A;#B"},
        {"A", "", "A", "A"},
        {"A", "B;;B;C", "A;B;C", "A;#B;#C"},     // empty items never appended; repeats once
        {"A", "B|C", "A;B", "A;#B"},             // the extra list ends at '|'
        {"A", "-A", "A;-A", "A;#-A"},            // "-A" is an item here, not a negation
        {"TR;TV;#ABC", "ABC", "TR;TV;#ABC;ABC", "TR;TV;#ABC"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PymMergeLists(c.base, c.extra), c.merged) << c.base << " + " << c.extra;
        EXPECT_EQ(PymMergeTaggedItems(c.base, c.extra), c.tagged) << c.base << " + " << c.extra;
    }
    // Merging the same tagged list again adds nothing.
    std::string once = PymMergeTaggedItems("TR;TV", "ABC");
    EXPECT_EQ(PymMergeTaggedItems(once, "ABC"), once);
}

TEST(CategoryLists, AddMissingItems) {
    struct Case {
        const char* data;
        const char* out;
        const char* other;
        const char* result;
    } cases[] = {
        {"A;B;C", "", "B", "A;C"},
        {"A;B", "X", "", "X;A;B"},
        {"A;B", "A", "A;B", "A"},
        {"A;;B|C", "", "", "A;B"},
        {"A", "A", "", "A;A"},  // out is not searched
    };
    for (const Case& c : cases) {
        std::string out = c.out;
        PymAddMissingItems(c.data, out, c.other);
        EXPECT_EQ(out, c.result) << c.data << " - " << c.other;
    }
}

}  // namespace
