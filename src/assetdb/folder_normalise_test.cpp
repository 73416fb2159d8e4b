/*
 * Drives NormaliseAssetFolder over a test installation on disk, with a fake in place of the
 * texture conversion. The fixture registers the fake before each test and takes it away
 * afterwards; the fake records which of its two methods was called and what the folder held, and
 * its result can be set to force a failure. Tests write a source folder, normalise it, and compare
 * listings of the destination, often of its parent as well, where a leftover temporary folder
 * would show up. Those that loop over cases delete their folders after each round, so that no case
 * sees files of the one before.
 */
#include "assetdb/folder_normalise.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assetdb/test_installation.h"
#include "assetdb/texture_services.h"
#include "config/soup_file.h"

namespace {

namespace fs = std::filesystem;

// Notes what the normaliser asks of the texture conversion, and the files of
// the folder it hands over at that moment.
class FakeTextures : public PymTextureServices {
public:
    // The listing is taken during the call because the folder has changed its name by the time the
    // test can look.
    int CompressTextureFolders(const Qub::PString&, const std::string& folder, ResultsLog&) override {
        calls.push_back("compress");
        seen = Listing(folder);
        return compressResult;
    }
    bool RemoveCompiledTextures(const Qub::PString&, const std::string& folder) override {
        calls.push_back("remove");
        seen = Listing(folder);
        return true;
    }
    // Names are relative with forward slashes on every platform, folders are listed along with
    // files, and the set makes the order of the walk irrelevant. A folder that does not exist
    // throws instead of giving an empty set.
    static std::set<std::string> Listing(const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.insert(fs::relative(entry.path(), folder).generic_string());
        return names;
    }

    int compressResult = kTexturesAllDone;
    std::vector<std::string> calls;
    std::set<std::string> seen;
};

class NormaliseTest : public TestInstallation {
protected:
    void SetUp() override {
        TestInstallation::SetUp();
        // The services keep a pointer to a member of this fixture, so TearDown has to withdraw it
        // before the fixture is destroyed.
        PymSetTextureServices(&textures_);
    }
    void TearDown() override {
        PymSetTextureServices(nullptr);
        TestInstallation::TearDown();
    }

    // The files and folders below a folder of the installation, relative to it.
    std::set<std::string> Listing(const std::string& relative) const {
        return FakeTextures::Listing(Path(relative));
    }
    // Both substs are empty, which is why the paths are made absolute first.
    bool Normalise(const std::string& source, const std::string& destination, uint32_t flags) {
        return NormaliseAssetFolder(Qub::PString(), Path(source), Qub::PString(), Path(destination), log_, flags);
    }
    SoupHandle Config(const std::string& relative) const {
        SoupHandle soup;
        LoadSoupFile(Path(relative), Qub::PString(), soup);
        return soup;
    }

    FakeTextures textures_;
    ResultsLog log_;
};

TEST_F(NormaliseTest, CopyLowerCasesNamesLeavesIgnoredFilesAndWritesTheChosenConfiguration) {
    struct Case {
        uint32_t flags;
        const char* config;
    } cases[] = {{0, "config.txt"}, {kNormaliseCommitted, "config.chump"}};
    for (const Case& c : cases) {
        Write("src/Asset/Config.txt", "kuid <kuid:5:1>\nkestro-build 3.5\n");
        Write("src/Asset/Wall.tga", "wall");
        Write("src/Asset/Sub/Detail.TGA", "detail");
        Write("src/Asset/Thumbs.db", "cache");
        // Must be gone afterwards: the destination is replaced as a whole, not merged with the new
        // files.
        Write("local/hash-01/dst/old.txt", "old");
        ASSERT_TRUE(Normalise("src/Asset", "local/hash-01/dst", c.flags)) << c.flags;
        EXPECT_EQ(Listing("local/hash-01/dst"),
                  (std::set<std::string>{c.config, "sub", "sub/detail.tga", "wall.tga"}))
            << c.flags;
        EXPECT_EQ(Read("local/hash-01/dst/wall.tga"), "wall");
        EXPECT_EQ(Config("local/hash-01/dst/" + std::string(c.config)).GetKUID(Qub::PString("kuid"), KUID()),
                  KUID(5, 1, 0));
        // Lists the parent, which shows that the temporary folder made beside the destination is
        // gone too.
        EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"dst", "dst/" + std::string(c.config), "dst/sub",
                                                                    "dst/sub/detail.tga", "dst/wall.tga"}));
        fs::remove_all(Path("src"));
        fs::remove_all(Path("local/hash-01"));
    }
}

TEST_F(NormaliseTest, OlderConfigurationsGainTheirFolderNameAsFileName) {
    // A missing build number reads as 0 and so counts as older than 2.5, as does 2.4; 2.5 itself
    // does not, and gains no name. The last case is old as well, but a name already given is kept.
    struct Case {
        const char* more;
        const char* fileName;
    } cases[] = {
        {"", "Asset"},
        {"kestro-build 2.4\n", "Asset"},
        {"kestro-build 2.5\n", ""},
        {"asset-filename \"given\"\n", "given"},
    };
    for (const Case& c : cases) {
        Write("src/Asset/config.txt", std::string("kuid <kuid:5:1>\n") + c.more);
        // The trailing slash is deliberate: the folder's name has to be found in front of it.
        // "Asset" also keeps its capital, since it is taken from the source path and not from the
        // lower-cased copy.
        ASSERT_TRUE(Normalise("src/Asset/", "editing/dst", 0)) << c.more;
        EXPECT_EQ(Config("editing/dst/config.txt").GetString(Qub::PString("asset-filename")).View(), c.fileName)
            << c.more;
        fs::remove_all(Path("src"));
        fs::remove_all(Path("editing/dst"));
    }
}

TEST_F(NormaliseTest, StaleScrambledScriptsGoOnlyOnCommit) {
    for (uint32_t flags : {0u, uint32_t{kNormaliseCommitted}}) {
        Write("src/a/config.txt", "kuid <kuid:5:1>\nkestro-build 3.5\n");
        Write("src/a/script.gs", "source");
        Write("src/a/script.gse", "stale");
        Write("src/a/other.gse", "alone");
        ASSERT_TRUE(Normalise("src/a", "editing/dst", flags));
        EXPECT_TRUE(Exists("editing/dst/script.gs"));
        // With flags 0 the scrambled file is carried over although its source lies beside it. On
        // commit it goes, while other.gse, which has no source, stays in both rounds.
        EXPECT_EQ(Exists("editing/dst/script.gse"), flags == 0) << flags;
        EXPECT_TRUE(Exists("editing/dst/other.gse"));
        fs::remove_all(Path("src"));
        fs::remove_all(Path("editing/dst"));
    }
}

TEST_F(NormaliseTest, TexturesAreCompressedOnlyOnCommitAndOtherwiseCompiledOnesRemoved) {
    struct Case {
        // The third case shows that the two flags act separately: the configuration still takes
        // its committed form, but compiled textures are removed instead of compressed.
        uint32_t flags;
        const char* call;
        const char* config;
    } cases[] = {
        {0, "remove", "config.txt"},
        {kNormaliseCommitted, "compress", "config.chump"},
        {kNormaliseCommitted | kNormaliseNoTextureCompression, "remove", "config.chump"},
    };
    for (const Case& c : cases) {
        // The fake lives through all the cases, so calls of the previous one would otherwise be
        // counted again.
        textures_.calls.clear();
        Write("src/a/config.txt", "kuid <kuid:5:1>\nkestro-build 3.5\n");
        Write("src/a/body.texture.txt", "description");
        ASSERT_TRUE(Normalise("src/a", "editing/dst", c.flags));
        EXPECT_EQ(textures_.calls, std::vector<std::string>{c.call}) << c.flags;
        // The conversion sees the new content, configuration included, before it takes the destination's place.
        EXPECT_EQ(textures_.seen, (std::set<std::string>{c.config, "body.texture.txt"})) << c.flags;
        fs::remove_all(Path("src"));
        fs::remove_all(Path("editing/dst"));
    }
}

TEST_F(NormaliseTest, FailuresLeaveTheDestinationWholeAndNoTemporaryFolder) {
    // The cases stop at different steps. An unsuitable file or a missing folder fails the package
    // read, and a missing or empty configuration fails the check after it. The two texture results
    // fail late, when the temporary folder already holds a full copy. With flags 0 compressResult
    // has no effect, since nothing is compressed.
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;
        int compressResult;
        uint32_t flags;
    } cases[] = {
        {"a file of a type packages refuse", {{"config.txt", "kuid <kuid:5:1>\n"}, {"notes.doc", "x"}}, 2, 0},
        {"no configuration", {{"wall.tga", "x"}}, 2, 0},
        {"a configuration without tags", {{"config.txt", "\n"}}, 2, 0},
        {"a hard texture failure", {{"config.txt", "kuid <kuid:5:1>\n"}}, kTexturesHardFailure, kNormaliseCommitted},
        {"a texture that did not convert", {{"config.txt", "kuid <kuid:5:1>\n"}}, kTexturesNotAllDone,
         kNormaliseCommitted},
        {"no source folder", {}, 2, 0},
    };
    for (const Case& c : cases) {
        for (const auto& [name, text] : c.files) Write("src/a/" + name, text);
        // Stands for content that must survive; its text is compared afterwards and is not parsed
        // as a configuration.
        Write("local/hash-01/dst/config.chump", "committed");
        textures_.compressResult = c.compressResult;
        EXPECT_FALSE(Normalise("src/a", "local/hash-01/dst", c.flags)) << c.name;
        EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"dst", "dst/config.chump"})) << c.name;
        EXPECT_EQ(Read("local/hash-01/dst/config.chump"), "committed") << c.name;
        fs::remove_all(Path("src"));
        fs::remove_all(Path("local/hash-01"));
    }
}

TEST_F(NormaliseTest, RelativePathsAreRefused) {
    Write("src/a/config.txt", "kuid <kuid:5:1>\n");
    // With an empty subst a relative path cannot be resolved. Each side is tried alone, and the
    // refusal comes before a temporary folder is made.
    EXPECT_FALSE(NormaliseAssetFolder(Qub::PString(), "src/a", Qub::PString(), Path("editing/dst"), log_, 0));
    EXPECT_FALSE(NormaliseAssetFolder(Qub::PString(), Path("src/a"), Qub::PString(), "editing/dst", log_, 0));
    EXPECT_FALSE(Exists("editing/dst"));
}

TEST_F(NormaliseTest, AMissingDestinationIsMade) {
    Write("src/a/config.txt", "kuid <kuid:5:1>\n");
    // With nothing to exchange, the swap is a plain rename of the temporary folder.
    ASSERT_TRUE(Normalise("src/a", "local/hash-01/new", kNormaliseCommitted));
    EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"new", "new/config.chump"}));
}

TEST_F(NormaliseTest, SourceInsideASubst) {
    Write("local/hash-02/a/config.txt", "kuid <kuid:5:1>\nkestro-build 3.5\n");
    Write("local/hash-02/a/wall.tga", "wall");
    // The source path may be relative here because it is resolved through the subst, while the
    // destination still has to be absolute.
    ASSERT_TRUE(NormaliseAssetFolder(Qub::PString("local"), "hash-02/a", Qub::PString(), Path("editing/dst"), log_, 0));
    EXPECT_EQ(Listing("editing/dst"), (std::set<std::string>{"config.txt", "wall.tga"}));
    // The source is copied, not moved, so its file must still be there.
    EXPECT_EQ(Read("local/hash-02/a/wall.tga"), "wall");
}

}  // namespace
