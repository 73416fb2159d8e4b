#include "assetdb/author_table.h"

#include <gtest/gtest.h>

namespace {

TEST(AuthorTable, Names) {
    AuthorTable table;
    ASSERT_TRUE(table.Add("Big Bob", 5, 1234));
    struct Case {
        int32_t userId;
        const char* name;
    } cases[] = {
        {0, "-"}, {-2, "unknown"}, {-1, "Molvi"}, {-3, "Molvi"}, {1234, "big bob"}, {99, "#99"}, {2147483647, "#2147483647"},
    };
    for (const Case& c : cases) EXPECT_STREQ(table.Name(c.userId).c_str(), c.name) << c.userId;
    // Names are interned: the same author gives the same string.
    EXPECT_EQ(table.Name(1234), Qub::PString("big bob"));
}

TEST(AuthorTable, LaterRecordTakesTheUserIdOver) {
    AuthorTable table;
    ASSERT_TRUE(table.Add("first", 1, 77));
    ASSERT_TRUE(table.Add("SECOND", 2, 77));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_STREQ(table.Name(77).c_str(), "second");
}

TEST(AuthorTable, RefusesRecordsItNeverHolds) {
    AuthorTable table;
    EXPECT_FALSE(table.Add("name", -1, 5));
    EXPECT_FALSE(table.Add("", 3, -1));
    EXPECT_TRUE(table.Add("", 3, 9));  // an empty name is kept for a real user id
    EXPECT_TRUE(table.Add("x", 3, -1));
    EXPECT_EQ(table.Count(), 2u);
    EXPECT_STREQ(table.Name(9).c_str(), "");
    EXPECT_STREQ(table.Name(5).c_str(), "#5");
}

TEST(AuthorTable, ClearForgetsEveryName) {
    AuthorTable table;
    for (int i = 1; i <= 100; ++i) ASSERT_TRUE(table.Add(Qub::PString::Format("Author %d", i), 0, i));
    EXPECT_STREQ(table.Name(57).c_str(), "author 57");
    table.Clear();
    EXPECT_EQ(table.Count(), 0u);
    EXPECT_STREQ(table.Name(57).c_str(), "#57");
    ASSERT_TRUE(table.Add("again", 0, 57));
    EXPECT_STREQ(table.Name(57).c_str(), "again");
}

TEST(AuthorTable, ProcessTable) {
    PymAuthorTable().Clear();
    ASSERT_TRUE(PymAuthorTable().Add("Carol", 0, 4321));
    Qub::PString name;
    EXPECT_TRUE(PymGetAuthorName(4321, name));
    EXPECT_STREQ(name.c_str(), "carol");
    EXPECT_TRUE(PymGetAuthorName(-7, name));
    EXPECT_STREQ(name.c_str(), "Molvi");
    EXPECT_STREQ(AuthorName(1).c_str(), "#1");
    ASSERT_TRUE(PymAuthorTable().Add("", 0, 5));
    EXPECT_FALSE(PymGetAuthorName(5, name));  // a stored empty name is no name
    PymAuthorTable().Clear();
}

}  // namespace
