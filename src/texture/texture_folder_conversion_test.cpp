/*
 * Runs whole conversions and removals against real files in a temporary root and checks the result
 * code, the exact log lines and what lies on disk afterwards. The fixture holds the database of
 * one subst open for the whole test, while the tests write descriptions and images below it and
 * compare the messages as text. Two of them swap the registered resource factory to cause trouble
 * in mid-run: an exception in the opening call, and a file that appears under the description's
 * own name. Several also look for leftover names, since a conversion renames its description for a
 * while.
 */
#include "texture/texture_folder_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "texture/texture_test_support.h"

namespace {

using texture_test::FlatTga;
namespace fs = std::filesystem;

std::vector<std::string> Lines(const ResultsLog& log) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < log.LineCount(); ++i) {
        const ResultsLog::Line* line = log.LineAt(i);
        // The number in front is the message type: 3 for the errors and 1 for the informational
        // lines expected below.
        lines.push_back(std::to_string(line->type) + " " + line->text.Std());
    }
    return lines;
}

// Names in a folder that are left over from a conversion.
std::vector<std::string> Leftovers(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name[0] == '.' || name.find("convert-tex") != std::string::npos) names.push_back(name);
    }
    return names;
}

// Faults on the descriptions of folders named "a".
Qub::Resource* ThrowingFactory(const Qub::PString& name, Qub::ResourceDatabase* database) {
    // The first call asks for "tex/a/body.convert-tex", which contains "a/". The exception is
    // raised on the main thread inside that call, where nothing catches it, so the chain counts as
    // crashed.
    if (name.View().find("a/") != std::string_view::npos) throw KestroEx(__FILE__, __LINE__, "factory fault");
    return CompressAsciiResource::Create(name, database);
}

class TextureFolderTest : public texture_test::TextureRootTest {
protected:
    // Start-up holds the database of the subst "local", which maps it.
    void SetUp() override {
        TextureRootTest::SetUp();
        fs::create_directories(root_ + "/local");
        local_ = OpenArchiveDatabase(Qub::PString("local"), root_);
        ASSERT_NE(local_, nullptr);
    }
    void TearDown() override {
        ReleaseArchiveDatabase(local_);
        TextureRootTest::TearDown();
    }
    std::string Local(const std::string& relative) const { return root_ + "/local/" + relative; }
    // The image name is taken relative to the description's own folder, so "body.tga" for
    // "tex/body.texture.txt" means "tex/body.tga".
    void Description(const std::string& relative, const std::string& image) const {
        Write("local/" + relative, "Primary = " + image + "\n");
    }
    KestroResourceDatabase* local_ = nullptr;
    ResultsLog log_;
};

// Covers the path for an absolute folder, where the subst "local" is cut from the path below the
// root. Neither of the last two files is a description, so neither may get a compiled texture.
TEST_F(TextureFolderTest, EveryDescriptionOfTheTreeIsCompiledBesideIt) {
    Description("tex/body.texture.txt", "body.tga");
    Write("local/tex/body.tga", FlatTga(8, 8, 0xFF336699, false));
    Description("tex/sub/wheel.TEXTURE.TXT", "wheel.tga");
    Write("local/tex/sub/wheel.tga", FlatTga(4, 4, 0x80336699));
    Description("tex/texture.txt", "body.tga");   // no description: the name needs a stem
    Description("tex/base.txt", "body.tga");

    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("tex"), &log_), kTextureFoldersConverted);
    EXPECT_TRUE(Lines(log_).empty()) << Lines(log_)[0];
    texture_test::CompiledTexture body = texture_test::ReadCompiledTexture(Local("tex/body.texture"));
    ASSERT_TRUE(body.valid);
    EXPECT_EQ(body.format, 10u);  // opaque: DXT1
    EXPECT_EQ(body.levels, 4u);
    // Dropping the last extension keeps the letters of the rest, so the compiled name ends in
    // ".TEXTURE".
    texture_test::CompiledTexture wheel = texture_test::ReadCompiledTexture(Local("tex/sub/wheel.TEXTURE"));
    ASSERT_TRUE(wheel.valid);
    EXPECT_EQ(wheel.format, 12u);  // blended alpha: DXT5
    EXPECT_TRUE(Exists("local/tex/body.texture.txt"));
    EXPECT_TRUE(Exists("local/tex/sub/wheel.TEXTURE.TXT"));
    EXPECT_FALSE(Exists("local/tex/texture"));
    EXPECT_FALSE(Exists("local/tex/base"));
    EXPECT_TRUE(Leftovers(Local("tex")).empty());
}

// With a subst given, Prepare resolves the output path through it instead of cutting the subst
// from the path. The old file's text must give way to a readable texture.
TEST_F(TextureFolderTest, ARelativeFolderOfASubstIsConvertedInsideTheSubst) {
    Description("asset/body.texture.txt", "body.tga");
    Write("local/asset/body.tga", FlatTga(4, 4, 0xFF000000, false));
    Write("local/asset/body.texture", "old");
    EXPECT_EQ(CompressTextureFolders(Qub::PString("local"), "asset", &log_), kTextureFoldersConverted);
    EXPECT_TRUE(Lines(log_).empty());
    EXPECT_TRUE(texture_test::ReadCompiledTexture(Local("asset/body.texture")).valid);
}

TEST_F(TextureFolderTest, AFolderWithoutDescriptionsConvertsQuietly) {
    Write("local/empty/readme.txt", "x");
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("empty"), &log_), kTextureFoldersConverted);
    EXPECT_TRUE(Lines(log_).empty());
}

TEST_F(TextureFolderTest, AFailureBelowFailsTheTreeWhileTheRestConverts) {
    Description("tex/body.texture.txt", "body.tga");
    Write("local/tex/body.tga", FlatTga(4, 4, 0xFF000000, false));
    Description("tex/sub/broken.texture.txt", "missing.tga");
    // This description cannot be loaded, so Lock fails. The one above loads but names no existing
    // image, so its failure comes later, at GetMipLock, and with another message.
    Write("local/tex/sub/bad.texture.txt", "Tile = sideways\n");
    Write("local/tex/body.texture", "old");
    Write("local/tex/sub/broken.texture", "old");

    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("tex"), &log_), kTextureFoldersFailed);
    // The messages carry the conversion name without ".txt", which is the resource name by then.
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{
                               "3 Unable to load source texture 'tex/sub/bad.convert-tex' in subst 'local'",
                               "3 Lock failed for source texture 'tex/sub/broken.convert-tex' in subst 'local'",
                           }));
    EXPECT_TRUE(texture_test::ReadCompiledTexture(Local("tex/body.texture")).valid);
    // A failed conversion keeps the old compiled texture.
    EXPECT_EQ(texture_test::ReadFile(Local("tex/sub/broken.texture")), "old");
    EXPECT_TRUE(Exists("local/tex/sub/broken.texture.txt"));
    EXPECT_TRUE(Exists("local/tex/sub/bad.texture.txt"));
    EXPECT_TRUE(Leftovers(Local("tex")).empty());
}

TEST_F(TextureFolderTest, AnUnwritableOutputIsReportedAndTheDescriptionKeepsItsName) {
    Description("tex/body.texture.txt", "body.tga");
    Write("local/tex/body.tga", FlatTga(4, 4, 0xFF000000, false));
    // Compression succeeds and replacing the folder by a file fails, which tells a write error
    // from a compressor error.
    fs::create_directories(Local("tex/body.texture"));  // a folder where the compiled texture goes

    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("tex"), &log_), kTextureFoldersFailed);
    // The compressor did its part: no text of its own follows.
    EXPECT_EQ(Lines(log_),
              (std::vector<std::string>{"3 Unable to write output file '" + Local("tex/body.texture") + "'"}));
    EXPECT_TRUE(Exists("local/tex/body.texture.txt"));
    EXPECT_TRUE(Leftovers(Local("tex")).empty());
}

// Three ways to fail before any job starts: a folder that does not exist, a description beside the
// root, and one directly in it, where no folder names the subst. Both descriptions are refused
// before the rename, so they keep their names.
TEST_F(TextureFolderTest, FoldersThatCannotBeSearchedOrLieOutsideTheRoot) {
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("nowhere"), &log_), kTextureFoldersFailed);
    fs::create_directories(top_ + "/outside");
    std::ofstream(top_ + "/outside/body.texture.txt") << "Primary = a.tga\n";
    std::ofstream(top_ + "/outside/body.texture") << "old";
    Write("top.texture.txt", "Primary = a.tga\n");  // in the root itself: no subst to take
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), top_ + "/outside", &log_), kTextureFoldersFailed);
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), root_, &log_), kTextureFoldersFailed);
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{
                               "3 Unable to search path: \"" + Local("nowhere") + "\"",
                               "3 Unable to determine relative path for '" + top_ + "/outside/body.texture.txt'",
                               "3 Unable to determine relative path for '" + root_ + "/top.texture.txt'",
                           }));
    EXPECT_TRUE(fs::exists(top_ + "/outside/body.texture.txt"));
    EXPECT_TRUE(fs::exists(top_ + "/outside/body.texture"));  // nothing outside the installation is touched
}

TEST_F(TextureFolderTest, ACrashedCallStopsTheWholeWalk) {
    Qub::PluginSystem::Clear();
    RegisterType(ThrowingFactory);
    Description("tex/a/body.texture.txt", "body.tga");
    Description("tex/a/skin.texture.txt", "body.tga");
    Write("local/tex/body.tga", FlatTga(4, 4, 0xFF000000, false));
    Description("tex/0.texture.txt", "body.tga");  // started before the subfolder is walked
    Description("tex/b.texture.txt", "body.tga");  // listed after it

    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("tex/a"), &log_), kTextureFoldersCrashed);
    // Both descriptions meet the fault, yet one message appears: the walk returns at the first,
    // and the other is merely waited for. The text is the bare key.
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{"3 $pym_texture_compress_err"}));
    // Every record has finished: the descriptions have their names back.
    EXPECT_TRUE(Exists("local/tex/a/body.texture.txt"));
    EXPECT_TRUE(Exists("local/tex/a/skin.texture.txt"));

    // A crash in a subfolder is the parent's crash too: the walk stops there.
    ResultsLog parent;
    // The record for "0" sits in the parent's queue, so the early return waits for it and its
    // texture is complete. "b" comes after the crash and never gets a record.
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("tex"), &parent), kTextureFoldersCrashed);
    EXPECT_EQ(Lines(parent), (std::vector<std::string>{"3 $pym_texture_compress_err"}));
    EXPECT_TRUE(texture_test::ReadCompiledTexture(Local("tex/0.texture")).valid);  // finished before the return
    EXPECT_FALSE(Exists("local/tex/b.texture"));
    EXPECT_TRUE(Exists("local/tex/b.texture.txt"));
    EXPECT_TRUE(Leftovers(Local("tex")).empty());
}

// The rename does not overwrite an existing file, so Prepare fails and no call is queued. The old
// compiled texture and both text files stay as they were, and the leftover is not converted
// either, because its name is not that of a description.
TEST_F(TextureFolderTest, ADescriptionThatCannotTakeItsConversionNameIsLeftAlone) {
    Write("local/tex/body.tga", FlatTga(4, 4, 0xFF000000, false));
    Description("tex/body.texture.txt", "body.tga");
    Description("tex/body.convert-tex.txt", "body.tga");  // left over from an earlier run
    Write("local/tex/body.texture", "old");

    EXPECT_EQ(CompressTextureFolders(Qub::PString("local"), "tex", &log_), kTextureFoldersFailed);
    EXPECT_EQ(Lines(log_), (std::vector<std::string>{"3 Unable to rename file 'tex/body.texture.txt' in subst 'local'",
                                                      "1 root: '" + root_ + "'",
                                                      "1 dest: 'tex/body.convert-tex.txt'"}));
    EXPECT_EQ(texture_test::ReadFile(Local("tex/body.texture")), "old");
    EXPECT_TRUE(Exists("local/tex/body.texture.txt"));
    EXPECT_TRUE(Exists("local/tex/body.convert-tex.txt"));
}

// A file that takes the description's own name while it is converted.
std::string gIntruder;
// Runs after Prepare has renamed the description and before WriteOutput renames it back, which is
// when its own name is free. The path comes through a global since a factory is a plain function
// without a place for it.
Qub::Resource* IntrudingFactory(const Qub::PString& name, Qub::ResourceDatabase* database) {
    std::ofstream(gIntruder) << "Primary = other.tga\n";
    return CompressAsciiResource::Create(name, database);
}

TEST_F(TextureFolderTest, AFailedRenameBackIsReported) {
    Qub::PluginSystem::Clear();
    RegisterType(IntrudingFactory);
    gIntruder = Local("tex/body.texture.txt");
    Write("local/tex/body.tga", FlatTga(4, 4, 0xFF000000, false));
    Description("tex/body.texture.txt", "body.tga");

    // The compiled texture is complete, yet the result is a failure, because the description is
    // left under its conversion name.
    EXPECT_EQ(CompressTextureFolders(Qub::PString("local"), "tex", &log_), kTextureFoldersFailed);
    EXPECT_EQ(Lines(log_),
              (std::vector<std::string>{"3 Unable to rename file 'tex/body.convert-tex.txt' in subst 'local'"}));
    EXPECT_EQ(texture_test::ReadFile(Local("tex/body.convert-tex.txt")), "Primary = body.tga\n");
    EXPECT_TRUE(texture_test::ReadCompiledTexture(Local("tex/body.texture")).valid);
}

TEST_F(TextureFolderTest, ManyDescriptionsAreAllConverted) {
    Write("local/many/body.tga", FlatTga(8, 8, 0xFF204080, false));
    // All forty name the same image, so several records may hold it locked at once.
    for (int i = 0; i < 40; ++i) Description("many/t" + std::to_string(i) + ".texture.txt", "body.tga");
    EXPECT_EQ(CompressTextureFolders(Qub::PString(), Local("many"), &log_), kTextureFoldersConverted);
    EXPECT_TRUE(Lines(log_).empty());
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(texture_test::ReadCompiledTexture(Local("many/t" + std::to_string(i) + ".texture")).valid) << i;
    EXPECT_TRUE(Leftovers(Local("many")).empty());
}

// "bare" has no compiled texture, which is no failure, and "other.texture" has no description, so
// it is kept. The second removal runs on an absolute folder with nothing left and still succeeds,
// while a missing folder fails.
TEST_F(TextureFolderTest, RemoveCompiledTexturesDeletesOnlyCompiledTextures) {
    Description("tex/body.texture.txt", "body.tga");
    Description("tex/sub/wheel.texture.txt", "body.tga");
    Description("tex/bare.texture.txt", "body.tga");
    Write("local/tex/body.texture", "x");
    Write("local/tex/sub/wheel.texture", "x");
    Write("local/tex/other.texture", "x");
    EXPECT_TRUE(RemoveCompiledTextures(Qub::PString("local"), "tex"));
    EXPECT_FALSE(Exists("local/tex/body.texture"));
    EXPECT_FALSE(Exists("local/tex/sub/wheel.texture"));
    EXPECT_TRUE(Exists("local/tex/other.texture"));
    EXPECT_TRUE(Exists("local/tex/body.texture.txt"));
    EXPECT_TRUE(RemoveCompiledTextures(Qub::PString(), Local("tex")));  // nothing left to delete
    EXPECT_FALSE(RemoveCompiledTextures(Qub::PString("local"), "nowhere"));
}

TEST(TextureDescriptionNameTest, OnlyNamesEndingInDotTextureTxt) {
    // Each false case breaks one condition: no stem, another extension, no dot before "texture",
    // or no ".txt".
    struct Case {
        const char* name;
        bool description;
    } cases[] = {{"body.texture.txt", true}, {"body.TEXTURE.TXT", true}, {"texture.txt", false},
                 {"base.txt", false},         {"bodytexture.txt", false}, {"body.texture", false}};
    for (const Case& c : cases) EXPECT_EQ(IsTextureDescriptionName(c.name), c.description) << c.name;
}

}  // namespace
