/*
 * Runs the file helpers on real folders and the text helpers on tables of cases. Each fixture test
 * gets its own temporary folder, with the installation root as one child and space beside it for
 * files that must survive. Files are set up and read back through the standard library, so the
 * helpers under test do not vouch for themselves. The root folder and the subst mappings are
 * shared by the whole process, so the tests that set them must run one after another and restore
 * them.
 */
#include "base/file_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/qlog.h"

namespace fs = std::filesystem;

namespace {

class FileUtilsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the six X in place, so it needs a string it may
        // change.
        std::string pattern = (fs::temp_directory_path() / "kestro_files_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top_ = pattern;
        root_ = top_ + "/Root";
        fs::create_directories(root_);
        // Set with a separator at the end, which RootFolderLosesItsTrailingSeparator expects to be
        // gone.
        SetRootFolder(root_ + "/");
    }
    void TearDown() override {
        // The root is global, so it is cleared for whatever runs next in the process.
        SetRootFolder("");
        fs::remove_all(top_);
    }

    void Write(const std::string& path, const std::string& content) const {
        fs::create_directories(fs::path(path).parent_path());
        // The temporary stream is closed at the end of the statement, so the content is in the
        // file before the next step reads it.
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        // A marker instead of "", so that a missing file cannot pass for an empty one.
        if (!in) return "<missing>";
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::vector<std::string> Names(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        // The iterator's order is not specified; sorted names can be compared with a fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string top_;   // holds the root and things beside it
    std::string root_;  // the installation root
    const Qub::PString local_{"local"};
    const Qub::PString none_{};
};

TEST_F(FileUtilsTest, RootFolderLosesItsTrailingSeparator) {
    EXPECT_EQ(GetRootFolder(), root_);
    std::string real;
    EXPECT_TRUE(ResolveSubstPath(Qub::PString("builtin\\1"), "\\asset\\config.txt", real));
    EXPECT_EQ(real, root_ + "/builtin/1/asset/config.txt");
    // Each pair breaks one part of the rule: a relative path with no subst, a subst that climbs,
    // is absolute or is the root itself, or a path that leaves its subst.
    struct Case {
        const char* subst;
        const char* path;
    } refused[] = {{"", "relative/path"}, {"..", "x"}, {"/abs", "x"}, {"local/../..", "x"}, {"local", "../editing/x"},
                   {"local", "a/../../x"}, {".", "x"}};
    for (const Case& c : refused) EXPECT_FALSE(ResolveSubstPath(Qub::PString(c.subst), c.path, real)) << c.subst << " " << c.path;
    SetRootFolder("");
    // The same kind of pair that was resolved above is refused once there is no root.
    EXPECT_FALSE(ResolveSubstPath(local_, "x", real));
}

TEST_F(FileUtilsTest, DeletePathStaysStrictlyBelowItsRoot) {
    Write(top_ + "/Outside/keep.txt", "keep");
    Write(top_ + "/RootSibling/keep.txt", "keep");
    Write(root_ + "/local/a/b.txt", "b");
    Write(root_ + "/local/file.txt", "f");
    Write(root_ + "/cache/libraries/x.gsl", "x");
    // The cases run in order on one tree. "A\B.TXT" removes the only file in "a", so the next case
    // deletes an empty folder; the refused cases come first, while everything they could hit still
    // exists.
    struct Case {
        const char* subst;
        std::string path;
        bool deleted;
    } cases[] = {
        {"", root_, false},
        {"", root_ + "/", false},
        {"", top_, false},
        {"", "/", false},
        {"", root_ + "/../Outside", false},
        {"", root_ + "/cache/../../Outside/keep.txt", false},
        {"", top_ + "/RootSibling", false},  // longer than the root, yet not below it
        {"", "cache/libraries", false},      // relative without a subst
        {"", "", false},
        {"local", "", false},
        {"local", "/", false},
        {"local", ".", false},
        {"local", "../cache", false},
        {"local", "A\\B.TXT", true},
        {"local", "a", true},
        {"local", "file.txt", true},
        {"local", "missing", false},
        {"", root_ + "/CACHE/libraries", true},
    };
    for (const Case& c : cases) EXPECT_EQ(DeletePath(Qub::PString(c.subst), c.path), c.deleted) << c.subst << " " << c.path;
    EXPECT_EQ(Read(top_ + "/Outside/keep.txt"), "keep");
    EXPECT_EQ(Read(top_ + "/RootSibling/keep.txt"), "keep");
    // Only the named entries are gone: the folders that held them stay, now empty.
    EXPECT_EQ(Names(root_), (std::vector<std::string>{"cache", "local"}));
    EXPECT_TRUE(Names(root_ + "/local").empty());
    EXPECT_TRUE(Names(root_ + "/cache").empty());
}

TEST_F(FileUtilsTest, DeletePathRemovesALinkNotItsTarget) {
    Write(top_ + "/Outside/keep.txt", "keep");
    fs::create_directories(root_ + "/local");
    // The link leads outside the root. Resolving it to its target would make the delete either
    // refuse or empty the other folder.
    fs::create_directory_symlink(top_ + "/Outside", root_ + "/local/link");
    EXPECT_TRUE(DeletePath(local_, "link"));
    EXPECT_FALSE(fs::exists(root_ + "/local/link"));
    EXPECT_EQ(Read(top_ + "/Outside/keep.txt"), "keep");
}

TEST_F(FileUtilsTest, CopyFileBlocksCopiesAndReplaces) {
    std::string content(100000, 'x');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats, zero and line
    // ends among them. A copy that changed or dropped any of them would show.
    for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
    Write(root_ + "/local/Source.bin", content);
    Write(root_ + "/editing/target.bin", "old");
    // Both names differ in case from those on disk. The old file must be replaced, not joined by a
    // second one.
    EXPECT_TRUE(CopyFileBlocks(local_, "source.bin", Qub::PString("editing"), "TARGET.BIN"));
    EXPECT_EQ(Read(root_ + "/editing/target.bin"), content);
    // Source and target are one file; it must not be emptied before it has been read.
    EXPECT_TRUE(CopyFileBlocks(none_, root_ + "/local/Source.bin", none_, root_ + "/local/Source.bin"));
    EXPECT_EQ(Read(root_ + "/local/Source.bin"), content);
    // With no bytes the copy loop does not run, yet the target must still be made.
    Write(root_ + "/local/empty", "");
    EXPECT_TRUE(CopyFileBlocks(local_, "empty", local_, "empty copy"));
    EXPECT_EQ(Read(root_ + "/local/empty copy"), "");
    // Shows that the target kept its spelling and that no part file was left beside it.
    EXPECT_EQ(Names(root_ + "/editing"), (std::vector<std::string>{"target.bin"}));
}

TEST_F(FileUtilsTest, FailedCopyLeavesNoPartialTarget) {
    Write(root_ + "/local/target.txt", "before");
    EXPECT_FALSE(CopyFileBlocks(local_, "missing", local_, "new.txt"));
    // The part file goes into the target's folder, so a missing folder stops the copy before any
    // data is read.
    EXPECT_FALSE(CopyFileBlocks(local_, "target.txt", local_, "no/such/folder/x"));
    EXPECT_FALSE(CopyFileBlocks(local_, "target.txt", none_, "relative"));
    // A source whose stated size is larger than what can be read: a short read.
    const std::string shortSource = "/sys/kernel/mm/transparent_hugepage/enabled";
    // Files of this kind may state a larger size than they deliver. The check skips the case on
    // systems where the file is missing or states its real length.
    if (fs::exists(shortSource) && fs::file_size(shortSource) > Read(shortSource).size()) {
        EXPECT_FALSE(CopyFileBlocks(none_, shortSource, local_, "target.txt"));
        EXPECT_FALSE(CopyFileBlocks(none_, shortSource, local_, "fresh.txt"));
    }
    EXPECT_EQ(Read(root_ + "/local/target.txt"), "before");
    // The listing includes names that begin with ".", so a forgotten part file would be found
    // here.
    EXPECT_EQ(Names(root_ + "/local"), (std::vector<std::string>{"target.txt"}));
}

TEST_F(FileUtilsTest, TemporaryPathFromAPreferredName) {
    std::string out;
    // ":" becomes "_" and the last blank is cut; the prefix is not used when the preferred name is
    // free.
    ASSERT_TRUE(CreateTemporaryFilePath(none_, root_ + "/editing", "edit ", "", "Big Loco: red ", out));
    EXPECT_EQ(out, root_ + "/editing/Big Loco_ red");
    EXPECT_TRUE(fs::is_directory(root_ + "/editing"));
    // An empty folder (even with empty folders inside) of that name is removed and reused.
    fs::create_directories(out + "/empty/inner");
    ASSERT_TRUE(CreateTemporaryFilePath(none_, root_ + "/editing", "edit ", "", "Big Loco: red ", out));
    EXPECT_EQ(out, root_ + "/editing/Big Loco_ red");
    // The old folder is gone and no new one was made, as the call only returns a name.
    EXPECT_FALSE(fs::exists(out));
    // An empty base folder means the subst's own folder, and the result stays relative to the
    // subst.
    ASSERT_TRUE(CreateTemporaryFilePath(local_, "", "content ", "txt", "Name", out));
    EXPECT_EQ(out, "Name.txt");
}

// What the name stands for is kept: a file, a folder with content, the base folder itself.
TEST_F(FileUtilsTest, TemporaryPathNeverDeletesWhatHoldsData) {
    std::string base = root_ + "/editing";
    Write(base + "/Plain", "data");
    Write(base + "/Full/inner/file.txt", "data");
    // Empty, so it could be removed if it were asked for; no case names it, and it must stay.
    fs::create_directories(base + "/only folder");
    struct Case {
        const char* preferred;
    } cases[] = {{"Plain"}, {"Full"}, {"   "}, {"\t"}};
    std::set<std::string> seen;
    for (const Case& c : cases) {
        std::string out;
        ASSERT_TRUE(CreateTemporaryFilePath(none_, base, "edit ", "", c.preferred, out));
        EXPECT_NE(out, base + "/" + c.preferred);
        EXPECT_NE(out, base);
        EXPECT_FALSE(fs::exists(out));
        // Nothing is created between the calls, so the names must differ by themselves.
        EXPECT_TRUE(seen.insert(out).second);
    }
    EXPECT_EQ(Read(base + "/Plain"), "data");
    EXPECT_EQ(Read(base + "/Full/inner/file.txt"), "data");
    EXPECT_TRUE(fs::is_directory(base + "/only folder"));
}

TEST_F(FileUtilsTest, TemporaryPathRandomNames) {
    std::set<std::string> names;
    for (int i = 0; i < 20; ++i) {
        std::string out;
        ASSERT_TRUE(CreateTemporaryFilePath(local_, "hash-01", "temp", "tmp", "", out));
        std::string name = fs::path(out).filename();
        ASSERT_EQ(name.compare(0, 4, "temp"), 0) << name;
        // Positions 4 to 11 are the eight random characters; the counter follows, and its length
        // may vary.
        for (size_t k = 4; k < 12; ++k) EXPECT_TRUE(std::isdigit(name[k]) || (name[k] >= 'a' && name[k] <= 'z')) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp");
        EXPECT_EQ(out.compare(0, 8, "hash-01/"), 0) << out;
        names.insert(name);
    }
    // No file was made under any of these names, so PathExists could not have kept them apart.
    EXPECT_EQ(names.size(), 20u);
    EXPECT_TRUE(fs::is_directory(root_ + "/local/hash-01"));
    // A relative base with no subst is refused: every name counts as taken.
    std::vector<std::string> lines;
    Qub::Log::SetSink([&](const std::string& line) { lines.push_back(line); });
    std::string out;
    EXPECT_FALSE(CreateTemporaryFilePath(none_, "relative", "p", "", "", out));
    // The sink refers to the local lines, so it must be taken out before they go.
    Qub::Log::SetSink(nullptr);
    // One line for the whole call, not one for each of the 100 tries.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "CreateTemporaryFilePath> unable to form valid temp path in 100 tries, at path 'relative' with prefix 'p'");
}

TEST_F(FileUtilsTest, TemporaryFoldersAreMadeAndMovedIntoInOneStep) {
    std::set<std::string> names;
    for (int i = 0; i < 5; ++i) {
        std::string out;
        ASSERT_TRUE(CreateTemporaryFolder(local_, "hash-02", "temp", out));  // the base folder made when missing
        // 12 is the length of "hash-02/temp"; the random part follows it.
        EXPECT_EQ(out.compare(0, 12, "hash-02/temp"), 0) << out;
        EXPECT_TRUE(fs::is_directory(root_ + "/local/" + out)) << out;
        names.insert(out);
    }
    EXPECT_EQ(names.size(), 5u);

    Write(root_ + "/local/hash-02/Content a/config.txt", "c");
    // Does not exist yet, so the first rename fails and the base folder is made on the way.
    const std::string discard = root_ + "/cache/discard";
    std::string aside;
    // The source is given in another case than on disk, and the whole folder moves with its
    // content.
    ASSERT_TRUE(MoveToTemporaryName(local_, "hash-02/content a", discard, "folder ", aside));
    // 8 is the length of "/folder ".
    EXPECT_EQ(aside.compare(0, discard.size() + 8, discard + "/folder "), 0) << aside;
    EXPECT_EQ(Read(aside + "/config.txt"), "c");
    EXPECT_FALSE(fs::exists(root_ + "/local/hash-02/Content a"));
    std::string none;
    EXPECT_FALSE(MoveToTemporaryName(local_, "hash-02/content a", discard, "folder ", none)) << "moved already";
    // The source is refused before any name is formed.
    EXPECT_FALSE(MoveToTemporaryName(local_, "../outside", discard, "folder ", none));

    EXPECT_TRUE(RemoveTemporaryPath(none_, aside));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(RemoveTemporaryPath(none_, aside)) << "nothing left there";
    // This would lead from "local" to the root itself, so it must be refused and the root left
    // alone.
    EXPECT_FALSE(RemoveTemporaryPath(local_, "../Root"));
    EXPECT_TRUE(fs::is_directory(root_));
}

TEST_F(FileUtilsTest, PathExists) {
    Write(root_ + "/Local/Asset/Config.TXT", "c");
    EXPECT_TRUE(PathExists(none_, "relative/anything"));
    EXPECT_TRUE(PathExists(none_, root_ + "/local/asset/config.txt"));
    EXPECT_FALSE(PathExists(none_, root_ + "/local/asset/missing.txt"));
    EXPECT_TRUE(PathExists(local_, "asset/config.txt"));  // unmapped subst: by the resolution rule
    // The path would end in the very same file, but climbing out of the subst is refused all the
    // same.
    EXPECT_FALSE(PathExists(local_, "../Local/asset/config.txt"));
    Write(top_ + "/Elsewhere/Asset/Other.txt", "o");
    // From here "local" is looked up in the other folder alone: its file is found, and the one
    // below the root no longer is.
    ASSERT_TRUE(Qub::File::Subst("local", top_ + "/Elsewhere/", true));
    EXPECT_TRUE(PathExists(local_, "asset/other.txt"));
    EXPECT_FALSE(PathExists(local_, "asset/config.txt"));
    // The mapping is not part of the fixture and would outlast this test, so it is undone here.
    Qub::File::Subst("local", "", true);
}

TEST_F(FileUtilsTest, MakeFolderAndRenames) {
    EXPECT_TRUE(MakeFolder(local_, "hash-01/content a/inner"));
    EXPECT_TRUE(fs::is_directory(root_ + "/local/hash-01/content a/inner"));
    EXPECT_FALSE(MakeFolder(none_, "relative"));
    // With an empty path the subst's own folder is made, which the writes below then use.
    EXPECT_TRUE(MakeFolder(Qub::PString("editing"), ""));
    Write(root_ + "/editing/one.txt", "1");
    Write(root_ + "/editing/two.txt", "2");
    // "TWO.txt" differs from the existing file only in case, and that must be enough to refuse the
    // rename.
    EXPECT_FALSE(RenameInSubst(Qub::PString("editing"), "one.txt", "TWO.txt"));
    EXPECT_TRUE(RenameAcrossSubsts(Qub::PString("editing"), "ONE.TXT", local_, "hash-01/one.txt"));
    EXPECT_EQ(Read(root_ + "/local/hash-01/one.txt"), "1");
    EXPECT_FALSE(RenameAcrossSubsts(Qub::PString("editing"), "two.txt", local_, "../two.txt"));
}

TEST_F(FileUtilsTest, SubstArchiveExists) {
    Write(root_ + "/builtin/2.qa", "archive");
    EXPECT_TRUE(SubstArchiveExists(Qub::PString("builtin\\2")));
    // Neither a folder nor an archive of this name was made, so only the archive of "2" may count.
    EXPECT_FALSE(SubstArchiveExists(Qub::PString("builtin\\1")));
}

TEST_F(FileUtilsTest, FolderTreeHash) {
    std::string tree = root_ + "/local/tree";
    EXPECT_EQ(FolderTreeHash(none_, tree), 1u);  // cannot be listed
    fs::create_directories(tree);
    EXPECT_EQ(FolderTreeHash(none_, tree), 1u);  // empty
    Write(tree + "/a.txt", "a");
    Write(tree + "/Sub/b.txt", "b");
    uint32_t first = FolderTreeHash(none_, tree);
    EXPECT_NE(first, 1u);
    // The stamp does not depend on how the folder was reached or on the case it was spelled in.
    EXPECT_EQ(FolderTreeHash(local_, "TREE"), first);
    // One byte longer, so the stamp changes even if the clock has not moved on. The file lies one
    // level down, so the change has to come up through the hash of "Sub".
    Write(tree + "/Sub/b.txt", "bb");
    uint32_t changed = FolderTreeHash(none_, tree);
    EXPECT_NE(changed, first);
    Write(tree + "/c.txt", "c");
    EXPECT_NE(FolderTreeHash(none_, tree), changed);
    // A link to a folder is an entry, not walked into: a link to its own parent ends.
    fs::create_directory_symlink(tree, tree + "/Sub/loop");
    EXPECT_NE(FolderTreeHash(none_, tree), 0u);
    // The same names with the same times and sizes give the same stamp anywhere.
    std::string copy = root_ + "/local/copy";
    // The link is taken out first, so that the copy holds nothing but the three files and their
    // folder.
    fs::remove(tree + "/Sub/loop");
    fs::copy(tree, copy, fs::copy_options::recursive);
    // Copying gives the files new times, which would change their stamps, so the old ones are set
    // again.
    for (const char* name : {"/a.txt", "/c.txt", "/Sub/b.txt"}) fs::last_write_time(copy + name, fs::last_write_time(tree + name));
    EXPECT_EQ(FolderTreeHash(none_, copy), FolderTreeHash(none_, tree));
}

TEST_F(FileUtilsTest, FolderTreeHasFiles) {
    std::string tree = root_ + "/tree";
    // Folders inside folders alone do not count as content, however deep they go.
    fs::create_directories(tree + "/a/b");
    fs::create_directories(tree + "/c");
    EXPECT_FALSE(FolderTreeHasFiles(none_, tree));
    Write(tree + "/a/b/deep.txt", "d");
    EXPECT_TRUE(FolderTreeHasFiles(none_, tree));
    EXPECT_FALSE(FolderTreeHasFiles(none_, tree + "/a/b/deep.txt"));  // a file cannot be searched
    EXPECT_FALSE(FolderTreeHasFiles(none_, root_ + "/missing"));
}

TEST(FileNameHelpers, Extensions) {
    struct Case {
        const char* extension;
        const char* name;
        bool has;
    } cases[] = {{"txt", "config.TXT", true}, {".txt", "a.b.txt", true}, {"txt", "configtxt", false},
                 {"txt", "txt", false},       {"gs", "x.gse", false},    {"texture.txt", "a.TEXTURE.txt", true}};
    for (const Case& c : cases) EXPECT_EQ(HasExtension(c.extension, c.name), c.has) << c.extension << " " << c.name;

    std::string_view cursor;
    EXPECT_TRUE(FindExtension(cursor, "config.chump"));
    EXPECT_EQ(cursor, "chump");
    cursor = std::string_view();
    // The only dot belongs to the folder, so the last component has no extension.
    EXPECT_FALSE(FindExtension(cursor, "my.folder/config"));
    EXPECT_TRUE(cursor.empty());
    // A cursor that is already set is only moved past its dot; the file name is not looked at.
    cursor = ".txt";
    EXPECT_TRUE(FindExtension(cursor, "ignored"));
    EXPECT_EQ(cursor, "txt");
}

TEST(FileNameHelpers, SafeNamesAndCase) {
    EXPECT_EQ(MakeSafeFileName("Big Loco: red "), "Big Loco_ red");
    // The last two bytes are one letter in UTF-8, and each becomes "_" by itself.
    EXPECT_EQ(MakeSafeFileName("a/b\\c.d\xC3\xA9"), "a_b_c_d__");
    EXPECT_EQ(MakeSafeFileName("   "), "");
    // Only the ASCII letters are changed; the two bytes of the capital letter outside ASCII stay.
    EXPECT_EQ(LowerCaseString("MiXeD \xC3\x89"), "mixed \xC3\x89");
    EXPECT_EQ(LowerCasePString(Qub::PString("ABC")), Qub::PString("abc"));
    EXPECT_TRUE(IsCachePath("/Cache/libraries/x"));
    EXPECT_TRUE(IsCachePath("\\CACHE\\x"));
    EXPECT_FALSE(IsCachePath("/cache"));
    // Six characters agree, and the seventh is "s" where the separator must be.
    EXPECT_FALSE(IsCachePath("/caches/x"));
}

TEST(FileNameHelpers, IsPowerOfTwo) {
    // 0 passes as well: nothing is smeared, and (0 + 1) / 2 is 0 in whole numbers.
    for (uint32_t v : {0u, 1u, 2u, 1024u, 1u << 30}) EXPECT_TRUE(IsPowerOfTwo(v)) << v;
    for (uint32_t v : {3u, 1000u, 1u << 31, 0xFFFFFFFFu}) EXPECT_FALSE(IsPowerOfTwo(v)) << v;
}

TEST(FileNameHelpers, MatchPattern) {
    // The pattern has 13 characters and the text 17, so it matches only when a prefix is enough,
    // as the next line shows.
    EXPECT_TRUE(MatchPattern("HTTP/?.? 2?? ", "http/1.1 200 OK\r\n", true));
    EXPECT_FALSE(MatchPattern("HTTP/?.? 2?? ", "http/1.1 200 OK\r\n", false));
    EXPECT_TRUE(MatchPattern("<KUID:", "<kuid:", false));
    // The text is one character shorter than the pattern, so it fails before any character is
    // compared.
    EXPECT_FALSE(MatchPattern("<KUID2:", "<KUID:", true));
    EXPECT_FALSE(MatchPattern("HTTP/?.? 2?? ", "http/1.1 404 x", true));
}

TEST(FileNameHelpers, BestSubstringMatch) {
    struct Case {
        const char* text;
        const char* pattern;
        int length;
        bool atStart;
    } cases[] = {{"Steam Loco", "steam", 5, true}, {"Big Steam", "STEAM", 5, false}, {"stem steal", "steam", 4, false},
                 {"abc", "xyz", 0, false},       {"", "a", 0, false},             {"ab", "abc", 2, false}};
    for (const Case& c : cases) {
        // Both start with values that no case expects together, so a result the function forgot to
        // set would show, also for the empty text.
        int length = -1;
        bool atStart = true;
        BestSubstringMatch(c.text, c.pattern, length, atStart);
        EXPECT_EQ(length, c.length) << c.text << " / " << c.pattern;
        EXPECT_EQ(atStart, c.atStart) << c.text << " / " << c.pattern;
    }
}

}  // namespace
