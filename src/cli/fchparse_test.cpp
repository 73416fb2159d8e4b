#include "cli/fchparse.h"

#include <gtest/gtest.h>

namespace {

TEST(FchParseTest, ListingTextIsOneLine) {
    struct Case {
        std::string text;
        std::string listed;
    } cases[] = {
        {"plain", "plain"},
        {"a\r\nb", "a\\nb"},
        {"a\n\rb", "a\\nb"},
        {"a\n\nb", "a\\n\\nb"},
        {"a\r\n\r\nb", "a\\n\\nb"},
        {"a\rb\n", "a\\nb\\n"},
        {"c:\\path\\", "c:\\\\path\\\\"},
        {"\\n", "\\\\n"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(EscapeListingText(c.text), c.listed) << c.text;
}

TEST(FchParseTest, KuidTagsJoinedByCommas) {
    KUIDList list;
    EXPECT_EQ(JoinKUIDTags(list), "");
    list.Add(KUID(5, 10, 0));
    EXPECT_EQ(JoinKUIDTags(list), "<kuid:5:10>");
    list.Add(KUID(-3, 7, 2));
    EXPECT_EQ(JoinKUIDTags(list), "<kuid:5:10>, <kuid2:-3:7:2>");
}

}  // namespace
