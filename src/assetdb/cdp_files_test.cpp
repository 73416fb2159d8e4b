/*
 * Tests how a folder of files becomes the tag tree of a package item and how such a tree is
 * written back to disk, with and without LZSS. The fixture gives each test a temporary root with
 * an "in" folder that Write fills, while "out" is left for the extraction or the test to create.
 * Files compares whole folders by path and bytes, and Messages compares log lines together with
 * their type numbers. Packed gets real compressed bytes by passing a file through ReadPackageFile,
 * so tests can damage them or plant them in hand-built trees.
 */
#include "assetdb/cdp_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "assetdb/cdp_package.h"
#include "engine/thread.h"

namespace {

namespace fs = std::filesystem;

class CdpFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The process number and the test name keep parallel runs out of each other's folders;
        // what an earlier process with the same number left behind is deleted before use.
        root_ = fs::temp_directory_path() /
                ("kestro_cdp_files_" + std::to_string(Qub::Thread::GetProcessId()) + "_" + info->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "in");
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string In() const { return (root_ / "in").string(); }
    std::string Out() const { return (root_ / "out").string(); }
    void Write(const std::string& relative, const std::string& bytes) const {
        fs::path p = root_ / "in" / relative;
        fs::create_directories(p.parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the next call reads the folder.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string Read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Every file below folder by its relative path, with its bytes.
    static std::map<std::string, std::string> Files(const fs::path& folder) {
        std::map<std::string, std::string> files;
        // A folder that was not made counts as one without files; the iterator would throw on a
        // missing path.
        if (!fs::exists(folder)) return files;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = Read(e.path());
        return files;
    }
    static std::vector<std::string> Messages(const ResultsLog& log) {
        std::vector<std::string> lines;
        for (size_t i = 0; i < log.LineCount(); ++i) {
            const ResultsLog::Line* line = log.LineAt(i);
            lines.push_back(std::to_string(line->type) + " " + line->text.Std());
        }
        return lines;
    }
    static std::string RandomBytes(size_t size, uint32_t seed) {
        std::mt19937 rng(seed);
        std::string s(size, '\0');
        // The cast keeps the low eight bits of each draw. The standard fixes the generator's
        // sequence, so a seed gives the same bytes on each platform.
        for (char& c : s) c = static_cast<char>(rng());
        return s;
    }
    // A tree of one data tag.
    static SoupHandle DataTree(const char* name, const std::string& bytes) {
        SoupHandle tree;
        ZRCChunk::Ref container = tree.GetOrMakeContainer();
        RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(bytes.size(), bytes.data());
        container->AddChild(name, container->CreateChunk(kZRCRaw, raw.Get()).Get());
        return tree;
    }
    // The stored form of bytes under LZSS.
    std::string Packed(const std::string& bytes) {
        // Borrows the name one.txt in the input folder and deletes it afterwards, so a test that
        // calls this must not keep a file of its own under that name.
        Write("one.txt", bytes);
        RefMP<ZRCRawDataCore> data;
        ResultsLog log;
        EXPECT_TRUE(ReadPackageFile(data, In() + "/one.txt", Qub::PString(), "LZSS", log));
        fs::remove(root_ / "in" / "one.txt");
        return data ? std::string(reinterpret_cast<const char*>(data->Data()), data->Size()) : std::string();
    }

    fs::path root_;
};

TEST_F(CdpFilesTest, PackageWrittenByTheProgramExtractsEveryFileEqual) {
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "mesh-table  <kuid:" + std::to_string(i) + ":77>\r\n";
    Write("config.txt", text);
    // Random bytes offer the compressor hardly any repeats, in contrast to the text above and the
    // run of one byte below.
    Write("body.im", RandomBytes(70000, 1));
    Write("empty.txt", "");
    Write("tiny.txt", "abc");
    Write("Textures/Winter/snow.tga", std::string(50000, '\x7F'));
    Write("textures2/a.texture", "x");

    for (const char* compression : {"LZSS", ""}) {
        SCOPED_TRACE(*compression ? compression : "no compression");
        ResultsLog log;
        SoupHandle files;
        ASSERT_TRUE(ReadFolderIntoPackage(files, Qub::PString(), In(), compression, log, 0));
        EXPECT_TRUE(log.LineCount() == 0);
        SoupHandle item;
        item.SetKUID(KUID(400, 5, 0), "kuid");
        item.SetString("compression", compression);
        SetPackageItemFiles(item, files);
        SoupHandle package;
        ASSERT_TRUE(AddAssetToCdpArchive(package, item).IsEmpty());
        std::string cdp = (root_ / "pack.cdp").string();
        ASSERT_TRUE(WriteCdpArchive(package, cdp).IsEmpty());

        SoupHandle back;
        ASSERT_TRUE(ReadCdpArchive(cdp, Qub::PString(), back).IsEmpty());
        SoupHandle stored = GetCdpArchiveAsset(back, 0);
        // The second round would otherwise find the first round's files and could pass without
        // writing any.
        fs::remove_all(Out());
        // The compression is taken from the item read back, so this tag has to survive the package
        // file as well as the data.
        EXPECT_TRUE(ExtractPackage(GetPackageItemFiles(stored), Out(), GetPackageItemCompression(stored)).IsEmpty());
        std::map<std::string, std::string> expected = Files(In());
        // Names are stored in lower case.
        expected["textures/winter/snow.tga"] = expected["Textures/Winter/snow.tga"];
        expected.erase("Textures/Winter/snow.tga");
        EXPECT_TRUE(Files(Out()) == expected);
    }
}

TEST_F(CdpFilesTest, LzssDataIsTheSizeWordAndTheStream) {
    // Lengths are given because the literals hold zero bytes, which would end a plain C string.
    // The size comes first, low byte first: "abc" is 3 0 0 0, then one more byte, then the
    // letters.
    EXPECT_EQ(Packed(""), std::string("\0\0\0\0\0", 5));
    EXPECT_EQ(Packed("abc"), std::string("\3\0\0\0\0abc", 8));
    std::string run(1000, 'z');
    std::string packed = Packed(run);
    // 1,000 is 0x3E8, hence E8 03 00 00 in front.
    EXPECT_EQ(packed.substr(0, 5), std::string("\xE8\x03\0\0\x19", 5));
    EXPECT_LT(packed.size(), 40u);
    std::string noise = RandomBytes(3000, 2);
    // 3,000 is 0xBB8, hence B8 0B 00 00. The noise stands unchanged behind the fifth byte, so the
    // stored form is five bytes longer than the file.
    EXPECT_EQ(Packed(noise), std::string("\xB8\x0B\0\0\0", 5) + noise);
}

TEST_F(CdpFilesTest, FolderEntriesFollowTheFileRules) {
    Write("Readme.txt", "read me");
    Write("model.max", "3d");
    Write("Thumbs.db", "x");
    Write("notes.gmw", "x");
    Write("notes2.GMW", "x");
    Write(".hidden.txt", "x");
    Write("sub/trailing.txt ", "x");
    ResultsLog log;
    SoupHandle files;
    EXPECT_FALSE(ReadFolderIntoPackage(files, Qub::PString(), In(), Qub::PString(), log, 0));
    // Four top-level files are left out for their type, but two bad_ext lines are expected, so
    // some are dropped without a message. The bad_name lines are for .hidden.txt and the name that
    // ends in a space.
    EXPECT_EQ(Messages(log), (std::vector<std::string>{
                                 "3 $pym_package_file_bad_name",
                                 "2 $pym_package_file_bad_ext",
                                 "2 $pym_package_file_bad_ext",
                                 "3 $pym_package_file_bad_name",
                             }));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < files.GetTagCount(); ++i) names.emplace_back(files.GetTagName(i).View());
    // "sub" stays as an entry although its one file was refused.
    EXPECT_EQ(names, (std::vector<std::string>{"readme.txt", "sub"}));

    ResultsLog quiet;
    SoupHandle skipped;
    // Both badly named files go, so what is left to pass over differs in file type alone, which is
    // what the flag covers.
    fs::remove(root_ / "in" / ".hidden.txt");
    fs::remove_all(root_ / "in" / "sub");
    EXPECT_TRUE(ReadFolderIntoPackage(skipped, Qub::PString(), In(), Qub::PString(), quiet, kPackageSkipUnknownTypes));
    EXPECT_EQ(quiet.LineCount(), 0u);
}

TEST_F(CdpFilesTest, NamesDifferingOnlyInCaseAreNotStoredTwice) {
    // Needs a file system that tells case apart; on another one the second write would replace the
    // first and no clash would arise.
    Write("Readme.txt", "first");
    Write("README.TXT", "second");
    Write("Tex/a.tga", "a");
    Write("tex/b.tga", "b");
    ResultsLog log;
    SoupHandle files;
    EXPECT_FALSE(ReadFolderIntoPackage(files, Qub::PString(), In(), Qub::PString(), log, 0));
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"3 $pym_package_file_name_clash",
                                                       "3 $pym_package_file_name_clash"}));
    EXPECT_EQ(files.GetTagCount(), 2u);
    EXPECT_TRUE(ExtractPackage(files, Out(), Qub::PString()).IsEmpty());
    // Two files, not three: the second of the folders Tex and tex is left out whole instead of
    // being merged into the first.
    EXPECT_EQ(Files(Out()).size(), 2u);
}

TEST_F(CdpFilesTest, ExtractionSkipsWhatARuleRefusesAndReportsTheLastError) {
    SoupHandle tree = DataTree("good.txt", Packed("fine"));
    ZRCChunk::Ref root = tree.GetChunk();
    for (const char* name : {".profile.txt", "space .txt ", "tool.exe"}) {
        RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(4, "evil");
        root->AddChild(name, root->CreateChunk(kZRCRaw, raw.Get()).Get());
    }
    // A subfolder whose file does not expand, before a top-level file that does.
    SoupHandle sub = DataTree("broken.txt", std::string("\x05\0\0\0\x06\x01\0", 7));
    tree.SetContainer("sub", sub);
    SoupHandle later = DataTree("later.txt", Packed("later"));
    // Appended behind "sub", so this file comes after the failure and shows that extraction goes
    // on while the error is still returned.
    root->AddChild("later.txt", later.GetChunk()->GetChildAt(0).Get());
    EXPECT_EQ(std::string(ExtractPackage(tree, Out(), "LZSS").View()),
              "Failed to decompress data. Content package may be damaged");
    std::map<std::string, std::string> files = Files(Out());
    // Counted before the look-up with [], which would itself add a missing name to the map.
    EXPECT_EQ(files.count("later.txt"), 1u);
    EXPECT_EQ(files["later.txt"], "later");
    EXPECT_EQ(files["good.txt"], "fine");
    EXPECT_EQ(files.count(".profile.txt") + files.count("tool.exe") + files.count("space .txt "), 0u);

    SoupHandle odd;
    odd.SetInt("number.txt", 5);
    EXPECT_EQ(std::string(ExtractPackage(odd, Out(), Qub::PString()).View()),
              "Unknown data type encountered. Content package may be damaged");
}

TEST_F(CdpFilesTest, DamagedLzssDataFailsCleanly) {
    std::string good = Packed(std::string(5000, 'q'));
    std::string shortWord = good;
    // 5,000 is 0x1388, so the first two bytes were 88 13. With 10 00 the word says 16 while the
    // stream still yields 5,000 bytes.
    shortWord[0] = static_cast<char>(0x10);  // claims 16 bytes of 5,000
    shortWord[1] = 0;
    struct Case {
        const char* name;
        std::string data;
        const char* compression;
        const char* error;
    } cases[] = {
        {"size word only", std::string(4, '\0'), "LZSS", "Failed to decompress data. Content package may be damaged"},
        {"shorter than the size word", "ab", "LZSS", "Failed to decompress data. Content package may be damaged"},
        {"output beyond the size word", shortWord, "LZSS", "Failed to decompress data. Content package may be damaged"},
        {"unknown compression", good, "ZIP", "Unknown compression type encountered. Content package may be damaged"},
        {"intact", good, "LZSS", ""},
    };
    fs::create_directories(Out());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(c.data.size(), c.data.data());
        std::string path = Out() + "/file.txt";
        EXPECT_EQ(std::string(WritePackageFile(raw.Get(), path, c.compression).View()), c.error);
        // file_size throws for a missing path, so the file has to exist after a failed case too,
        // with at most the 5,000 bytes of the intact data.
        EXPECT_LE(fs::file_size(path), 5000u);
    }
    // The intact case runs last and must fully replace what the failed ones left at the same path.
    EXPECT_EQ(Read(Out() + "/file.txt"), std::string(5000, 'q'));
}

TEST_F(CdpFilesTest, NothingIsWrittenThroughALink) {
    fs::create_directories(root_ / "elsewhere");
    fs::create_directories(Out());
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "out" / "Textures");
    // The target does not exist, so a write that followed the link would create victim.txt and
    // "elsewhere" would no longer be empty at the end.
    fs::create_symlink(root_ / "elsewhere" / "victim.txt", root_ / "out" / "config.txt");
    SoupHandle tree = DataTree("config.txt", "overwritten");
    SoupHandle textures = DataTree("planted.tga", "x");
    tree.SetContainer("textures", textures);
    EXPECT_EQ(std::string(ExtractPackage(tree, Out(), Qub::PString()).View()), "Unable to write content files to disk");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

TEST_F(CdpFilesTest, CheckReportsEveryOffender) {
    Write("ok.txt", "x");
    Write("bad name.txt ", "x");
    Write("deep/model.max", "x");
    Write("deep/Thumbs.db", "x");
    ResultsLog log;
    EXPECT_FALSE(CheckFolderFileNames(Qub::PString(), In(), log));
    // Thumbs.db draws no message, and the check below passes while it is still in "deep".
    EXPECT_EQ(Messages(log), (std::vector<std::string>{"3 $pym_package_file_bad_name", "3 $pym_package_file_bad_ext"}));

    ResultsLog clean;
    fs::remove(root_ / "in" / "bad name.txt ");
    fs::remove(root_ / "in" / "deep" / "model.max");
    EXPECT_TRUE(CheckFolderFileNames(Qub::PString(), In(), clean));
    EXPECT_EQ(clean.LineCount(), 0u);

    ResultsLog missing;
    EXPECT_FALSE(CheckFolderFileNames(Qub::PString(), In() + "/none", missing));
    SoupHandle none;
    // Both calls fail on the missing folder, each with its own key, and the shared log keeps them
    // in call order.
    EXPECT_FALSE(ReadFolderIntoPackage(none, Qub::PString(), In() + "/none", Qub::PString(), missing, 0));
    EXPECT_EQ(Messages(missing),
              (std::vector<std::string>{"3 $pym_package_folder_err", "3 $pym_package_folder_read_err"}));
}

}  // namespace
