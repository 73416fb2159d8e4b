#include "cli/batch.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

TEST(BatchLine, Splitting) {
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"\"installcdp\" \"/tmp/my file.cdp\"", {"installcdp", "/tmp/my file.cdp"}},
        {"edit  <kuid:1:2>", {"edit", "", "<kuid:1:2>"}},
        {"\"ab\"cd", {"ab"}},
        {"\"abc", {}},
        {"a \"b c", {"a"}},
        {"  x", {"", "x"}},
        {"one", {"one"}},
        {"", {""}},
        {"\"\"", {""}},
        {"x\"y z\" w", {"y z", "w"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitBatchLine(c.line), c.args) << c.line;
}

TEST(BatchLine, LineBreaksAreCutExceptAtTheFirstCharacter) {
    EXPECT_EQ(CutLineBreaks("abc\r\n"), "abc");
    EXPECT_EQ(CutLineBreaks("abc\n"), "abc");
    EXPECT_EQ(CutLineBreaks("a\rb\n"), "a");
    EXPECT_EQ(CutLineBreaks("\n"), "\n");
    EXPECT_EQ(CutLineBreaks("\r\n"), "\r");
}

TEST(BatchLine, BlankAndEmptyLinesAreSkipped) {
    auto skipped = [](const char* raw) {
        std::string line = CutLineBreaks(raw);
        return IsSkippedBatchLine(line, SplitBatchLine(line));
    };
    for (const char* raw : {"\n", "\r\n", "   \n", " \t \r\n", ""}) EXPECT_TRUE(skipped(raw)) << raw;
    for (const char* raw : {"version\n", "\"abc\n", "a b\n", "\"\"\n", "a \n\n"}) EXPECT_FALSE(skipped(raw)) << raw;
}

}  // namespace
