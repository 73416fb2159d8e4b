// The asset commands as a user runs them on a small installation: edit,
// commit, revert, delete, fchdeleteall, status and printconfig, with their
// output, their exit codes, their complaints about arguments and what they
// do when a folder cannot be removed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.h"
#include "traced_run.h"

namespace {

namespace fs = std::filesystem;

// The closing line counts reported messages, not success. A command can fail without a message, so
// several tests expect this line together with exit code 255.
const char kOk[] = "OK (0 Errors, 0 Warnings)\n";
// The number of the hash folder is the exclusive or of the two KUID numbers, in hexadecimal: 100 ^
// 1 is 101, or 65.
const char kFolder[] = "local/hash-65/Asset 1";

// An installation with the local asset <kuid:100:1>, "Asset One".
class AssetCommands : public ::testing::Test {
protected:
    void SetUp() override {
        inst_.WriteFile(std::string(kFolder) + "/config.txt",
                        "kuid <kuid:100:1>\nusername \"Asset One\"\nkind \"scenery\"\nkestro-build 3.0\n");
        // The capital in the name is on purpose: copies made by edit and commit have it in lower
        // case, while an untouched folder keeps it.
        inst_.WriteFile(std::string(kFolder) + "/Wall.tga", "wall");
    }
    ProgramResult Run(const std::vector<std::string>& arguments) const { return inst_.Run(arguments); }
    std::string EditingFolder() const { return inst_.Root() + "/editing/Asset One"; }
    // The letters are the part that varies. The tests see the first as E while the asset is open
    // for editing and as e otherwise, and the sixth as M while something it depends on is missing.
    std::string Status(const char* letters) const {
        return "+ <kuid:100:1> : " + std::string(letters) + " : SY;SCEN : Asset One\n" + kOk;
    }
    // Names below a folder of the installation.
    std::vector<std::string> Listing(const std::string& relative) const {
        // Folders are listed beside files, with paths relative to the folder given. The order of a
        // directory iterator is unspecified, hence the sort; it goes by byte value, so "Asset
        // 1/Wall.tga" comes before "Asset 1/config.txt".
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(inst_.Root() + "/" + relative))
            names.push_back(fs::relative(entry.path(), inst_.Root() + "/" + relative).generic_string());
        std::sort(names.begin(), names.end());
        return names;
    }

    TempInstallation inst_;
};

// One line of the text form of a configuration: the name padded to 40 columns.
std::string ConfigLine(const std::string& name, const std::string& value) {
    // "kuid" gets 36 spaces. A name may have at most 40 characters, as the subtraction is unsigned
    // and would wrap to a huge length beyond that.
    return name + std::string(40 - name.size(), ' ') + value + "\r\n";
}

TEST_F(AssetCommands, EditPrintsTheEditingFolderAndStatusShowsIt) {
    ProgramResult r = Run({"edit", "<kuid:100:1>"});
    EXPECT_EQ(r.out, "+ <kuid:100:1> : " + EditingFolder() + "\n" + kOk);
    EXPECT_EQ(r.exitCode, 0);
    // The name was Wall.tga in the asset's folder, so edit lowers the case as it copies.
    EXPECT_EQ(inst_.ReadFile("editing/Asset One/wall.tga"), "wall");
    EXPECT_TRUE(inst_.Exists("editing/Asset One/config.txt"));

    r = Run({"status", "<kuid:100:1>"});
    EXPECT_EQ(r.out, Status("EIadLme"));
    EXPECT_EQ(r.exitCode, 0);

    // Opened again, the same folder with the work in it.
    inst_.WriteFile("editing/Asset One/notes.txt", "work");
    // Neither the command nor the KUID depends on case, and the answer gives the KUID in its
    // normal form. Had the folder been copied afresh, notes.txt would be gone.
    r = Run({"EDIT", "<KUID:100:1>"});
    EXPECT_EQ(r.out, "+ <kuid:100:1> : " + EditingFolder() + "\n" + kOk);
    EXPECT_EQ(inst_.ReadFile("editing/Asset One/notes.txt"), "work");
}

TEST_F(AssetCommands, CommitBringsTheEditBack) {
    ASSERT_EQ(Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    // The username changes as well as the files, so the status below shows whether the commit
    // recorded the new configuration.
    inst_.WriteFile("editing/Asset One/config.txt",
                    "kuid <kuid:100:1>\nusername \"Asset Two\"\nkind \"scenery\"\nkestro-build 3.0\n");
    inst_.WriteFile("editing/Asset One/Roof.tga", "roof");

    ProgramResult r = Run({"commit", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(inst_.Exists("editing/Asset One"));
    // The text configuration has become config.chump and both images have lower-case names. The
    // folder is still "Asset 1", so neither the new username nor the editing folder's name moves
    // the asset.
    EXPECT_EQ(Listing("local/hash-65"),
              (std::vector<std::string>{"Asset 1", "Asset 1/config.chump", "Asset 1/roof.tga", "Asset 1/wall.tga"}));

    // Written out because Status() has the old username built in.
    r = Run({"status", "<kuid:100:1>"});
    EXPECT_EQ(r.out, "+ <kuid:100:1> : eIadLme : SY;SCEN : Asset Two\n" + std::string(kOk));
}

TEST_F(AssetCommands, ACommitThatFailsKeepsTheEdit) {
    ASSERT_EQ(Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    inst_.WriteFile("editing/Asset One/setup.exe", "x");
    ProgramResult r = Run({"commit", "<kuid:100:1>"});
    // One bad file gives two errors: the first reports the file without an asset to name, the
    // second the commit that was given up because of it.
    EXPECT_EQ(r.out,
              "- <NULL> : $pym_package_file_bad_ext\n"
              "- <kuid:100:1> : $pym_commit_invalid_files\n"
              "OK (2 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(inst_.Exists("editing/Asset One/setup.exe"));
    // The capital W and the text configuration show that the commit left the local folder as it
    // was, not merely that it put a copy back.
    EXPECT_EQ(Listing("local/hash-65"), (std::vector<std::string>{"Asset 1", "Asset 1/Wall.tga", "Asset 1/config.txt"}));
    EXPECT_EQ(Run({"status", "<kuid:100:1>"}).out, Status("EIadLme"));
}

// An uncompressed top-down 32-bit TGA of 4 x 4 pixels of one grey.
std::string GreyTga() {
    // The header is a list of single characters because it contains zeros, at which a string
    // literal would be cut short.
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 4, 0, 32, 0x28};
    // 16 pixels of 4 bytes make 64 bytes, all with the same value, the fourth byte of each pixel
    // included.
    b.append(4 * 4 * 4, char(0x80));
    return b;
}

TEST_F(AssetCommands, CommitCompilesTexturesAndEditLeavesCompiledOnesOut) {
    inst_.WriteFile(std::string(kFolder) + "/body.texture.txt", "Primary = body.tga\n");
    inst_.WriteFile(std::string(kFolder) + "/body.tga", GreyTga());
    ASSERT_EQ(Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    ProgramResult r = Run({"commit", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    // Comparing the first four bytes is enough to show that a compiled texture was written,
    // without tying the test to the rest of its contents.
    EXPECT_EQ(inst_.ReadFile(std::string(kFolder) + "/body.texture").compare(0, 4, "ZOBH"), 0);

    ASSERT_EQ(Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    // The compiled body.texture stays out while both of its sources are copied, so the asset can
    // be committed again. The configuration is back in its text form.
    EXPECT_EQ(Listing("editing/Asset One"),
              (std::vector<std::string>{"body.texture.txt", "body.tga", "config.txt", "wall.tga"}));
}

TEST_F(AssetCommands, RevertDropsTheEdit) {
    ASSERT_EQ(Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    ProgramResult r = Run({"revert", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_FALSE(inst_.Exists("editing/Asset One"));
    // The capital E is gone, and the asset is known as before under its old name.
    EXPECT_EQ(Run({"status", "<kuid:100:1>"}).out, Status("eIadLme"));

    // Nothing is open any more: the revert fails without a message.
    r = Run({"revert", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 255);
}

TEST_F(AssetCommands, DeleteRemovesTheAsset) {
    // A second asset in the same hash folder shows that delete removes the asset's own folder and
    // not the one around it.
    inst_.WriteFile("local/hash-65/Other/config.txt", "kuid <kuid:100:2>\nusername \"Other\"\nkind \"scenery\"\n");
    ProgramResult r = Run({"delete", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(Listing("local/hash-65"), (std::vector<std::string>{"Other", "Other/config.txt"}));

    // Status reports an unknown asset as an error, whereas a second delete fails by its exit code
    // alone.
    r = Run({"status", "<kuid:100:1>"});
    EXPECT_EQ(r.out, "- <kuid:100:1> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    r = Run({"delete", "<kuid:100:1>"});
    EXPECT_EQ(r.out, kOk);
    EXPECT_EQ(r.exitCode, 255);
}

TEST_F(AssetCommands, PrintConfigPrintsTheConfiguration) {
    ProgramResult r = Run({"printconfig", "<kuid:100:1>"});
    // The dump starts with a UTF-8 byte order mark on a line of its own, and its lines end in CR
    // LF while the program's own lines end in LF. The build was written as 3.0 and comes out as 3,
    // since it is printed from its value.
    EXPECT_EQ(r.out, "+ Start of <kuid:100:1> dump\n"
                     "\xEF\xBB\xBF\r\n" +
                         ConfigLine("kuid", "<kuid:100:1>") + ConfigLine("username", "\"Asset One\"") +
                         ConfigLine("kind", "\"scenery\"") + ConfigLine("kestro-build", "3") +
                         "\n+ End of <kuid:100:1> dump\n" + kOk);
    EXPECT_EQ(r.exitCode, 0);
}

// The product substs are mapped when an asset of theirs is read, not only by
// the scan of the run that rebuilt the index.
TEST_F(AssetCommands, ProductSubstAssetsKeepTheirConfigurationInLaterRuns) {
    inst_.WriteFile("base/trains/loco/config.txt", "kuid <kuid:-3:10>\nusername \"Loco\"\nkind \"scenery\"\n");
    inst_.WriteFile("base/trains/loco/notes.txt", "base notes");
    inst_.WriteFile("builtin/1/track/rail/config.txt", "kuid <kuid:-3:11>\nusername \"Rail\"\nkind \"scenery\"\n");
    // Any first run builds the index. Doing it here makes the runs below start from the stored
    // index, without a scan that would map the substs for them.
    ASSERT_EQ(Run({"echo", "x"}).exitCode, 0);  // the rebuild
    for (const char* kuid : {"<kuid:-3:10>", "<kuid:-3:11>"}) {
        ProgramResult config = Run({"printconfig", kuid});
        EXPECT_EQ(config.exitCode, 0) << kuid << config.out;
        EXPECT_NE(config.out.find(ConfigLine("kuid", kuid)), std::string::npos) << kuid << config.out;
    }
    const std::string package = inst_.Root() + "/product.cdp";
    ProgramResult made = Run({"createcdp", package, "<kuid:-3:10>", "<kuid:-3:11>"});
    EXPECT_EQ(made.out, kOk);
    EXPECT_EQ(made.exitCode, 0);
    // Installing into an empty second installation proves that the package holds both assets with
    // configurations that can be read.
    TempInstallation other;
    EXPECT_EQ(other.Run({"installcdp", package}).out,
              "+ <kuid:-3:10> : $pym_installed\n+ <kuid:-3:11> : $pym_installed\n" + std::string(kOk));
}

// A chain of assets each depending on the one before, run with a stack far
// smaller than the chain is long: status, install and commit walk it without
// deep calls. (The sanitizers' own frames need a larger stack.)
TEST_F(AssetCommands, DeepDependencyChainsWorkOnASmallStack) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    constexpr size_t kStack = 8 << 20;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    // Clang answers through __has_feature. The question is nested because a preprocessor without
    // that macro could not parse the call, even behind a defined() in the same condition.
    constexpr size_t kStack = 8 << 20;
#else
    constexpr size_t kStack = 256 << 10;
#endif
#else
    // 256 KiB for 3000 assets leaves about 87 bytes each, so a walk that nests a call for every
    // dependency would run out of stack.
    constexpr size_t kStack = 256 << 10;
#endif
    constexpr int kChain = 3000;
    for (int i = 2; i <= kChain; ++i) {
        char hash[16];
        // The folder follows from the KUID, cut to its low byte. For 3000, which is 0xBB8, the
        // exclusive or with 200, 0xC8, is 0xB70, which gives hash-70.
        std::snprintf(hash, sizeof hash, "hash-%02X", (200 ^ i) & 0xFF);
        // Asset i names asset i - 1 in its kuid-table, so C2 points to <kuid:200:1>, which the
        // loop does not create.
        inst_.WriteFile("local/" + std::string(hash) + "/c" + std::to_string(i) + "/config.txt",
                        "kuid <kuid:200:" + std::to_string(i) + ">\nusername \"C" + std::to_string(i) +
                            "\"\nkind \"scenery\"\nkestro-build 3.0\nkuid-table\n{\n0 <kuid:200:" +
                            std::to_string(i - 1) + ">\n}\n");
    }
    const auto status = [&](const char* letters) {
        return "+ <kuid:200:" + std::to_string(kChain) + "> : " + letters + " : SY;SCEN : C" + std::to_string(kChain) +
               "\n" + kOk;
    };
    const std::string top = "<kuid:200:" + std::to_string(kChain) + ">";
    // The chain ends in <kuid:200:1>, which is missing until it is installed.
    EXPECT_EQ(inst_.Run({"status", top}, "", kStack).out, status("eIadLMe"));
    inst_.WriteFile("incoming/c1/config.txt",
                    "kuid <kuid:200:1>\nusername \"C1\"\nkind \"scenery\"\nkestro-build 3.0\n");
    EXPECT_EQ(inst_.Run({"installfrompath", inst_.Root() + "/incoming"}, "", kStack).out,
              "+ <kuid:200:1> : $pym_installed\n" + std::string(kOk));
    EXPECT_EQ(inst_.Run({"status", top}, "", kStack).out, status("eIadLme"));
    // Commits the asset on which the whole chain rests, so that work passed on to dependent assets
    // would also have to cope with the small stack.
    ProgramResult commit = inst_.Run({"commit", "<kuid:200:1>"}, "", kStack);
    EXPECT_EQ(commit.out, kOk);
    EXPECT_EQ(commit.exitCode, 0);
    EXPECT_EQ(inst_.Run({"status", top}, "", kStack).out, status("eIadLme"));
}

TEST_F(AssetCommands, ArgumentsAreChecked) {
    const std::string missing = "- <NULL> : Missing AssetID parameter.\nOK (1 Errors, 0 Warnings)\n";
    // An empty argument counts as a missing one. For an unknown asset edit and printconfig each
    // have a message of their own, while commit and delete tell it by exit code 255 alone. The
    // kuid2 form with version 0 and no brackets finds the same asset as <kuid:100:1>.
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int exitCode;
    } cases[] = {
        {{"edit"}, missing, 255},
        {{"printconfig"}, missing, 255},
        {{"commit"}, missing, 255},
        {{"revert", ""}, missing, 255},
        {{"delete"}, missing, 255},
        {{"status"}, missing, 255},
        {{"edit", "<kuid:100:99>"}, "- <kuid:100:99> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n", 255},
        // Three numbers need the kuid2 form, and bare numbers are no KUID to a user.
        {{"edit", "<kuid:100:1:0>"}, "- <NULL> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n", 255},
        {{"status", "100:1"}, "- <NULL> : Unknown AssetID.\nOK (1 Errors, 0 Warnings)\n", 255},
        {{"status", "kuid2:100:1:0"}, Status("eIadLme"), 0},
        {{"printconfig", "<kuid:100:99>"}, "- <kuid:100:99> : Asset is not local.\nOK (1 Errors, 0 Warnings)\n", 255},
        {{"commit", "<kuid:100:99>"}, kOk, 255},
        {{"delete", "<kuid:100:99>"}, kOk, 255},
    };
    for (const Case& c : cases) {
        ProgramResult r = Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    // None of the refused edits may have left an editing folder behind.
    EXPECT_FALSE(inst_.Exists("editing/Asset One"));
}

// A folder in which every change is refused (as a read-only folder, or one
// holding a file another program has open, refuses it) fails the command
// with a line naming the asset; the asset keeps every folder still in place,
// whole and recorded, and loses only what went.
TEST(AssetCommandsRefused, ACommandThatCannotRemoveAFolderFailsAndKeepsWhatStays) {
    // Changes are refused by tracing the program, so without tracing the cases cannot be set up.
    if (!TracingAvailable()) GTEST_SKIP() << "the system does not let a test trace its child";
    const std::string failed = " : $pym_delete_file_error\nOK (1 Errors, 0 Warnings)\n";
    // Refusing the editing folder leaves the asset open, with E. Refusing the local folder lets
    // the editing folder go first, hence e. In the last case the command must go on to the other
    // asset after the failure.
    struct Case {
        std::vector<std::string> args;
        const char* refused;
        std::string out;
        const char* status;  // of asset 1 afterwards
        bool otherDeleted;
    } cases[] = {
        {{"revert", "<kuid:100:1>"}, "editing/Asset One",
         "- <kuid:100:1> : $pym_revert_file_error\nOK (1 Errors, 0 Warnings)\n", "EIadLme", false},
        {{"delete", "<kuid:100:1>"}, "editing/Asset One", "- <kuid:100:1>" + failed, "EIadLme", false},
        {{"delete", "<kuid:100:1>"}, kFolder, "- <kuid:100:1>" + failed, "eIadLme", false},
        {{"fchdeleteall"}, kFolder, "- <kuid:100:1>" + failed, "eIadLme", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " with " + c.refused + " refused");
        // Each case needs its own installation, because the commands remove folders even when they
        // fail.
        TempInstallation inst;
        inst.WriteFile(std::string(kFolder) + "/config.txt",
                       "kuid <kuid:100:1>\nusername \"Asset One\"\nkind \"scenery\"\nkestro-build 3.0\n");
        inst.WriteFile(std::string(kFolder) + "/Wall.tga", "wall");
        inst.WriteFile("local/hash-66/Other/config.txt", "kuid <kuid:100:2>\nusername \"Other\"\n");
        // Opening the asset first gives every case both folders. The note exists in the editing
        // folder alone, so its loss could not be made good from the local one.
        ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
        inst.WriteFile("editing/Asset One/notes.txt", "unsaved");

        TracedRun how;
        how.refuseBelow = inst.Root() + "/" + c.refused;
        TracedResult r = RunTraced(inst, c.args, how);
        EXPECT_EQ(r.result.out, c.out);
        EXPECT_EQ(r.result.exitCode, 255);
        // Checked in every case: when delete cannot remove the editing folder, the local folder
        // has to be whole as well.
        EXPECT_EQ(inst.ReadFile(std::string(kFolder) + "/Wall.tga"), "wall");
        EXPECT_TRUE(inst.Exists(std::string(kFolder) + "/config.txt"));
        if (std::string(c.status)[0] == 'E') {
            EXPECT_EQ(inst.ReadFile("editing/Asset One/notes.txt"), "unsaved");
        }
        // A new run without refusals reads what was recorded, so this compares the stored state
        // with the folders on disk.
        EXPECT_EQ(inst.Run({"status", "<kuid:100:1>"}).out,
                  "+ <kuid:100:1> : " + std::string(c.status) + " : SY;SCEN : Asset One\n" + kOk);
        EXPECT_EQ(inst.Run({"status", "<kuid:100:2>"}).exitCode, c.otherDeleted ? 255 : 0);
        EXPECT_EQ(inst.Exists("local/hash-66/Other"), !c.otherDeleted);
    }
}

}  // namespace
