/*
 * Checks the batch line functions on tables of short texts and the line reader on texts at its
 * length limit. TextReader feeds the reader from a string, so the tests need no file; the last
 * test uses an endless source instead and counts the bytes asked for.
 */
#include "cli/batch.h"

#include <gtest/gtest.h>

#include <algorithm>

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
    // The first break ends the line even when text follows it.
    EXPECT_EQ(CutLineBreaks("a\rb\n"), "a");
    EXPECT_EQ(CutLineBreaks("\n"), "\n");
    EXPECT_EQ(CutLineBreaks("\r\n"), "\r");
}

TEST(BatchLine, BlankAndEmptyLinesAreSkipped) {
    // Cuts, splits and tests in the order the functions expect, so the cases can be written as raw
    // lines.
    auto skipped = [](const char* raw) {
        std::string line = CutLineBreaks(raw);
        return IsSkippedBatchLine(line, SplitBatchLine(line));
    };
    for (const char* raw : {"\n", "\r\n", "   \n", " \t \r\n", ""}) EXPECT_TRUE(skipped(raw)) << raw;
    // An unclosed quote yields no arguments and "a \n\n" yields "a" and an empty one; neither
    // counts as a blank line.
    for (const char* raw : {"version\n", "\"abc\n", "a b\n", "\"\"\n", "a \n\n"}) EXPECT_FALSE(skipped(raw)) << raw;
}

// A line reader over a text, fed from it a piece at a time as asked.
struct TextReader {
    // The source reads through this, so a copy of a TextReader would go on reading from the
    // original. The text member is declared before the reader and is therefore set first.
    explicit TextReader(std::string text)
        : text(std::move(text)), reader([this](char* buffer, size_t size) {
              // At the end of the text n is 0, which the reader takes as the end of the file.
              size_t n = std::min(size, this->text.size() - position);
              this->text.copy(buffer, n, position);
              position += n;
              return n;
          }) {}
    // The line that ends the loop is not kept; last tells whether it was the end or a line too
    // long.
    std::vector<std::string> Lines(BatchLineReader::Result& last) {
        std::vector<std::string> lines;
        std::string line;
        while ((last = reader.Next(line)) == BatchLineReader::Result::kLine) lines.push_back(line);
        return lines;
    }
    std::string text;
    size_t position = 0;
    BatchLineReader reader;
};

TEST(BatchLineReader, LinesKeepTheirBreaksUpTo511Characters) {
    using Result = BatchLineReader::Result;
    // One text at the limit and one just over it. With 511 characters and "\r\r\n" reading stops
    // after the second carriage return; only one of the two is discounted, which leaves 512, too
    // long.
    const std::string c511(511, 'c'), c512(512, 'c');
    struct Case {
        std::string text;
        Args lines;
        Result last;
    } cases[] = {
        {"a\nb\r\n\nlast", {"a\n", "b\r\n", "\n", "last"}, Result::kEnd},
        {"", {}, Result::kEnd},
        {c511 + "\r\n" + c511 + "\n" + c511, {c511 + "\r\n", c511 + "\n", c511}, Result::kEnd},
        // A longer line ends the reading; the lines after it are not read.
        {"a\n" + c512 + "\nb\n", {"a\n"}, Result::kTooLong},
        {c511 + "\r\r\n", {}, Result::kTooLong},
        {c512, {}, Result::kTooLong},
    };
    for (const Case& c : cases) {
        TextReader in(c.text);
        Result last;
        EXPECT_EQ(in.Lines(last), c.lines) << c.text.size();
        EXPECT_EQ(last, c.last) << c.text.size();
        std::string line;
        // After a long line the reader has stopped; after a normal end the source has nothing more
        // to give.
        EXPECT_EQ(in.reader.Next(line), Result::kEnd);
    }
}

TEST(BatchLineReader, ReadsNoFurtherThanTheLimitIntoAnEndlessLine) {
    size_t asked = 0;
    // As /dev/zero: bytes without a line end for ever.
    BatchLineReader reader([&asked](char* buffer, size_t size) {
        std::fill(buffer, buffer + size, '\0');
        asked += size;
        return size;
    });
    std::string line;
    EXPECT_EQ(reader.Next(line), BatchLineReader::Result::kTooLong);
    EXPECT_EQ(reader.Next(line), BatchLineReader::Result::kEnd);
    // The first call takes 513 bytes and the second none, well within this bound of 1026.
    EXPECT_LE(asked, 2 * (kMaxBatchLineLength + 2));
}

}  // namespace
