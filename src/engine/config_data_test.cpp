/*
 * Checks the settings text form: one input with mixed line ends, blanks and a repeated key, then
 * inputs that must fail with an exact message.
 */
#include "engine/config_data.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfigDataTest, ParseKeepsEntriesInOrderAndTrimsThem) {
    Qub::ConfigData data;
    std::string error;
    ASSERT_TRUE(data.Parse("; a comment\r\n  Primary = body.tga \r\n\n\tTile=st\nprimary=two.bmp\nEmpty =", error)) << error;
    // "primary" is kept as an entry of its own beside "Primary", which makes four.
    ASSERT_EQ(data.Entries().size(), 4u);
    EXPECT_EQ(data.Entries()[0], (Qub::ConfigData::Entry{"Primary", "body.tga"}));
    EXPECT_EQ(data.Entries()[1], (Qub::ConfigData::Entry{"Tile", "st"}));
    EXPECT_EQ(data.Entries()[3], (Qub::ConfigData::Entry{"Empty", ""}));
    EXPECT_TRUE(data.Has("TILE"));
    EXPECT_EQ(data.Get("PRIMARY"), "two.bmp");  // the last of a repeated key
    EXPECT_EQ(data.Get("missing", "x"), "x");
}

TEST(ConfigDataTest, BadLinesNameTheirNumber) {
    struct Case {
        std::string text;
        const char* error;
    } cases[] = {
        {"a = 1\nno equals sign\n", "line 2: \"key = value\" expected"},
        {"\n\n = value", "line 3: empty key"},
        {std::string("a = 1\nb = x\0y\n", 12), "line 2: NUL byte"},
    };
    for (const Case& c : cases) {
        Qub::ConfigData data;
        std::string error;
        EXPECT_FALSE(data.Parse(c.text, error));
        EXPECT_EQ(error, c.error);
    }
}

}  // namespace
