/*
 * Checks the conversion at the borders of its byte ranges and the search for high bytes.
 */
#include "engine/codepage.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePageTest, ConvertsCodePage1252ToUtf8) {
    struct Case {
        std::string ansi;
        std::string utf8;
    } cases[] = {
        {"plain", "plain"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\x80", "\xE2\x82\xAC"},           // euro sign
        {"\x9F", "\xC5\xB8"},               // Y with diaeresis
        {"\x81", "\xC2\x81"},               // unassigned: the control of that value
        {"\xFF", "\xC3\xBF"},
        {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
    };
    // The inputs cover both ends of the table range, 0x80 and 0x9F, and the last byte, 0xFF.
    for (const Case& c : cases) EXPECT_EQ(Qub::AnsiToUtf8(c.ansi), c.utf8) << c.ansi;
}

TEST(CodePageTest, FindsHighBytes) {
    // 0x7F is the largest byte that does not count as high.
    EXPECT_FALSE(Qub::HasHighBytes("abc\x7F"));
    EXPECT_TRUE(Qub::HasHighBytes("ab\xA0"));
}

}  // namespace
