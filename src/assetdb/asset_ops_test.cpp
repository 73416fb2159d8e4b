/*
 * Runs the open, create, commit, revert and delete operations on real files below a test
 * installation root, then compares folder listings, record fields and log lines with what is
 * expected. A test writes an asset, indexes it the way a scan would and passes the handle from an
 * open or create on to a commit or revert. The tests work on the global index gPymAssetIndex, so
 * one that runs several cases clears it between them. The log in log_ keeps its lines from one
 * operation to the next unless a test replaces it.
 */
#include "assetdb/asset_ops.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "assetdb/folder_scan.h"
#include "assetdb/test_installation.h"
#include "assetdb/texture_services.h"

namespace {

namespace fs = std::filesystem;

// Compression that reports a hard failure, so that a commit breaks off in the texture step
// although its configuration and file names are in order.
class HardFailingTextures : public PymTextureServices {
public:
    int CompressTextureFolders(const Qub::PString&, const std::string&, ResultsLog&) override {
        return kTexturesHardFailure;
    }
};

class AssetOpsTest : public TestInstallation {
protected:
    // The services pointer is global while a test installs a local object. Resetting it here keeps
    // a test that ends early from leaving the pointer at a destroyed object.
    void TearDown() override {
        PymSetTextureServices(nullptr);
        TestInstallation::TearDown();
    }

    // A local asset below "local/<folder>", indexed as a scan finds it.
    PymAssetRecord* AddLocal(const std::string& folder, const KUID& kuid, const std::string& more = "") {
        // WriteAsset takes a path from the root, the scan below takes one from inside "local":
        // "hash-01/a" is written to "local/hash-01/a" and indexed as "hash-01/a". The text in more
        // is appended to the configuration.
        WriteAsset("local/" + folder, KUIDToTag(kuid).c_str(), "kestro-build 3.5\n" + more);
        EXPECT_TRUE(PymAddScannedAsset(folder, Qub::PString("local"), gPymAssetIndex, kScanLocal));
        return gPymAssetIndex.FindRecord(kuid);
    }
    // Built-in assets below "builtin/1/<group>/<asset>".
    void ScanBuiltin() {
        PymPathKeySet keys;
        // The keys of the paths already indexed are gathered before the scan, which takes them as
        // input.
        gPymAssetIndex.CollectPathKeys(keys);
        PymScanAbort never{false};
        ScanSubstFolders(keys, gPymAssetIndex, Qub::PString("builtin\\1"), never);
    }
    // Paths relative to the given folder with '/', subfolders included and letter case kept. A
    // missing folder gives the same empty set as an empty one, so tests that must tell the two
    // apart use Exists.
    std::set<std::string> Listing(const std::string& relative) const {
        std::set<std::string> names;
        if (!fs::exists(Path(relative))) return names;
        for (const auto& entry : fs::recursive_directory_iterator(Path(relative)))
            names.insert(fs::relative(entry.path(), Path(relative)).generic_string());
        return names;
    }
    // The texts of the log's lines, each after its type.
    std::vector<std::string> Lines() const {
        // A line of type 3 with the text "$pym_edit_perm" becomes "3 $pym_edit_perm", so one
        // string comparison covers both type and text, and comparing the vectors covers the order
        // too.
        std::vector<std::string> lines;
        for (size_t i = 0; i < log_.LineCount(); ++i)
            lines.push_back(std::to_string(log_.LineAt(i)->type) + " " + log_.LineAt(i)->text.Std());
        return lines;
    }
    // The content folder of a handle opened for edit is its editing folder. The subst is dropped,
    // so the result is the path alone; Relative turns it into the form that Listing, Read and
    // Write take.
    std::string EditingFolder(const PymAssetHandle& handle) const {
        Qub::PString subst;
        std::string path;
        handle.GetContentFolder(subst, path);
        return path;
    }
    std::string Relative(const std::string& path) const { return fs::relative(path, root_).generic_string(); }

    // Configuration texts in the tests spell this KUID as <kuid:5:1>.
    const KUID a_{5, 1, 0};
    ResultsLog log_;
};

// The second open has to return the existing editing folder without copying again, since a fresh
// copy would destroy the user's unsaved work.
TEST_F(AssetOpsTest, OpenForEditCopiesOnceAndHandsTheSameFolderOutAgain) {
    Write("local/hash-01/a/Wall.tga", "wall");
    AddLocal("hash-01/a", a_);
    PymAssetHandle first = PymOpenAsset(a_, true, &log_);
    ASSERT_TRUE(first.IsValid());
    EXPECT_TRUE(first.IsForEdit());
    const std::string editing = Relative(EditingFolder(first));
    EXPECT_EQ(editing.rfind("editing/", 0), 0u) << editing;
    // The copy stores "Wall.tga" under a lower-case name, while the committed folder keeps its own
    // spelling, as the listing after the second open confirms.
    EXPECT_EQ(Listing(editing), (std::set<std::string>{"config.txt", "wall.tga"}));

    // A file that exists only in the editing folder; it would be gone, or the folder would be
    // another one, if the second open made a new copy.
    Write(editing + "/mine.txt", "work in progress");
    PymAssetHandle second = PymOpenAsset(a_, true, &log_);
    EXPECT_EQ(Relative(EditingFolder(second)), editing);
    EXPECT_EQ(Read(editing + "/mine.txt"), "work in progress");
    EXPECT_EQ(Listing("local/hash-01/a"), (std::set<std::string>{"config.txt", "Wall.tga"}));
    EXPECT_TRUE(Lines().empty());
}

// Covers a refusal by permission, a copy that fails on a file and an unknown KUID. The unknown
// KUID gives a null handle without a log line, for reading as well as for edit, even though a log
// is passed.
TEST_F(AssetOpsTest, OpenRefusalsLeaveNoEditingFolder) {
    WriteAsset("builtin/1/trains/noedit", "<kuid:5:2>", "kestro-build 3.5\nprivileges\n{\npermit-edit 0\n}\n");
    ScanBuiltin();
    // The asset is indexed in spite of this file; only the copy into an editing folder stumbles
    // over it.
    Write("local/hash-01/odd/notes.doc", "not a package file");
    AddLocal("hash-01/odd", KUID(5, 3, 0));
    struct Case {
        KUID kuid;
        bool forEdit;
        std::vector<std::string> lines;
    } cases[] = {
        {KUID(5, 2, 0), true, {"3 $pym_edit_perm"}},
        {KUID(5, 3, 0), true, {"3 $pym_copy_file_error"}},
        {KUID(5, 99, 0), true, {}},
        {KUID(5, 99, 0), false, {}},
    };
    for (const Case& c : cases) {
        ResultsLog log;
        // Assigning an empty log drops the lines of the previous case, so that the comparison sees
        // just this one.
        log_.Assign(log);
        EXPECT_FALSE(PymOpenAsset(c.kuid, c.forEdit, &log_).IsValid()) << KUIDToTag(c.kuid).c_str();
        EXPECT_EQ(Lines(), c.lines) << KUIDToTag(c.kuid).c_str();
        // The unknown KUID has no record to check, so this part applies to the two indexed assets.
        if (const PymAssetRecord* record = gPymAssetIndex.FindRecord(c.kuid)) {
            EXPECT_FALSE(record->IsOpenForEdit());
        }
        // A copy that failed halfway must not leave its folder behind, because no record would
        // name it.
        EXPECT_TRUE(Listing("editing").empty());
    }
}

// A created asset has a record and an editing folder but neither a local folder nor a subst path,
// so opening it for reading is refused until a commit gives it one.
TEST_F(AssetOpsTest, ANewAssetIsNotCommittedUntilItsFirstCommit) {
    PymAssetHandle handle = PymCreateAssetForEdit(a_, Qub::String());
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.GetRecord()->name.Std(), "New Asset");
    // The KUID is indexed by the first call, so creating it again gives a null handle rather than
    // a second record.
    EXPECT_FALSE(PymCreateAssetForEdit(a_, Qub::String()).IsValid());
    EXPECT_FALSE(PymOpenAsset(a_, false, &log_).IsValid());
    EXPECT_EQ(Lines(), std::vector<std::string>{"3 $pym_not_committed"});
}

TEST_F(AssetOpsTest, CommitBringsTheEditBackAndClosesIt) {
    AddLocal("hash-01/a", a_);
    PymAssetHandle handle = PymOpenAsset(a_, true, &log_);
    const std::string editing = Relative(EditingFolder(handle));
    // The edit changes the name inside the configuration, not in the record; the record shows
    // "Renamed" only after the commit has read the file.
    Write(editing + "/config.txt", "kuid <kuid:5:1>\nusername \"Renamed\"\nkestro-build 3.5\n");
    Write(editing + "/Extra.tga", "extra");

    uint8_t leftBehind = 0;
    ASSERT_TRUE(PymCommitAssetEdits(handle, 0, log_, leftBehind));
    EXPECT_EQ(leftBehind, 0);
    EXPECT_FALSE(handle.IsForEdit());
    const PymAssetRecord* record = gPymAssetIndex.FindRecord(a_);
    EXPECT_FALSE(record->IsOpenForEdit());
    EXPECT_FALSE(Exists(editing));
    // The whole hash folder is listed, not just "a", so a temporary or replaced folder left beside
    // it by the swap would show up. The old config.txt is gone because the folder is replaced as a
    // whole, not merged.
    EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"a", "a/config.chump", "a/extra.tga"}));
    EXPECT_EQ(record->name.Std(), "Renamed");
    EXPECT_TRUE(Lines().empty());
}

// With kCommitKeepOpen the editing folder and its record entry survive a successful commit; with
// kCommitToLocalSubst the content stays where it is and only the way the record names it changes.
TEST_F(AssetOpsTest, CommitFlagsKeepTheEditOpenOrMoveTheFolderIntoTheLocalSubst) {
    AddLocal("hash-01/a", a_);
    uint8_t leftBehind = 0;
    PymAssetHandle handle = PymOpenAsset(a_, true, nullptr);
    const std::string editing = Relative(EditingFolder(handle));
    ASSERT_TRUE(PymCommitAssetEdits(handle, kCommitKeepOpen, log_, leftBehind));
    EXPECT_TRUE(Exists(editing + "/config.txt"));
    EXPECT_TRUE(gPymAssetIndex.FindRecord(a_)->IsOpenForEdit());

    // A successful commit clears the handle's for-edit state even when the edit stays open, so the
    // second commit needs a handle from a new open.
    handle = PymOpenAsset(a_, true, nullptr);
    ASSERT_TRUE(PymCommitAssetEdits(handle, kCommitToLocalSubst, log_, leftBehind));
    const PymAssetRecord* record = gPymAssetIndex.FindRecord(a_);
    EXPECT_TRUE(record->localFolder.IsEmpty());
    EXPECT_EQ(record->substName, Qub::PString("local"));
    // The stored "local/hash-01/a" loses its first six characters and becomes path "hash-01/a" in
    // the subst "local".
    EXPECT_EQ(record->substPath.Std(), "hash-01/a");
    EXPECT_TRUE(PymOpenAsset(a_, false, nullptr).IsValid());
}

// Each case spoils the edit in one way and expects the refusal to leave the handle, the record,
// the editing folder and the committed folder as they were.
TEST_F(AssetOpsTest, AFailedCommitLeavesTheEditAndTheCommittedFolderWhole) {
    struct Case {
        const char* name;
        const char* file;  // written into the editing folder, when not null
        const char* content;
        bool dropConfig;
        bool revokeCommit;
        std::vector<std::string> lines;
    } cases[] = {
        {"a file of a refused type", "setup.exe", "x", false, false,
         {"3 $pym_package_file_bad_ext", "3 $pym_commit_invalid_files"}},
        {"another KUID", "config.txt", "kuid <kuid:5:2>\n", false, false, {"3 $pym_commit_wrong_kuid"}},
        {"no configuration", nullptr, nullptr, true, false, {"3 $pym_commit_missing_config"}},
        {"no permission", nullptr, nullptr, false, true, {"3 $pym_commit_perm"}},
    };
    for (const Case& c : cases) {
        AddLocal("hash-01/a", a_);
        PymAssetHandle handle = PymOpenAsset(a_, true, nullptr);
        const std::string editing = Relative(EditingFolder(handle));
        Write(editing + "/work.txt", "work");
        if (c.file) Write(editing + "/" + c.file, c.content);
        if (c.dropConfig) fs::remove(Path(editing + "/config.txt"));
        // The permission is taken away after the open, so the edit exists and the commit is what
        // gets refused.
        if (c.revokeCommit) gPymAssetIndex.FindRecord(a_)->flagsC &= uint8_t(~kRecordPermitCommit);
        // Taken after the damage was done, so the later comparison shows what the commit itself
        // changed.
        const std::set<std::string> edited = Listing(editing);

        uint8_t leftBehind = 0;
        EXPECT_FALSE(PymCommitAssetEdits(handle, 0, log_, leftBehind)) << c.name;
        EXPECT_EQ(Lines(), c.lines) << c.name;
        EXPECT_TRUE(handle.IsForEdit()) << c.name;
        EXPECT_TRUE(gPymAssetIndex.FindRecord(a_)->IsOpenForEdit()) << c.name;
        EXPECT_EQ(Listing(editing), edited) << c.name;
        EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"a", "a/config.txt"})) << c.name;

        // The revert has to come before the index is cleared, since it needs the record to find
        // and remove the editing folder. The next case then starts with the same KUID and an empty
        // log.
        PymRevertAsset(handle);
        gPymAssetIndex.Clear();
        fs::remove_all(Path("local/hash-01"));
        ResultsLog empty;
        log_.Assign(empty);
    }
}

TEST_F(AssetOpsTest, AFailedFirstCommitTakesItsNewLocalFolderAway) {
    PymAssetHandle handle = PymCreateAssetForEdit(a_, Qub::String("Fresh"));
    const std::string editing = EditingFolder(handle);
    // A new asset has no local folder yet, so the place where the commit would put it is derived
    // from the KUID.
    const std::string hash = "local/" + LocalHashFolderName(a_);
    uint8_t leftBehind = 0;

    EXPECT_FALSE(PymCommitAssetEdits(handle, 0, log_, leftBehind));  // nothing to commit yet
    Write(Relative(editing) + "/config.txt", "kuid <kuid:5:1>\nkestro-build 3.5\n");
    // The configuration is now present, so this second attempt gets past the check that stopped
    // the first and fails during compression, when a local folder may already have been made.
    HardFailingTextures textures;
    PymSetTextureServices(&textures);
    EXPECT_FALSE(PymCommitAssetEdits(handle, 0, log_, leftBehind));
    // The log is not emptied between the two attempts, so it holds one line from each.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"3 $pym_commit_missing_config", "3 $pym_commit_file_error"}));
    EXPECT_FALSE(gPymAssetIndex.FindRecord(a_)->IsCommitted());
    EXPECT_TRUE(Listing(hash).empty());
    EXPECT_TRUE(Exists(Relative(editing) + "/config.txt"));

    PymSetTextureServices(nullptr);
    ASSERT_TRUE(PymCommitAssetEdits(handle, 0, log_, leftBehind));
    EXPECT_TRUE(gPymAssetIndex.FindRecord(a_)->IsCommitted());
    EXPECT_EQ(Listing(hash).size(), 2u);  // the content folder and its config.chump
}

TEST_F(AssetOpsTest, RevertDropsTheEditAndANeverCommittedAsset) {
    AddLocal("hash-01/a", a_);
    PymAssetHandle handle = PymOpenAsset(a_, true, nullptr);
    const std::string editing = EditingFolder(handle);
    EXPECT_TRUE(PymRevertAsset(handle));
    EXPECT_FALSE(fs::exists(editing));
    EXPECT_FALSE(gPymAssetIndex.FindRecord(a_)->IsOpenForEdit());
    EXPECT_TRUE(Exists("local/hash-01/a/config.txt"));
    // A handle opened for reading has no edit to throw away, and the null handle has no asset at
    // all; both give false.
    EXPECT_FALSE(PymRevertAsset(PymOpenAsset(a_, false, nullptr)));
    EXPECT_FALSE(PymRevertAsset(PymAssetHandle()));

    // With no committed content to go back to, reverting a created asset removes its record as
    // well as its folder.
    const KUID fresh(5, 7, 0);
    PymAssetHandle created = PymCreateAssetForEdit(fresh, Qub::String());
    const std::string createdFolder = EditingFolder(created);
    EXPECT_TRUE(PymRevertAsset(created));
    EXPECT_EQ(gPymAssetIndex.FindRecord(fresh), nullptr);
    EXPECT_FALSE(fs::exists(createdFolder));
}

TEST_F(AssetOpsTest, DeleteRemovesTheAssetButKeepsBuiltInContent) {
    AddLocal("hash-01/a", a_);
    // A neighbour in the same hash folder that is never indexed; deleting "a" must not take the
    // shared parent folder with it.
    Write("local/hash-01/b/config.txt", "kuid <kuid:5:2>\n");
    PymOpenAsset(a_, true, nullptr);
    EXPECT_TRUE(PymDeleteAsset(a_, true));
    EXPECT_EQ(gPymAssetIndex.FindRecord(a_), nullptr);
    EXPECT_EQ(Listing("local/hash-01"), (std::set<std::string>{"b", "b/config.txt"}));
    EXPECT_TRUE(Listing("editing").empty());
    // The record went with the first deletion, so the KUID is unknown now and the same call gives
    // false.
    EXPECT_FALSE(PymDeleteAsset(a_, true));

    // The asset tagged <kuid:-3:10> is looked up with version 127, whereas <kuid:5:1> is looked up
    // with version 0.
    const KUID loco(-3, 10, 127);
    WriteAsset("builtin/1/trains/loco", "<kuid:-3:10>", "kestro-build 3.5\n");
    ScanBuiltin();
    PymAssetHandle handle = PymOpenAsset(loco, true, nullptr);
    ASSERT_TRUE(handle.IsValid());
    uint8_t leftBehind = 0;
    // Keeping the edit open gives the record three places at once: the built-in subst, a local
    // folder and an editing folder. The deletion must remove the last two and leave the first.
    ASSERT_TRUE(PymCommitAssetEdits(handle, kCommitKeepOpen, log_, leftBehind));
    const std::string local = gPymAssetIndex.FindRecord(loco)->localFolder.Std();
    ASSERT_FALSE(local.empty());

    // The record is asked to go too, but stays because the asset is built in and its subst content
    // is still there.
    EXPECT_TRUE(PymDeleteAsset(loco, true));
    const PymAssetRecord* record = gPymAssetIndex.FindRecord(loco);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->localFolder.IsEmpty());
    EXPECT_FALSE(record->IsOpenForEdit());
    EXPECT_FALSE(Exists(local));
    EXPECT_TRUE(Listing("editing").empty());
    EXPECT_TRUE(Exists("builtin/1/trains/loco/config.txt"));
}

// Paths that start correctly can still lead elsewhere: "local/hash-01/a/../.." names "local"
// itself. A hash folder alone is refused too, since it is shared between assets, and "LOCAL" shows
// that letter case in the subst name does not get round this rule.
TEST_F(AssetOpsTest, RecordsWhoseFoldersAreNotTheirOwnAreRefused) {
    struct Case {
        const char* localFolder;
        const char* editingFolder;
        const char* substName;
        const char* substPath;
        bool own;
    } cases[] = {
        {"local/hash-01/a", "", "", "", true},
        {"local\\hash-01\\a", "editing\\x", "", "", true},
        {"", "", "local", "hash-01/a", true},
        {"", "", "builtin\\1", "loco", true},
        {"local/hash-01", "", "", "", false},
        {"local", "", "", "", false},
        {"local/hash-01/a/../..", "", "", "", false},
        {"local/hash-01/../../settings", "", "", "", false},
        {"settings/hash-01/a", "", "", "", false},
        {"local/hash-01/a", "editing", "", "", false},
        {"", "editing/../local", "", "", false},
        {"", "", "local", "hash-01", false},
        {"", "", "LOCAL", "hash-01", false},
        {"", "", "builtin\\1", "../local", false},
        {"", "", "builtin\\1", ".", false},
    };
    // These two files lie where a deletion that followed a wrong folder field could reach, so
    // their survival shows that nothing was touched.
    Write("local/hash-01/b/config.txt", "kuid <kuid:5:2>\n");
    Write("settings/hash-01/a/keep.txt", "keep");
    for (const Case& c : cases) {
        PymAssetRecord* record = AddLocal("hash-01/a", a_);
        // The fields are set directly because SetLocalFolder and SetEditingFolder take absolute
        // paths and normalise them, which would not keep these spellings.
        record->localFolder = c.localFolder;
        record->editingFolder = c.editingFolder;
        record->substName = c.substName;
        record->substPath = c.substPath;
        EXPECT_EQ(PymRecordFoldersAreOwn(*record), c.own) << c.localFolder << "|" << c.editingFolder << "|" << c.substPath;
        // Only refused records go on to a deletion and an open; both must fail before they change
        // anything on disk.
        if (!c.own) {
            EXPECT_FALSE(PymDeleteAsset(a_, true)) << c.localFolder << "|" << c.editingFolder << "|" << c.substPath;
            EXPECT_FALSE(PymOpenAsset(a_, true, nullptr).IsValid());
            EXPECT_TRUE(Exists("local/hash-01/a/config.txt"));
            EXPECT_TRUE(Exists("local/hash-01/b/config.txt"));
            EXPECT_TRUE(Exists("settings/hash-01/a/keep.txt"));
        }
        gPymAssetIndex.Clear();
    }
}

}  // namespace
