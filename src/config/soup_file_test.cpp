/*
 * Checks saving and loading of configuration trees against real files, in a folder that is made
 * fresh for each test and removed after it. The tests save a small sample tree or write raw bytes
 * by hand, then load through a handle or look at the bytes and the folder itself. Counting folder
 * entries is how they notice a temporary file that a save left behind. The subst test also
 * registers a name with Qub::File, outside the fixture's own folder handling.
 */
#include "config/soup_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/file.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

class SoupFileTest : public ::testing::Test {
protected:
    // The process id and the test's name go into the folder name, so tests running at the same
    // time in several processes do not share files. Removing the folder first clears what an
    // interrupted run with the same id may have left.
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = fs::temp_directory_path() /
                  ("kestro_soup_file_" + std::to_string(Qub::Thread::GetProcessId()) + "_" + info->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    // Binary mode keeps line ends and the byte order mark as they are on disk. A file that cannot
    // be opened reads as an empty string.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The stream is a temporary, so it is flushed and closed at the end of the statement, before
    // the test goes on to load the file.
    static void Write(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Counts direct entries: a subfolder is one, whatever it holds, and a symbolic link is one.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(folder_), {})); }

    static SoupHandle Sample() {
        SoupHandle soup;
        soup.SetString("kind", "mesh");
        soup.SetInt("kestro-build", 3);
        return soup;
    }

    fs::path folder_;
};

TEST_F(SoupFileTest, FormIsChosenByExtension) {
    EXPECT_EQ(SoupFormatFor("a/config.TXT", ""), SoupFormat::kText);
    EXPECT_EQ(SoupFormatFor("a/pack.CDP2", ""), SoupFormat::kBinary);
    EXPECT_EQ(SoupFormatFor("a/config.txt", ".chump"), SoupFormat::kBinary);
    EXPECT_EQ(SoupFormatFor("a/config", ""), SoupFormat::kUnknown);
    // The dot belongs to the folder, so the path has no extension.
    EXPECT_EQ(SoupFormatFor("a.b/config", ""), SoupFormat::kUnknown);
    EXPECT_EQ(SoupFormatFor("a/config.doc", ""), SoupFormat::kUnknown);

    ASSERT_TRUE(SaveSoupFile(Path("config.TXT"), Qub::PString(), Sample()));
    EXPECT_EQ(Read(Path("config.TXT")).substr(0, 3), "\xEF\xBB\xBF");
    ASSERT_TRUE(SaveSoupFile(Path("config"), Qub::PString(), Sample(), ".chump"));
    EXPECT_EQ(Read(Path("config")).substr(0, 4), "ZRC$");
    // With no extension and none forced the form is unknown, and the save must refuse before it
    // creates anything.
    EXPECT_FALSE(SaveSoupFile(Path("other"), Qub::PString(), Sample()));
    EXPECT_FALSE(fs::exists(Path("other")));
}

TEST_F(SoupFileTest, LoadsWhatItSaves) {
    for (const char* name : {"config.txt", "config.chump", "pack.cdp"}) {
        ASSERT_TRUE(SaveSoupFile(Path(name), Qub::PString(), Sample())) << name;
        SoupHandle back;
        ASSERT_TRUE(LoadSoupFile(Path(name), Qub::PString(), back)) << name;
        // The getters convert between types, so this holds whether a form brings the number back
        // as an int or as text.
        EXPECT_STREQ(back.GetString("kind").c_str(), "mesh") << name;
        EXPECT_EQ(back.GetInt("kestro-build", 0), 3) << name;
    }
}

// A text file is read in pieces until one comes back short: files that end on
// a piece's edge and files of many pieces are read whole.
TEST_F(SoupFileTest, TextFilesOfAnySizeAreReadWhole) {
    for (size_t size : {size_t{16384}, size_t{16384 + 32768}, size_t{300001}}) {
        std::string text = "first 1\n";
        const std::string last = "last 2\n";
        // The fixed parts take 25 bytes: 8 for the first line, 7 for the last, 8 for the name,
        // space and opening quote, 2 for the closing quote and line end. A size of 16384 thus
        // leaves 16359 filler characters.
        text += "filler \"" + std::string(size - 25, 'x') + "\"\n";
        text += last;
        ASSERT_EQ(text.size(), size);
        Write(Path("config.txt"), text);
        SoupHandle soup;
        ASSERT_TRUE(LoadSoupFile(Path("config.txt"), Qub::PString(), soup)) << size;
        EXPECT_EQ(soup.GetInt("first", 0), 1) << size;
        EXPECT_EQ(soup.GetString("filler").Size(), size - 25) << size;
        EXPECT_EQ(soup.GetInt("last", 0), 2) << size;
    }
}

TEST_F(SoupFileTest, RefusedFilesGiveFalse) {
    SoupHandle soup = Sample();
    EXPECT_FALSE(LoadSoupFile(Path("missing.txt"), Qub::PString(), soup));
    EXPECT_TRUE(soup.IsValid());  // untouched

    // The length is passed because the bytes contain zeros, at which a plain C string would end.
    // The fourth byte is 'X' where a saved file has '$'.
    Write(Path("bad.chump"), std::string("ZRCX\x01\0\0\0\0\0\0\0\0\0\0\0", 16));
    EXPECT_FALSE(LoadSoupFile(Path("bad.chump"), Qub::PString(), soup));
    EXPECT_TRUE(soup.IsNull());

    Write(Path("empty.txt"), "\r\n  \r\n");
    // The handle is filled again so that the null below can come only from the load.
    soup = Sample();
    EXPECT_TRUE(LoadSoupFile(Path("empty.txt"), Qub::PString(), soup));
    EXPECT_TRUE(soup.IsNull());

    ASSERT_TRUE(SaveSoupFile(Path("empty.chump"), Qub::PString(), SoupHandle()));
    EXPECT_TRUE(LoadSoupFile(Path("empty.chump"), Qub::PString(), soup));
    EXPECT_EQ(soup.GetTagCount(), 0u);
}

TEST_F(SoupFileTest, FailedSaveLeavesTheOldFileWhole) {
    ASSERT_TRUE(SaveSoupFile(Path("config.chump"), Qub::PString(), Sample()));
    std::string before = Read(Path("config.chump"));
    SoupHandle bad = Sample();
    // A name of 300 characters makes the binary save fail although the rest of the tree is good.
    bad.SetInt(std::string(300, 'x').c_str(), 1);
    EXPECT_FALSE(SaveSoupFile(Path("config.chump"), Qub::PString(), bad));
    EXPECT_EQ(Read(Path("config.chump")), before);
    EXPECT_EQ(Entries(), 1u);  // no temporary file left behind
    std::string why;
    EXPECT_FALSE(SaveSoupFile(Path("no/such/folder/config.txt"), Qub::PString(), Sample(), {}, &why));
    EXPECT_EQ(why, "no new file can be made in the folder \"" + Path("no/such/folder") +
                       "\" (No such file or directory)");
}

TEST_F(SoupFileTest, SaveKeepsTheFilesPermissions) {
    for (fs::perms mode : {fs::perms(0600), fs::perms(0755), fs::perms(0640)}) {
        Write(Path("config.txt"), "old 1\n");
        fs::permissions(Path("config.txt"), mode);
        // The save puts a new file in the old one's place, so the mode survives only if it is
        // carried over; three modes rule out a match with the default.
        ASSERT_TRUE(SaveSoupFile(Path("config.txt"), Qub::PString(), Sample()));
        EXPECT_EQ(fs::status(Path("config.txt")).permissions(), mode);
    }
}

TEST_F(SoupFileTest, SaveWritesWhereASymbolicLinkLeads) {
    fs::create_directories(folder_ / "real");
    Write(Path("real/config.txt"), "old 1\n");
    // A relative link counts from the folder that holds it, not from the working directory, so the
    // save has to join the two.
    fs::create_symlink("real/config.txt", folder_ / "link.txt");      // relative
    fs::create_symlink(folder_ / "link.txt", folder_ / "chain.txt");  // absolute, to a link
    for (const char* name : {"link.txt", "chain.txt"}) {
        SoupHandle soup = Sample();
        // Each pass stores its own link name, so the second cannot succeed on what the first
        // wrote.
        soup.SetString("via", name);
        ASSERT_TRUE(SaveSoupFile(Path(name), Qub::PString(), soup)) << name;
        EXPECT_TRUE(fs::is_symlink(folder_ / name)) << name;
        SoupHandle back;
        ASSERT_TRUE(LoadSoupFile(Path("real/config.txt"), Qub::PString(), back));
        EXPECT_STREQ(back.GetString("via").c_str(), name);
    }
    // The three are the folder "real" and the two links; a temporary file beside a link would make
    // four.
    EXPECT_EQ(Entries(), 3u);
    EXPECT_EQ(static_cast<size_t>(std::distance(fs::directory_iterator(folder_ / "real"), {})), 1u);

    fs::create_symlink("loop.txt", folder_ / "loop.txt");
    std::string why;
    EXPECT_FALSE(SaveSoupFile(Path("loop.txt"), Qub::PString(), Sample(), {}, &why));
    EXPECT_EQ(why, "its symbolic links lead round in a loop");
    EXPECT_TRUE(fs::is_symlink(folder_ / "loop.txt"));
}

TEST_F(SoupFileTest, SaveReplacesTheFileWhateverTheCaseOfItsName) {
    Write(Path("Config.txt"), "old 1\n");
    ASSERT_TRUE(SaveSoupFile(Path("config.txt"), Qub::PString(), Sample()));
    // One entry means that "Config.txt" was replaced and not joined by a second file differing in
    // case.
    EXPECT_EQ(Entries(), 1u);
    SoupHandle back;
    ASSERT_TRUE(LoadSoupFile(Path("CONFIG.TXT"), Qub::PString(), back));
    EXPECT_FALSE(back.HasTag("old"));
    EXPECT_STREQ(back.GetString("kind").c_str(), "mesh");
}

TEST_F(SoupFileTest, FilesInsideASubst) {
    fs::create_directories(folder_ / "asset");
    ASSERT_TRUE(Qub::File::Subst("soup-file-test", folder_.string(), false));
    EXPECT_TRUE(SaveSoupFile("asset/config.txt", "soup-file-test", Sample()));
    EXPECT_TRUE(fs::exists(folder_ / "asset" / "config.txt"));
    SoupHandle back;
    // A backslash must work as a separator here, reaching the file saved with a forward slash.
    EXPECT_TRUE(LoadSoupFile("asset\\config.txt", "soup-file-test", back));
    EXPECT_STREQ(back.GetString("kind").c_str(), "mesh");
    EXPECT_FALSE(SaveSoupFile("config.txt", "no-such-subst", Sample()));
    Qub::File::Subst("soup-file-test", "", false);
}

}  // namespace
