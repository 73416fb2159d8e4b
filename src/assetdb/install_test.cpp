/*
 * Drives the installer end to end: items are built in memory, mostly written to a CDP file or
 * handed over directly, installed into a scratch installation, and then judged by the results log,
 * the asset index and the files on disk. The fixture keeps one log that grows over successive
 * installs, so a test that compares log lines a second time clears it first. A new asset ends in
 * its local folder when the commit flag is given, whereas one already on disk ends in its editing
 * folder. Scripted prompt answers decide what happens to assets that exist already, and failing
 * items must leave index and disk as they were.
 */
#include "assetdb/install.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "assetdb/asset_ops.h"
#include "assetdb/cdp_package.h"
#include "assetdb/folder_scan.h"
#include "assetdb/test_installation.h"
#include "config/soup_file.h"

namespace {

namespace fs = std::filesystem;

// A package item of the KUID with the given files (name to bytes; a name
// with '/' goes into that subfolder), stored under the compression.
SoupHandle Item(const KUID& kuid, const std::map<std::string, std::string>& files,
                const std::string& compression = "") {
    // Configuration tags and package tags share this one soup. That is why the tests later check
    // that "files" and "compression" are missing from the configuration written to disk.
    SoupHandle item;
    item.SetKUID(kuid, "kuid");
    item.SetString("username", KUIDToTag(kuid).View());
    item.SetString("kind", "scenery");
    item.SetFloat("kestro-build", 3.5f);
    item.SetString("compression", compression);
    SoupHandle tree;
    // Made before the loop because each file starts from a copy of this handle and must land in
    // the same container. It also gives an item without files an empty tree.
    tree.MakeContainer();
    for (const auto& [name, bytes] : files) {
        SoupHandle at = tree;
        std::string rest = name;
        // Each turn takes one folder off the front. For "sub/deep/notes.txt" the folders are "sub"
        // and then "deep", and rest ends as "notes.txt". A ".." is treated as an ordinary folder
        // name here, which lets a test build paths that climb out of the asset.
        for (size_t slash; (slash = rest.find('/')) != std::string::npos; rest = rest.substr(slash + 1)) {
            Qub::PString folder(rest.substr(0, slash));
            SoupHandle below = at.GetContainer(folder);
            // A folder is made only the first time it is named, so files with the same prefix
            // share it.
            if (below.IsNull()) {
                below.MakeContainer();
                at.SetContainer(folder, below);
            }
            at = below;
        }
        std::string stored = bytes;
        // Only "LZSS" changes the stored bytes. Any other name, such as "ZIP", is just recorded in
        // the item, which is how a test gets an unknown compression.
        if (compression == "LZSS") {
            // The stored form of a file that does not shrink: size word, stored-stream byte, bytes.
            uint32_t n = static_cast<uint32_t>(bytes.size());
            // The size goes low byte first: "first" becomes 05 00 00 00, then 00, then its five
            // letters, ten bytes in all. The brace list keeps the zero bytes, where a plain
            // literal would end at the first one.
            stored = std::string{char(n), char(n >> 8), char(n >> 16), char(n >> 24), '\0'} + bytes;
        }
        RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(stored.size(), stored.data());
        ZRCChunk::Ref container = at.GetOrMakeContainer();
        ZRCChunk::Ref chunk = container->CreateChunk(kZRCRaw, raw.Get());
        container->AddChild(Qub::PString(rest), chunk.Get());
    }
    SetPackageItemFiles(item, tree);
    return item;
}

// The item with one more file "readme.txt" holding bytes as stored, whatever its compression.
SoupHandle WithRawFile(SoupHandle item, const std::string& bytes) {
    RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(bytes.size(), bytes.data());
    // The child is added to the tree the item already holds, so nothing has to be set back on the
    // item. The bytes skip the LZSS framing of Item, so a broken stream can be stored.
    ZRCChunk::Ref tree = GetPackageItemFiles(item).GetChunk();
    ZRCChunk::Ref chunk = tree->CreateChunk(kZRCRaw, raw.Get());
    tree->AddChild(Qub::PString("readme.txt"), chunk.Get());
    return item;
}

class InstallTest : public TestInstallation {
protected:
    // Add and WriteCdpArchive return an empty text on success. Finish has to come after the last
    // Add and before the write. A second package under the default name replaces the first file.
    std::string WritePackage(std::vector<SoupHandle> items, const std::string& name = "in/pack.cdp") {
        SoupHandle package;
        CdpArchiveBuilder builder(package);
        for (SoupHandle& item : items) EXPECT_TRUE(builder.Add(item).IsEmpty());
        builder.Finish();
        fs::create_directories(Path("in"));
        EXPECT_TRUE(WriteCdpArchive(package, Path(name)).IsEmpty());
        return Path(name);
    }
    void ClearLog() {
        ResultsLog empty;
        log_.Assign(empty);
    }
    int32_t InstallCdp(const std::string& path, uint32_t flags = kPymInstallCommit,
                       PymInstallPrompt* prompt = nullptr) {
        uint8_t leftBehind = 0;
        return PymInstallCdpFile(path, log_, flags, leftBehind, prompt);
    }
    // "<type> <asset> <text>" of every line of the log.
    std::vector<std::string> Lines() const {
        // In these tests type 4 is an installed asset, 3 an error and 2 a warning. A line without
        // an asset shows "-", as for an unreadable package, while an item lacking its KUID shows
        // "<NULL>".
        std::vector<std::string> lines;
        for (size_t i = 0; i < log_.LineCount(); ++i) {
            const ResultsLog::Line* line = log_.LineAt(i);
            Qub::String asset;
            line->asset.ToText(asset);
            lines.push_back(std::to_string(line->type) + " " + (asset.IsEmpty() ? "-" : asset.Std()) + " " +
                            line->text.Std());
        }
        return lines;
    }
    // The files below a folder of the root, with their contents.
    std::map<std::string, std::string> Files(const std::string& relative) const {
        std::map<std::string, std::string> files;
        // The directory iterator would throw on a missing folder. An empty result therefore means
        // that no files are there; the folder may be missing or hold only empty subfolders.
        if (!fs::exists(Path(relative))) return files;
        // Keys are relative to the folder asked for, with forward slashes on every platform, while
        // Read wants a path relative to the installation root, hence the two conversions.
        for (const auto& entry : fs::recursive_directory_iterator(Path(relative)))
            if (entry.is_regular_file())
                files[fs::relative(entry.path(), Path(relative)).generic_string()] = Read(
                    fs::relative(entry.path(), root_).string());
        return files;
    }
    // An empty string means a record without a committed folder; an asset unknown to the index
    // gives "(no record)" instead, so the two cases stay apart in a failure message.
    std::string Local(const KUID& kuid) const {
        PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
        return record ? record->localFolder.Std() : std::string("(no record)");
    }
    std::string Editing(const KUID& kuid) const {
        PymAssetRecord* record = gPymAssetIndex.FindRecord(kuid);
        return record ? record->editingFolder.Std() : std::string("(no record)");
    }
    // The files of a folder without its configuration.
    std::map<std::string, std::string> Content(const std::string& relative) const {
        // Only the configuration at the top level is dropped. One in a subfolder, such as
        // "inner/config.txt", stays in the map as ordinary content.
        std::map<std::string, std::string> files = Files(relative);
        files.erase("config.chump");
        files.erase("config.txt");
        return files;
    }

    // The third KUID has revision 1, so its tag takes the longer form <kuid2:5:3:1>, which the
    // expected lines must use.
    const KUID a_{5, 1, 0}, b_{5, 2, 0}, c_{5, 3, 1};
    ResultsLog log_;
};

// Answers each prompt from a list and remembers what it was asked.
class ListedAnswers : public PymInstallPrompt, public PymRememberingPrompt::Asker {
public:
    explicit ListedAnswers(std::vector<int32_t> answers) : answers_(std::move(answers)) {}
    // The object can be the installer's prompt itself or the asker behind a remembering prompt;
    // both routes use up the same list of answers.
    int32_t Prompt(const Qub::PString& text, const KUID& kuid, ResultsLog&) override { return Ask(text, kuid); }
    int32_t Ask(const Qub::PString& text, const KUID& kuid) override {
        asked.push_back(std::string(text.View()) + " " + KUIDToTag(kuid).c_str());
        // Once the list is used up, every further question is answered with skip.
        int32_t answer = answers_.empty() ? kSkip : answers_.front();
        if (!answers_.empty()) answers_.erase(answers_.begin());
        // This sets the flag of this object only. A remembering prompt that asks it has a flag of
        // its own and must set that itself to stop the installer.
        if (answer == kCancel) Cancel();
        return answer;
    }
    std::vector<std::string> asked;

private:
    std::vector<int32_t> answers_;
};

TEST_F(InstallTest, NewItemsAreExtractedAndCommitted) {
    const std::map<std::string, std::string> filesA = {{"readme.txt", "first"}, {"sub/deep/notes.txt", "deep"}};
    // The explicit length keeps the leading zero byte. Together with the empty file, this checks
    // that contents are carried by size and not as text.
    const std::map<std::string, std::string> filesB = {{"body.im", std::string("\0\1\2", 3)}, {"empty.txt", ""}};
    std::string path = WritePackage({Item(a_, filesA, "LZSS"), Item(b_, filesB)});

    EXPECT_EQ(InstallCdp(path), 2);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 <kuid:5:1> $pym_installed", "4 <kuid:5:2> $pym_installed"}));
    for (const auto& [kuid, files] : {std::pair{a_, filesA}, std::pair{b_, filesB}}) {
        ASSERT_NE(Local(kuid), "") << KUIDToTag(kuid).c_str();
        EXPECT_EQ(Editing(kuid), "");
        EXPECT_EQ(Content(Local(kuid)), files);
        SoupHandle config;
        ASSERT_TRUE(LoadSoupFile(Path(Local(kuid) + "/config.chump"), Qub::PString(), config));
        EXPECT_EQ(config.GetKUID("kuid", KUID::Null()), kuid);
        EXPECT_FALSE(config.HasTag("files"));
        EXPECT_FALSE(config.HasTag("compression"));
    }
    EXPECT_TRUE(Files("editing").empty());
}

// An asset already on disk is installed over in a fresh editing copy, never
// committed over; its committed folder stays as it was.
TEST_F(InstallTest, AnAssetOnDiskIsReplacedInItsEditingCopyOnly) {
    ASSERT_EQ(InstallCdp(WritePackage({Item(a_, {{"readme.txt", "old"}, {"gone.txt", "x"}})})), 1);
    const std::string committed = Local(a_);
    ClearLog();

    // InstallCdp passes the commit flag by default, and still the asset must stay open for edit
    // because it was on disk before. It counts as installed all the same.
    EXPECT_EQ(InstallCdp(WritePackage({Item(a_, {{"readme.txt", "new"}})}, "in/second.cdp")), 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"4 <kuid:5:1> $pym_installed"}));
    EXPECT_EQ(Local(a_), committed);
    EXPECT_EQ(Content(committed), (std::map<std::string, std::string>{{"readme.txt", "old"}, {"gone.txt", "x"}}));
    ASSERT_NE(Editing(a_), "");
    std::map<std::string, std::string> editing = Files(Editing(a_));
    // Only "config.txt" is taken out before the comparison, so a leftover "config.chump" would
    // fail it. The absence of "gone.txt" shows that the item replaces the old files and is not
    // merged with them.
    EXPECT_EQ(editing.count("config.txt"), 1u);
    editing.erase("config.txt");
    EXPECT_EQ(editing, (std::map<std::string, std::string>{{"readme.txt", "new"}}));
}

// Unsaved edits go only when a prompt answers to install over them, and a
// failed item never takes them.
TEST_F(InstallTest, AnAssetOpenForEditIsInstalledOverOnlyWhenThePromptSaysSo) {
    ASSERT_EQ(InstallCdp(WritePackage({Item(a_, {{"readme.txt", "old"}})})), 1);
    PymAssetHandle handle = PymOpenAsset(a_, true, nullptr);
    ASSERT_TRUE(handle.IsValid());
    const std::string editing = Editing(a_);
    Write(editing + "/readme.txt", "unsaved");
    // Taken after the unsaved change, so the comparison in the loop notices a lost edit as well as
    // a missing or added file.
    const std::map<std::string, std::string> edited = Files(editing);
    uint8_t leftBehind = 0;
    struct Case {
        const char* name;
        SoupHandle item;
        bool prompt;
        std::vector<std::string> lines;
    } cases[] = {
        {"no prompt", Item(a_, {{"readme.txt", "new"}}), false, {"3 <kuid:5:1> $pym_already_open_for_edit"}},
        {"a failed item", Item(a_, {{"readme.txt", "new"}}, "ZIP"), true, {"3 <kuid:5:1> $pym_failed_install"}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        // Made anew for each case because an answer is used up when given. In the second case the
        // prompt agrees to overwrite, but the unknown compression fails the item, and the edits
        // must survive that.
        ListedAnswers overwrite({PymInstallPrompt::kOverwrite});
        EXPECT_TRUE(PymInstallAssetFromPackage(c.item, log_, 0, leftBehind, c.prompt ? &overwrite : nullptr).IsNull());
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_EQ(Editing(a_), editing);
        EXPECT_EQ(Files(editing), edited);
    }
    ListedAnswers overwrite({PymInstallPrompt::kOverwrite});
    EXPECT_EQ(PymInstallAssetFromPackage(Item(a_, {{"readme.txt", "new"}}), log_, 0, leftBehind, &overwrite), a_);
    EXPECT_EQ(Content(editing), (std::map<std::string, std::string>{{"readme.txt", "new"}}));
}

TEST_F(InstallTest, APromptAnswersForAssetsOnDisk) {
    ASSERT_EQ(InstallCdp(WritePackage({Item(b_, {{"readme.txt", "b"}}), Item(c_, {{"readme.txt", "c"}})})), 2);
    // The first asset is new and is never asked about. Cancelling at the second leaves one
    // installed and the third unasked; skipping the second and overwriting the third leaves two
    // installed.
    std::string path = WritePackage({Item(a_, {}), Item(b_, {}), Item(c_, {})}, "in/again.cdp");
    struct Case {
        const char* name;
        std::vector<int32_t> answers;
        int32_t installed;
        std::vector<std::string> asked;
        std::string aRecord;  // whether a new asset got in: "yes" or "no"
    } cases[] = {
        {"cancel on the first stops after it", {PymInstallPrompt::kCancel}, 1,
         {"$pym_prompt_alreadyinstalled <kuid:5:2>"}, "yes"},
        {"skip goes on", {PymInstallPrompt::kSkip, PymInstallPrompt::kOverwrite}, 2,
         {"$pym_prompt_alreadyinstalled <kuid:5:2>", "$pym_prompt_alreadyinstalled <kuid2:5:3:1>"}, "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has installed this asset. It has to go again, or it would be on disk and
        // cause a question of its own.
        if (gPymAssetIndex.FindRecord(a_)) {
            ASSERT_TRUE(PymDeleteAsset(a_, true));
        }
        ListedAnswers prompt(c.answers);
        EXPECT_EQ(InstallCdp(path, kPymInstallCommit, &prompt), c.installed);
        EXPECT_EQ(prompt.asked, c.asked);
        EXPECT_EQ(gPymAssetIndex.FindRecord(a_) ? "yes" : "no", c.aRecord);
    }
    // An asset open for edit is asked about with its own text.
    ListedAnswers last({PymInstallPrompt::kSkip});
    // The third asset is open for edit at this point because the last case overwrote it, which
    // leaves its editing copy uncommitted.
    uint8_t leftBehind = 0;
    EXPECT_TRUE(PymInstallAssetFromPackage(Item(c_, {}), log_, 0, leftBehind, &last).IsNull());
    EXPECT_EQ(last.asked, (std::vector<std::string>{"$pym_prompt_openforedit <kuid2:5:3:1>"}));
}

TEST_F(InstallTest, TheRememberingPromptKeepsAnswersForAllAndReportsEachDecision) {
    ASSERT_EQ(InstallCdp(WritePackage({Item(a_, {}), Item(b_, {}), Item(c_, {})})), 3);
    std::string path = WritePackage({Item(a_, {}), Item(b_, {}), Item(c_, {})}, "in/again.cdp");
    // The first answer counts once, so the second asset is asked about again. "Skip all" then
    // covers the third without a question: two questions, but three reported decisions.
    ListedAnswers asker({PymInstallPrompt::kSkip, PymInstallPrompt::kSkipAll});
    PymRememberingPrompt prompt(asker);
    ClearLog();
    EXPECT_EQ(InstallCdp(path, kPymInstallCommit, &prompt), 0);
    EXPECT_EQ(asker.asked.size(), 2u);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "2 <kuid:5:1> $pym_prompt_skipped",
                           "2 <kuid:5:2> $pym_prompt_skipped",
                           "2 <kuid2:5:3:1> $pym_prompt_skipped",
                       }));

    // A cancel on the first asset ends the whole package, so one question is asked although three
    // assets are on disk.
    ListedAnswers cancelling({PymInstallPrompt::kCancel});
    PymRememberingPrompt stops(cancelling);
    EXPECT_EQ(InstallCdp(path, kPymInstallCommit, &stops), 0);
    EXPECT_TRUE(stops.IsCancelled());
    EXPECT_EQ(cancelling.asked.size(), 1u);
}

// Whatever fails, the index and the disk hold no trace of the item.
TEST_F(InstallTest, AFailedItemLeavesNothingBehind) {
    SoupHandle noKuid = Item(a_, {{"readme.txt", "x"}});
    noKuid.RemoveTag("kuid");
    struct Case {
        const char* name;
        SoupHandle item;
        const char* line;
    } cases[] = {
        {"unknown compression", Item(a_, {{"readme.txt", "x"}}, "ZIP"), "3 <kuid:5:1> $pym_failed_install"},
        {"size word beyond the stream", WithRawFile(Item(a_, {}, "LZSS"), std::string("\x20\0\0\0\x01\x02", 6)),
         "3 <kuid:5:1> $pym_failed_install"},
        {"shorter than the size word", WithRawFile(Item(a_, {}, "LZSS"), "ab"), "3 <kuid:5:1> $pym_failed_install"},
        {"no KUID", noKuid, "3 <NULL> $pym_failed_install"},
    };
    // The broken streams fail at different points: one has a size word of 0x20, or 32 bytes, with
    // only two bytes after it, and the other has two bytes where the size word alone needs four.
    // The commit flag is set, so the failure must also keep the item from being committed.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearLog();
        uint8_t leftBehind = 0;
        EXPECT_TRUE(PymInstallAssetFromPackage(c.item, log_, kPymInstallCommit, leftBehind, nullptr).IsNull());
        EXPECT_EQ(Lines(), (std::vector<std::string>{c.line}));
        EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
        EXPECT_TRUE(Files("editing").empty());
        EXPECT_TRUE(Files("local").empty());
    }
}

TEST_F(InstallTest, AFileThatIsNoPackageInstallsNothing) {
    std::string whole = WritePackage({Item(a_, {{"readme.txt", std::string(4000, 'r')}})});
    std::string bytes = Read("in/pack.cdp");
    struct Case {
        const char* name;
        std::string content;
    } cases[] = {
        {"cut in half", bytes.substr(0, bytes.size() / 2)},
        {"cut before the last byte", bytes.substr(0, bytes.size() - 1)},
        {"empty", ""},
        {"text", "kind \"mesh\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write("in/bad.cdp", c.content);
        ClearLog();
        EXPECT_EQ(InstallCdp(Path("in/bad.cdp")), 0);
        EXPECT_EQ(Lines(), (std::vector<std::string>{"3 - $pym_unreadable_cdp"}));
        EXPECT_EQ(gPymAssetIndex.RecordCount(), 0);
    }
    EXPECT_EQ(InstallCdp(Path("in/missing.cdp")), 0);
    // The undamaged package installs at the end, which shows that the refusals above came from the
    // damage and not from the item.
    EXPECT_EQ(InstallCdp(whole), 1);
}

// Entries a package may not carry stay out of the asset folder, and a
// configuration file inside the item's files never takes the place of the
// item's own configuration.
TEST_F(InstallTest, ExtractionWritesOnlyWhatTheRulesAllow) {
    SoupHandle item = Item(a_, {{"readme.txt", "kept"},
                                {"tool.exe", "MZ"},
                                {".hidden.txt", "x"},
                                {"../escape.txt", "x"},
                                {"sub/../../up.txt", "x"},
                                {"CONFIG.CHUMP", "not a tag file"},
                                {"config.txt", "kuid <kuid:9:9>\n"}});
    uint8_t leftBehind = 0;
    // Entries that break the rules are left out one by one; they do not fail the item, which still
    // returns its KUID.
    EXPECT_EQ(PymInstallAssetFromPackage(item, log_, 0, leftBehind, nullptr), a_);
    EXPECT_EQ(Content(Editing(a_)), (std::map<std::string, std::string>{{"readme.txt", "kept"}}));
    // Content leaves configuration files out, so the configuration is checked by loading it. It
    // must carry the item's KUID and not the 9:9 of the "config.txt" packed among the files.
    SoupHandle config;
    ASSERT_TRUE(LoadAssetConfig(Path(Editing(a_)), Qub::PString(), config));
    EXPECT_EQ(config.GetKUID("kuid", KUID::Null()), a_);
    EXPECT_FALSE(Exists("escape.txt"));
    EXPECT_FALSE(Exists("up.txt"));
    EXPECT_FALSE(Exists("editing/escape.txt"));
}

TEST_F(InstallTest, FoldersWithAConfigurationAreAssetsAndTheirSubfoldersAreContent) {
    WriteAsset("src/one", "<kuid:5:1>", "kestro-build 2.4\n");
    Write("src/one/Readme.txt", "one");
    WriteAsset("src/one/inner", "<kuid:5:7>");  // content of one, not an asset
    WriteAsset("src/group/two", "<kuid:5:2>", "kestro-build 3.5\n");
    // The leading space makes the name invalid, and one such name costs the whole asset. That is
    // why two folders are found but only one is installed.
    Write("src/group/two/ bad.txt", "x");
    Write("src/group/two/skipped.max", "unknown type: left out");
    Write("src/group/loose.txt", "no asset");
    fs::create_directories(Path("src/empty"));

    uint8_t leftBehind = 0;
    int32_t installed = 0;
    EXPECT_EQ(PymInstallFromFolder(Path("src"), log_, 0, leftBehind, nullptr, &installed), 2);
    EXPECT_EQ(installed, 1);
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "3 - $pym_package_file_bad_name",
                           "2 - $pym_skipping_asset_at",
                           "4 <kuid:5:1> $pym_installed",
                       }));
    EXPECT_EQ(gPymAssetIndex.RecordCount(), 1);
    // File names arrive in lower case, so "Readme.txt" becomes "readme.txt". The configuration of
    // the inner folder is copied as a plain file and adds no record to the index.
    EXPECT_EQ(Content(Editing(a_)),
              (std::map<std::string, std::string>{{"readme.txt", "one"}, {"inner/config.txt", Read("src/one/inner/config.txt")}}));
    SoupHandle config;
    ASSERT_TRUE(LoadSoupFile(Path(Editing(a_) + "/config.txt"), Qub::PString(), config));
    // The installer adds this tag itself, from the name of the source folder.
    EXPECT_EQ(std::string(config.GetString("asset-filename").View()), "one");
    EXPECT_EQ(Read("src/one/Readme.txt"), "one");  // the source stays as it was

    ClearLog();
    Write("src2/broken/config.txt", "");
    // Reset because the installer adds to the value it is given. The folder with the empty
    // configuration still counts as found, so the call returns 1 while this stays 0.
    installed = 0;
    EXPECT_EQ(PymInstallFromFolder(Path("src2"), log_, 0, leftBehind, nullptr, &installed), 1);
    EXPECT_EQ(installed, 0);
    EXPECT_EQ(Lines(), (std::vector<std::string>{"2 - $pym_unable_read_config_at"}));
    EXPECT_EQ(PymInstallFromFolder("", log_, 0, leftBehind, nullptr), 0);
}

}  // namespace
