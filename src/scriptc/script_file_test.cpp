#include "scriptc/script_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scriptc/test_sources.h"

namespace {

using GSCompiler::SourceFolder;

std::string TextOf(ScriptFile& file) {
    const char* text = file.GetText();
    return text ? std::string(text, file.Length()) : std::string("(none)");
}

// A scrambled image with the given header words and payload.
std::string Image(uint32_t payloadLength, const std::string& payload) {
    std::string image(16, '\0');
    image[0] = 1;
    for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<char>(payloadLength >> (8 * i));
    return image + payload;
}

TEST(ScriptFile, ScrambledRoundTrip) {
    SourceFolder folder;
    std::string text = "class Player { int score; void Add(int n) { score = score + n; } };\r\n// done\n";
    text += std::string("\0\x80\xff", 3);
    folder.Write("player.gs", text);
    ScriptFile plain;
    ASSERT_TRUE(plain.Load("", folder.File("player.gs")));
    ASSERT_TRUE(plain.Save("", folder.File("player.gse")));
    EXPECT_TRUE(plain.IsScrambled());
    std::string stored = folder.Read("player.gse");
    EXPECT_EQ(stored.find("Player"), std::string::npos);  // not readable as text

    ScriptFile scrambled;
    ASSERT_TRUE(scrambled.Load("", folder.File("player.gse")));
    EXPECT_TRUE(scrambled.IsScrambled());
    EXPECT_EQ(scrambled.HeaderWord(), 1u);
    EXPECT_EQ(scrambled.GetPlainLength(), text.size());
    EXPECT_EQ(TextOf(scrambled), text);
    // And back to the plain form under another name.
    ASSERT_TRUE(scrambled.Save("", folder.File("copy.gs")));
    EXPECT_EQ(folder.Read("copy.gs"), text);
}

TEST(ScriptFile, DamagedScrambledFiles) {
    SourceFolder folder;
    folder.Write("good.gs", std::string(300, 'x'));
    ScriptFile good;
    ASSERT_TRUE(good.Load("", folder.File("good.gs")));
    ASSERT_TRUE(good.Save("", folder.File("good.gse")));
    std::string image = folder.Read("good.gse");

    struct Case {
        const char* name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"empty payload", Image(0, ""), false},
        {"payload beyond the file", Image(0xFFFFFFF0u, "abcd"), false},
        {"short header", std::string("\x01\0\0\0", 4), false},
        {"damaged block", image.substr(0, 16) + image.substr(16, 8) + std::string(image.size() - 24, '\x5A'), true},
        {"oversized length", Image(8, std::string("\xFF\xFF\xFF\x7F\0\0\0\0", 8)), true},
        {"truncated block", Image(static_cast<uint32_t>(image.size() - 20), image.substr(16, image.size() - 20)), true},
    };
    for (const Case& c : cases) {
        folder.Write("bad.gse", c.bytes);
        ScriptFile file;
        EXPECT_EQ(file.Load("", folder.File("bad.gse")), c.loads) << c.name;
        if (!c.loads) continue;
        EXPECT_EQ(file.GetText(), nullptr) << c.name;
        EXPECT_EQ(file.GetPlainLength(), 0u) << c.name;
    }
}

TEST(ScriptFile, ExtensionsAndSizes) {
    SourceFolder folder;
    folder.Write("notes.txt", "class A {};");
    ScriptFile file;
    EXPECT_FALSE(file.Load("", folder.File("notes.txt")));
    EXPECT_FALSE(file.Load("", folder.File("missing.gs")));
    folder.Write("a.gs", "class A {};");
    ASSERT_TRUE(file.Load("", folder.File("a.gs")));
    EXPECT_FALSE(file.Save("", folder.File("a.txt")));
    EXPECT_FALSE(folder.Exists("a.txt"));

    folder.Write("huge.gs", "");
    std::filesystem::resize_file(folder.File("huge.gs"), ScriptFile::kMaxPlainLength + 1);
    EXPECT_FALSE(file.Load("", folder.File("huge.gs")));
}

TEST(ScriptFile, SavingReplacesOnlyWhenComplete) {
    SourceFolder folder;
    folder.Write("a.gs", "class A {};");
    folder.Write("a.gse", "old");
    ScriptFile file;
    ASSERT_TRUE(file.Load("", folder.File("a.gs")));
    ASSERT_TRUE(file.Save("", folder.File("a.gse")));
    EXPECT_NE(folder.Read("a.gse"), "old");

    // A target that cannot be replaced is left as it was, and nothing is left beside it.
    std::filesystem::create_directories(folder.File("dir.gse/inside"));
    EXPECT_FALSE(file.Save("", folder.File("dir.gse")));
    EXPECT_TRUE(std::filesystem::is_directory(folder.File("dir.gse/inside")));
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // a.gs, a.gse, dir.gse
}

}  // namespace
