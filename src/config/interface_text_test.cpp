/*
 * Tests the filling of message fields and the look-up of interface texts. The formatter tests are
 * plain comparisons. The look-up tests use a fixture that gives each test its own folder, reached
 * through the subst "itext", and collects the log lines, because the log is where a failed load or
 * a missing key shows. Each of them loads its own InterfaceTextDB, so the miss counter starts at
 * zero.
 */
#include "config/interface_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/qlog.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

// A field without an argument, or of a kind that is not supported, stays in the text as written.
// It uses up no argument either: in "%*d %s" the "x" goes to the second field.
TEST(MessageFormatTest, FillsOnlyTheFieldsItHasArgumentsFor) {
    struct Case {
        const char* format;
        std::vector<std::string> texts;
        std::string expected;
    } cases[] = {
        {"Installed %s.", {"<kuid:1:2>"}, "Installed <kuid:1:2>."},
        {"%s and %s", {"a"}, "a and %s"},
        {"%s%n%p", {"x"}, "x%n%p"},
        {"100%% of %s", {"it"}, "100% of it"},
        {"[%5s|%-3s]", {"ab", "c"}, "[   ab|c  ]"},
        {"%.2s", {"abc"}, "ab"},
        {"%*d %s", {"x"}, "%*d x"},
        {"%99999s", {"x"}, "%99999s"},
        {"%d items", {"many"}, "many items"},
        {"trailing %", {"x"}, "trailing %"},
    };
    for (const Case& c : cases) {
        std::string out;
        // The arguments are an initializer list, whose length is fixed when compiling, so each
        // count needs its own call.
        if (c.texts.size() == 1)
            out = FormatMessageText(c.format, {c.texts[0]});
        else
            out = FormatMessageText(c.format, {c.texts[0], c.texts[1]});
        EXPECT_EQ(out, c.expected) << c.format;
    }
    EXPECT_EQ(FormatMessageText("%d files, %03d%%, %x, %s", {12, 7, 255, 42}), "12 files, 007%, ff, 42");
    EXPECT_EQ(FormatMessageText("%ld and %+i", {-5, 6}), "-5 and +6");
    EXPECT_EQ(FormatMessageText("%s %d", {}), "%s %d");
}


TEST(MessageFormatTest, RealNumbersFillRealAndWholeFields) {
    // 10.25 is exact in binary and lies halfway between two results; it is rounded to the even
    // digit, giving 10.2.
    EXPECT_EQ(FormatMessageText("between %f and %.1f", {0.0, 10.25}), "between 0.000000 and 10.2");
    EXPECT_EQ(FormatMessageText("%g|%e|%5.2G", {1.5, 2.0, 3.0}), "1.5|2.000000e+00|    3");
    // A whole-number field cuts the fraction off towards zero, so -2.75 gives -2 and not -3.
    EXPECT_EQ(FormatMessageText("%d and %s", {-2.75, 0.5}), "-2 and 0.5");
    EXPECT_EQ(FormatMessageText("%f", {3}), "3.000000");
    EXPECT_EQ(FormatMessageText("%f", {"abc"}), "abc");
    // A value too big for 64 bits is held at the largest signed one.
    EXPECT_EQ(FormatMessageText("%d", {1e300}), "9223372036854775807");
}
class InterfaceTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder_ = fs::temp_directory_path() /
                  ("kestro_interface_text_" + std::to_string(Qub::Thread::GetProcessId()) + "_" +
                   testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        Qub::File::Subst("itext", folder_.string(), false);
        // The sink holds a pointer to this fixture, so TearDown must take it away before the
        // fixture is destroyed.
        Qub::Log::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        Qub::Log::SetSink(nullptr);
        Qub::File::Subst("itext", "", false);
        fs::remove_all(folder_);
    }
    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream(folder_ / name, std::ios::binary) << text;
    }
    size_t LinesWith(const std::string& part) const {
        size_t n = 0;
        // Adds 1 for each line that contains the part, however often it occurs in that line.
        for (const std::string& line : lines_) n += line.find(part) != std::string::npos;
        return n;
    }

    fs::path folder_;
    std::vector<std::string> lines_;
};

TEST_F(InterfaceTextTest, WithoutAFileEveryKeyStandsForItself) {
    InterfaceTextDB db;
    db.Load("itext");
    EXPECT_EQ(LinesWith("InterfaceTextDB> failed to load compiled interfacetext file"), 1u);
    EXPECT_EQ(LinesWith("InterfaceTextDB> Unable to read interface file 'interfacetext.chump'"), 1u);
    // Fifteen misses, but only the first ten may be logged, while the key comes back each time.
    for (int i = 0; i < 15; ++i) EXPECT_STREQ(db.GetString("$pym_installed", true).c_str(), "$pym_installed");
    EXPECT_EQ(LinesWith("InterfaceTextDB::GetString> Tag '$pym_installed' not found in 'interfacetext.chump'"), 10u);
    EXPECT_TRUE(db.GetString("$pym_installed", false).IsEmpty());
}

TEST_F(InterfaceTextTest, TextFormIsReadWhenNoCompiledFileExists) {
    WriteText("interfacetext.txt", "$pym_installed \"Installed %s\"\n$pym_empty \"\"\n");
    InterfaceTextDB db;
    db.Load("itext");
    EXPECT_EQ(LinesWith("failed to load compiled"), 1u);
    EXPECT_EQ(LinesWith("Unable to read"), 0u);
    EXPECT_STREQ(db.GetString("$pym_installed", true).c_str(), "Installed %s");
    // An empty text counts as missing.
    EXPECT_STREQ(db.GetString("$pym_empty", true).c_str(), "$pym_empty");
    EXPECT_EQ(LinesWith("Tag '$pym_empty' not found"), 1u);
    // An empty key is returned as it is, without a log line.
    EXPECT_TRUE(db.GetString("", true).IsEmpty());
    // Still the one line from "$pym_empty", which shows that the empty key added none.
    EXPECT_EQ(LinesWith("not found"), 1u);
}

}  // namespace
