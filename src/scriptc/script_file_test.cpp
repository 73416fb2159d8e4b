/*
 * Exercises ScriptFile against files on disk: loading and saving the plain .gs and the scrambled
 * .gse form, decoding the text, and refusing input that is damaged, too large or wrongly named.
 * Each test owns a SourceFolder, writes its input there and compares the text, bytes or folder
 * contents that result. Loading and decoding are checked as two stages, because a scrambled file
 * can load and still yield no text from GetText.
 */
#include "scriptc/script_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "scriptc/test_sources.h"

namespace {

using GSCompiler::SourceFolder;

std::string TextOf(ScriptFile& file) {
    // GetText runs before Length, because Length is compared with the plain length only once the
    // text has been decoded. The explicit length keeps embedded NUL bytes, and a null result
    // becomes a visible mismatch.
    const char* text = file.GetText();
    return text ? std::string(text, file.Length()) : std::string("(none)");
}

// A scrambled image with the given header words and payload.
std::string Image(uint32_t payloadLength, const std::string& payload) {
    // The 16-byte header holds 1 in its first byte and the payload length from offset 8. That
    // length is whatever the caller states, so a case can announce more than it carries.
    std::string image(16, '\0');
    image[0] = 1;
    // Lowest byte first: 0xFFFFFFF0 is stored as F0 FF FF FF.
    for (int i = 0; i < 4; ++i) image[8 + i] = static_cast<char>(payloadLength >> (8 * i));
    return image + payload;
}

TEST(ScriptFile, ScrambledRoundTrip) {
    SourceFolder folder;
    std::string text = "class Player { int score; void Add(int n) { score = score + n; } };\r\n// done\n";
    // The count of 3 is needed because the literal starts with a NUL. These bytes show that the
    // form carries binary data and not just ASCII.
    text += std::string("\0\x80\xff", 3);
    folder.Write("player.gs", text);
    ScriptFile plain;
    ASSERT_TRUE(plain.Load("", folder.File("player.gs")));
    ASSERT_TRUE(plain.Save("", folder.File("player.gse")));
    // Saving as .gse changes the object too: loaded from plain text, it now reports the scrambled
    // form.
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

std::string Bytes(std::initializer_list<uint8_t> bytes) { return std::string(bytes.begin(), bytes.end()); }

// Files of this form are already in use: a change of header, key, length
// word or compression would leave them unreadable.
TEST(ScriptFile, TheScrambledFormByteForByte) {
    // The number at offset 8 counts the payload including its 4-byte length word: 0x07 stands for
    // 7 bytes, 0x32 for 50.
    const std::string header7 = Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x07, 0, 0, 0, 0, 0, 0, 0});
    const std::string header50 = Bytes({1, 0, 0, 0, 0, 0, 0, 0, 0x32, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        std::string text;
        std::string file;
    } cases[] = {
        // Too short to shrink: the length word, then the text stored.
        {"ab", header7 + Bytes({0x49, 0xE3, 0x17, 0x9C, 0x2D, 0x10, 0xCA})},
        {"class Lamp { bool lit = true; bool lit2 = true; bool lit3 = true; };",
         header50 + Bytes({0x0F, 0xE3, 0x17, 0x9C, 0x2B, 0x71, 0xA8, 0x06, 0x55, 0x59, 0x08, 0xA8, 0x6D, 0xFC, 0x72, 0xFB, 0x6C,
                           0xBB, 0x49, 0x5E, 0xDA, 0x6C, 0x8A, 0x4C, 0xFA, 0x03, 0x9A, 0x7C, 0xAD, 0x29, 0xA7, 0x16, 0x6B, 0x97,
                           0x65, 0xE9, 0x48, 0x4A, 0x15, 0x00, 0xF5, 0x3A, 0x75, 0xFB, 0x10, 0x9D, 0x61, 0xA5, 0x70, 0xED})},
    };
    // The documented key: the payload's first word, unscrambled, is the text's length.
    const uint8_t key[4] = {0x4B, 0xE3, 0x17, 0x9C};
    SourceFolder folder;
    for (const Case& c : cases) {
        uint32_t length = 0;
        // XOR with the same key undoes the scrambling. The cast to uint8_t matters where char is
        // signed: a byte above 0x7F would otherwise be sign-extended and spoil the higher bytes of
        // the length.
        for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<uint8_t>(c.file[16 + i]) ^ key[i]) << (8 * i);
        EXPECT_EQ(length, c.text.size()) << c.text;

        folder.Write("s.gs", c.text);
        ScriptFile plain;
        ASSERT_TRUE(plain.Load("", folder.File("s.gs")));
        ASSERT_TRUE(plain.Save("", folder.File("s.gse")));
        EXPECT_EQ(folder.Read("s.gse"), c.file) << c.text;

        // Loads the expected bytes and not the file just saved, so an error shared by Save and
        // Load cannot cancel itself out.
        folder.Write("stored.gse", c.file);
        ScriptFile stored;
        ASSERT_TRUE(stored.Load("", folder.File("stored.gse")));
        EXPECT_EQ(stored.GetPlainLength(), c.text.size());
        EXPECT_EQ(TextOf(stored), c.text);
    }
}

TEST(ScriptFile, DamagedScrambledFiles) {
    SourceFolder folder;
    folder.Write("good.gs", std::string(300, 'x'));
    ScriptFile good;
    ASSERT_TRUE(good.Load("", folder.File("good.gs")));
    ASSERT_TRUE(good.Save("", folder.File("good.gse")));
    // The damaged cases are cut from this valid image: header up to offset 16, length word up to
    // 20, then the block. Overwriting from offset 24 leaves the length word intact, and dropping
    // the last 4 bytes under a matching header shortens only the block.
    std::string image = folder.Read("good.gse");

    struct Case {
        const char* name;
        std::string bytes;
        // False when Load itself must refuse the file; true when it loads but decoding must fail,
        // leaving null text and a plain length of 0.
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
    // Growing the empty file sets its size to one byte above the limit without writing that much
    // data.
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
    // Counting the entries finds a leftover temporary file whatever its name is.
    size_t entries = 0;
    for (auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        (void)entry;
        ++entries;
    }
    EXPECT_EQ(entries, 3u);  // a.gs, a.gse, dir.gse
}

}  // namespace
