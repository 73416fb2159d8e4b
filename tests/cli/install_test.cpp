// Packages in and out of temporary installations: createcdp writes a package
// of assets that installcdp puts into another installation file for file,
// installfrompath takes asset folders, fchparse lists a package, and the
// failures of each with their exact messages and exit codes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "assetdb/asset_index.h"
#include "assetdb/cdp_package.h"
#include "assetdb/index_file.h"
#include "program_runner.h"

namespace {

namespace fs = std::filesystem;

// The text begins with OK even when errors are counted, so the counts and the exit code are what
// tell success from failure. An installfrompath run that finds nothing to install prints exactly
// this text and still exits with 255.
const char kOk[] = "OK (0 Errors, 0 Warnings)\n";

using FileMap = std::map<std::string, std::string>;

// Every byte value, and a long run that compresses well.
std::string Binary() {
    // Because 7 has no factor in common with 256, the low bytes of i * 7 run through all 256
    // values before they repeat. For example, i = 37 gives 259, which is stored as byte 3. The 512
    // steps therefore hold each value twice, zero bytes and line ends included.
    std::string bytes;
    for (int i = 0; i < 512; ++i) bytes += static_cast<char>(i * 7);
    return bytes;
}

// An asset folder below the root: a config.txt of the KUID and the files.
void WriteAsset(const TempInstallation& inst, const std::string& folder, const std::string& kuid,
                const std::string& name, const FileMap& files) {
    // The values written here show up in later expectations: kind "scenery" is reported by status
    // as SY;SCEN, and fchparse lists 3.0 as the build. The name goes between quotes unescaped, so
    // it must not contain a quote itself.
    inst.WriteFile(folder + "/config.txt",
                   "kuid " + kuid + "\nusername \"" + name + "\"\nkind \"scenery\"\nkestro-build 3.0\n");
    for (const auto& [path, bytes] : files) inst.WriteFile(folder + "/" + path, bytes);
}

// The files below a folder with their contents, names relative to it.
FileMap Files(const std::string& folder) {
    // Directories are skipped, so an empty folder leaves no trace in the map. A folder that does
    // not exist makes the iterator throw, which fails the calling test.
    FileMap files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode keeps line ends and the bytes of Binary() unchanged, so contents can be
        // compared exactly.
        std::ifstream in(entry.path(), std::ios::binary);
        // The generic form uses forward slashes on any platform, so a nested key such as
        // "sub/detail.txt" matches the literals in the tests.
        files[fs::relative(entry.path(), folder).generic_string()] =
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The map is taken by value, so the caller's map keeps its entries. Erasing a name that is absent
// does nothing, so a test that needs the file to exist must check that separately.
FileMap Without(FileMap files, std::initializer_list<const char*> names) {
    for (const char* name : names) files.erase(name);
    return files;
}

// The record fields of each asset in an index file, by content id.
struct IndexedAsset {
    // Folder of the committed files, relative to the installation root.
    std::string local;
    // Folder of the open edit copy, also relative to the root; empty when the asset is not open
    // for edit.
    std::string editing;
};
// Reads through the global gPymAssetIndex, so it is called between program runs and not while
// another read is in use. The content id alone is the key: two assets that differ only in user id
// or version would overwrite each other, so the tests give their assets distinct content ids.
std::map<int32_t, IndexedAsset> ReadIndex(const TempInstallation& inst) {
    std::map<int32_t, IndexedAsset> assets;
    // When the index cannot be opened the map stays empty, so a size of 0 means either no records
    // or no readable index.
    if (OpenAndReadAssetIndex(inst.Root() + "/assets.wkx"))
        for (int32_t i = 0; i < gPymAssetIndex.RecordCount(); ++i) {
            const PymAssetRecord* r = gPymAssetIndex.RecordAt(size_t(i));
            // A substPath takes precedence and is relative to local/, while localFolder is used as
            // it stands. Both branches thus give a path that can be appended to the installation
            // root.
            std::string local = r->substPath.IsEmpty() ? r->localFolder.Std() : "local/" + r->substPath.Std();
            assets[r->kuid.content] = {local, r->editingFolder.Std()};
        }
    // The strings were copied into the map above, so the records can go. Clearing keeps them from
    // leaking into the next read, which may be of another installation.
    gPymAssetIndex.Clear();
    return assets;
}

// The mixed case of Sub/Detail.TXT is there to show that installing lower-cases names, folders
// included, while contents stay as they were.
const FileMap kSignalBox = {{"readme.txt", "Signal box notes\n"}, {"Sub/Detail.TXT", "lamp"}, {"body.im", Binary()}};
// These cover the two extremes of size: 20000 equal bytes that compress well, and a file of no
// bytes at all.
const FileMap kShed = {{"shed.txt", std::string(20000, 's')}, {"empty.txt", ""}};

// An installation holding the two sample assets.
void WriteSamples(const TempInstallation& inst) {
    // The folders are placed straight under local/ with a plain config.txt, without any install
    // command, so the first program run has to find them on disk by itself.
    WriteAsset(inst, "local/hash-65/Signal Box", "<kuid:100:1>", "Signal Box", kSignalBox);
    WriteAsset(inst, "local/hash-66/Shed", "<kuid2:100:2:1>", "Shed", kShed);
}

TEST(InstallCommands, CreatedPackageInstallsFileForFileAndStaysIndexed) {
    TempInstallation from, to;
    WriteSamples(from);
    const std::string package = to.Root() + "/incoming/Pack.cdp";
    // createcdp does not make missing folders; it fails with an error, as CreateCdpFailures shows.
    // The folder must therefore exist before the run.
    fs::create_directories(to.Root() + "/incoming");
    ProgramResult made = from.Run({"createcdp", package, "<kuid:100:1>", "<kuid2:100:2:1>"});
    EXPECT_EQ(made.out, kOk);
    EXPECT_EQ(made.err, "");
    ASSERT_EQ(made.exitCode, 0);

    // The command is given in upper case here and in lower case elsewhere, so this also checks
    // that its case does not matter.
    ProgramResult installed = to.Run({"INSTALLCDP", package});
    EXPECT_EQ(installed.out, "+ <kuid:100:1> : $pym_installed\n+ <kuid2:100:2:1> : $pym_installed\n" +
                                 std::string(kOk));
    EXPECT_EQ(installed.exitCode, 0);

    // The index written at shut-down holds both, committed.
    std::map<int32_t, IndexedAsset> index = ReadIndex(to);
    // This has to stop the test on a mismatch, because index[1] and index[2] would otherwise
    // insert blank entries for missing assets and the checks on editing would pass.
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].editing, "");
    EXPECT_EQ(index[2].editing, "");
    const FileMap lowerCased = {{"readme.txt", kSignalBox.at("readme.txt")},
                                {"sub/detail.txt", "lamp"},
                                {"body.im", Binary()}};
    // config.chump is produced by the installation and was not among the source files, so it is
    // left out of the comparison. The rest must match exactly, which also means that a leftover
    // config.txt would fail the test.
    EXPECT_EQ(Without(Files(to.Root() + "/" + index[1].local), {"config.chump"}), lowerCased);
    EXPECT_EQ(Without(Files(to.Root() + "/" + index[2].local), {"config.chump"}), kShed);
    EXPECT_TRUE(Files(to.Root() + "/" + index[1].local).count("config.chump"));

    // The next start reads that index.
    ProgramResult status = to.Run({"status", "<kuid:100:1>"});
    // The first status letter is lower case for an asset that is not open for edit. The next test
    // gets EIadLme for the same asset once it has an editing folder.
    EXPECT_EQ(status.out, "+ <kuid:100:1> : eIadLme : SY;SCEN : Signal Box\n" + std::string(kOk));
    ProgramResult config = to.Run({"printconfig", "<kuid2:100:2:1>"});
    EXPECT_NE(config.out.find("\"Shed\""), std::string::npos) << config.out;
}

TEST(InstallCommands, InstallingOverAnAssetOnDiskLeavesItOpenForEdit) {
    TempInstallation inst;
    WriteSamples(inst);
    ASSERT_EQ(inst.Run({"createcdp", inst.Root() + "/pack.cdp", "<kuid:100:1>"}).exitCode, 0);
    // The file is changed after the package was made, so package and disk hold different texts and
    // the checks below can tell which one ended up where.
    inst.WriteFile("local/hash-65/Signal Box/readme.txt", "changed since");
    ProgramResult r = inst.Run({"installcdp", inst.Root() + "/pack.cdp"});
    EXPECT_EQ(r.out, "+ <kuid:100:1> : $pym_installed\n" + std::string(kOk));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(inst.ReadFile("local/hash-65/Signal Box/readme.txt"), "changed since");
    std::map<int32_t, IndexedAsset> index = ReadIndex(inst);
    // Without an editing folder the paths below would start at "/readme.txt", so the test stops
    // here if the field is empty.
    ASSERT_NE(index[1].editing, "");
    // The package's text goes to the edit copy while the committed folder keeps the newer one, so
    // neither version is lost.
    EXPECT_EQ(inst.ReadFile(index[1].editing + "/readme.txt"), kSignalBox.at("readme.txt"));
    EXPECT_TRUE(inst.Exists(index[1].editing + "/config.txt"));
    EXPECT_EQ(inst.Run({"status", "<kuid:100:1>"}).out,
              "+ <kuid:100:1> : EIadLme : SY;SCEN : Signal Box\n" + std::string(kOk));
}

// Edits not yet committed are never installed over: the item is refused.
TEST(InstallCommands, InstallingOverAnAssetOpenForEditKeepsTheEdits) {
    TempInstallation inst;
    WriteSamples(inst);
    // The package has to be made before the edit command, since createcdp refuses an asset that is
    // open for edit.
    ASSERT_EQ(inst.Run({"createcdp", inst.Root() + "/pack.cdp", "<kuid:100:1>"}).exitCode, 0);
    ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    const std::string editing = inst.Root() + "/editing/Signal Box";
    inst.WriteFile("editing/Signal Box/readme.txt", "unsaved notes");
    // A snapshot of the whole folder, taken after the change, lets the later comparison catch
    // added or removed files as well as altered ones.
    const FileMap edited = Files(editing);
    ProgramResult r = inst.Run({"installcdp", inst.Root() + "/pack.cdp"});
    EXPECT_EQ(r.out, "- <kuid:100:1> : $pym_already_open_for_edit\nOK (1 Errors, 0 Warnings)\n");
    // The only item was refused, so the command as a whole fails.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_EQ(Files(editing), edited);
    EXPECT_EQ(ReadIndex(inst)[1].editing, "editing/Signal Box");
}

TEST(InstallCommands, InstallCdpFailures) {
    TempInstallation inst;
    // The file sits in bin/ because the last case names it without a folder, and such a path is
    // resolved from there.
    inst.WriteFile("bin/damaged.cdp", "ZRC$ cut short");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"installcdp"}, "- <NULL> : Missing input filepath parameter.\nOK (1 Errors, 0 Warnings)\n"},
        {{"installcdp", ""}, "- <NULL> : Missing input filepath parameter.\nOK (1 Errors, 0 Warnings)\n"},
        {{"installcdp", inst.Root() + "/none.cdp"}, "- <NULL> : $pym_unreadable_cdp\nOK (1 Errors, 0 Warnings)\n"},
        // A relative path is read from the program's folder.
        {{"installcdp", "damaged.cdp"}, "- <NULL> : $pym_unreadable_cdp\nOK (1 Errors, 0 Warnings)\n"},
    };
    // The cases share one installation and run in order. The check after the loop then shows that
    // none of them left an asset in the index.
    for (const Case& c : cases) {
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.exitCode, 255);
    }
    EXPECT_EQ(ReadIndex(inst).size(), 0u);
}

TEST(InstallCommands, InstallFromPathTakesEveryAssetFolder) {
    TempInstallation inst;
    WriteAsset(inst, "incoming/Good One", "<kuid:100:5>", "Good One", {{"Readme.txt", "good"}});
    // This folder lies inside another asset's folder, so it is taken as part of that asset despite
    // its own config.txt. KUID <kuid:100:6> is never installed, and its config.txt turns up as
    // part/config.txt below.
    WriteAsset(inst, "incoming/Good One/part", "<kuid:100:6>", "Part", {});
    // The leading space in the file name is what gets this asset refused. Its parent folder
    // "group" has no config.txt, so it is only searched and is not an asset itself.
    WriteAsset(inst, "incoming/group/Bad", "<kuid:100:7>", "Bad", {{" leading.txt", "x"}});
    inst.WriteFile("incoming/group/notes.txt", "not an asset");
    ProgramResult r = inst.Run({"installfrompath", inst.Root() + "/incoming"});
    EXPECT_EQ(r.out,
              "+ <kuid:100:5> : $pym_installed\n"
              "- <NULL> : $pym_package_file_bad_name\n"
              "! <NULL> : $pym_skipping_asset_at\n"
              "OK (1 Errors, 1 Warnings)\n");
    // One refused folder does not fail the command as long as another was installed; the error
    // shows only in the counts.
    EXPECT_EQ(r.exitCode, 0);
    std::map<int32_t, IndexedAsset> index = ReadIndex(inst);
    ASSERT_EQ(index.size(), 1u);
    // installfrompath leaves the asset open for edit, so its files are looked for in the editing
    // folder, and the commit below is a separate step.
    FileMap editing = Files(inst.Root() + "/" + index[5].editing);
    EXPECT_EQ(editing.count("config.txt"), 1u);
    EXPECT_EQ(editing.count("part/config.txt"), 1u);
    EXPECT_EQ(editing["readme.txt"], "good");
    EXPECT_EQ(inst.Run({"commit", "<kuid:100:5>"}).out, kOk);

    // Writing a file is a way to get a folder that exists but holds no asset. The command then
    // reports no error and yet exits with 255.
    inst.WriteFile("empty/.keep.txt", "");
    WriteAsset(inst, "failing/group/Bad", "<kuid:100:8>", "Bad", {{" leading.txt", "x"}});
    // An empty config.txt cannot be read as an asset. That counts as a warning only, which is why
    // the expected totals are one error and two warnings.
    inst.WriteFile("failing/Unreadable/config.txt", "");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } failures[] = {
        {{"installfrompath"}, "- <NULL> : Missing input path parameter.\nOK (1 Errors, 0 Warnings)\n"},
        {{"installfrompath", inst.Root() + "/nowhere"}, "- <NULL> : Invalid input path.\nOK (1 Errors, 0 Warnings)\n"},
        {{"installfrompath", inst.Root() + "/empty"}, kOk},
        // Asset folders were found, and none of them could be installed.
        {{"installfrompath", inst.Root() + "/failing"},
         "- <NULL> : $pym_package_file_bad_name\n"
         "! <NULL> : $pym_skipping_asset_at\n"
         "! <NULL> : $pym_unable_read_config_at\n"
         "OK (1 Errors, 2 Warnings)\n"},
    };
    for (const Case& c : failures) {
        ProgramResult f = inst.Run(c.args);
        EXPECT_EQ(f.out, c.out) << c.args.size();
        EXPECT_EQ(f.exitCode, 255);
    }
}

// User ids from 2^24 up: through config.chump, the index file and a package
// each KUID comes back as written.
TEST(InstallCommands, KuidsOfHighUserIdsSurviveEveryStoredForm) {
    TempInstallation inst, other;
    // 16777216 is 2^24, the first value that no longer fits in 24 bits, and 33554431 is 2^25 - 1,
    // with all 25 bits set. The last KUID also carries a version, 126, so a user id that spilled
    // into a neighbouring field would show.
    const std::vector<std::string> kuids = {"<kuid:16777216:1>", "<kuid:20000000:77>", "<kuid2:33554431:5:126>"};
    for (size_t i = 0; i < kuids.size(); ++i)
        WriteAsset(inst, "incoming/a" + std::to_string(i), kuids[i], "High " + std::to_string(i), {});
    ProgramResult installed = inst.Run({"installfrompath", inst.Root() + "/incoming"});
    EXPECT_EQ(installed.exitCode, 0) << installed.out;
    std::vector<std::string> createArgs = {"createcdp", inst.Root() + "/high.cdp"};
    for (size_t i = 0; i < kuids.size(); ++i) {
        const std::string& kuid = kuids[i];
        EXPECT_NE(installed.out.find("+ " + kuid + " : $pym_installed\n"), std::string::npos) << installed.out;
        // The commit is also needed for the package below, because installfrompath leaves the
        // assets open for edit and createcdp refuses those.
        EXPECT_EQ(inst.Run({"commit", kuid}).out, kOk) << kuid;  // writes config.chump
        ProgramResult status = inst.Run({"status", kuid});      // reads the index file
        EXPECT_EQ(status.out, "+ " + kuid + " : eIadLme : SY;SCEN : High " + std::to_string(i) + "\n" + kOk);
        ProgramResult config = inst.Run({"printconfig", kuid});
        // The line end is part of the search, so the KUID must be the last thing on its line.
        EXPECT_NE(config.out.find(kuid + "\r\n"), std::string::npos) << config.out;
        createArgs.push_back(kuid);
    }
    ASSERT_EQ(inst.Run(createArgs).exitCode, 0);
    // A second installation has never seen these KUIDs, so what it prints can come only from the
    // package.
    ProgramResult moved = other.Run({"installcdp", inst.Root() + "/high.cdp"});
    EXPECT_EQ(moved.out, "+ <kuid:16777216:1> : $pym_installed\n+ <kuid:20000000:77> : $pym_installed\n"
                         "+ <kuid2:33554431:5:126> : $pym_installed\n" +
                             std::string(kOk));
}

TEST(InstallCommands, CreateCdpFailures) {
    TempInstallation inst;
    WriteSamples(inst);
    ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    const std::string out = inst.Root() + "/out.cdp";
    const std::string nowhere = inst.Root() + "/missing/out.cdp";
    // Stands in for an earlier package at the output path, to show that a failed run does not
    // replace or truncate it.
    const std::string old = "the package written before";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"createcdp"}, "- <NULL> : Missing output path parameter.\nOK (1 Errors, 0 Warnings)\n"},
        {{"createcdp", inst.Root() + "/out.txt", "<kuid:100:1>"},
         "- <NULL> : The output filename must have a .cdp extension.\nOK (1 Errors, 0 Warnings)\n"},
        {{"createcdp", out, "<kuid2:100:2:1>", "kuid"}, "- <NULL> : Invalid AssetID.\nOK (1 Errors, 0 Warnings)\n"},
        {{"createcdp", out, "<kuid:100:99>"}, "- <kuid:100:99> : Asset is not local.\nOK (1 Errors, 0 Warnings)\n"},
        // The asset open for edit cannot go in: no package is written, and the command fails.
        {{"createcdp", out, "<kuid:100:1>", "<kuid2:100:2:1>"},
         "- <kuid:100:1> : $pym_already_open_for_edit\nOK (1 Errors, 0 Warnings)\n"},
        {{"createcdp", nowhere, "<kuid2:100:2:1>"},
         "- <NULL> : Unable to write archive file \"" + nowhere + "\": no new file can be made in the folder \"" +
             inst.Root() + "/missing\" (No such file or directory).\nOK (1 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : cases) {
        // Written anew before each run, so damage done by one case cannot carry over into the
        // check of the next.
        inst.WriteFile("out.cdp", old);
        ProgramResult r = inst.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.exitCode, 255);
        EXPECT_EQ(inst.ReadFile("out.cdp"), old);
        EXPECT_FALSE(fs::exists(nowhere));
    }

    // Lenient KUIDs, and no KUID at all: an empty package that reads as one.
    SoupHandle package;
    // The asset was opened for edit at the start of the test and would still be refused; revert
    // closes it so that it can be packed.
    ASSERT_EQ(inst.Run({"revert", "<kuid:100:1>"}).exitCode, 0);
    ProgramResult lenient = inst.Run({"createcdp", out, "100:1"});
    EXPECT_EQ(lenient.exitCode, 0) << lenient.out;
    // ReadCdpArchive returns an error text, so an empty result means success and the handle may be
    // used.
    ASSERT_TRUE(ReadCdpArchive(out, Qub::PString(), package).IsEmpty());
    EXPECT_EQ(CountCdpArchiveAssets(package), 1u);
    // The result is a position counted from 0, so 0 means the first asset here. The lenient
    // "100:1" was read as user 100, content 1, version 0.
    EXPECT_EQ(FindCdpArchiveAsset(package, KUID(100, 1, 0)), 0);
    // The output file still holds the package of one asset, so the count of 0 below also proves
    // that it was replaced.
    ProgramResult empty = inst.Run({"createcdp", out});
    EXPECT_EQ(empty.out, kOk);
    EXPECT_EQ(empty.exitCode, 0);
    ASSERT_TRUE(ReadCdpArchive(out, Qub::PString(), package).IsEmpty());
    EXPECT_EQ(CountCdpArchiveAssets(package), 0u);
}

// A package the test writes itself, with a thumbnail at its root.
std::string WriteListedPackage(const TempInstallation& source, const std::string& path, bool secondBroken) {
    // The checks in this helper are EXPECTs because gtest's ASSERT macros return without a value
    // and cannot be used in a function that returns a string.
    EXPECT_EQ(source.Run({"createcdp", path, "<kuid:100:1>", "<kuid2:100:2:1>"}).exitCode, 0);
    SoupHandle package;
    EXPECT_TRUE(ReadCdpArchive(path, Qub::PString(), package).IsEmpty());
    SoupHandle first = GetCdpArchiveAsset(package, 0);
    first.SetString("description", "Line one\r\nc:\\line two");
    // An unsupported compression name makes only the second item fail, after the first has already
    // been installed.
    if (secondBroken) GetCdpArchiveAsset(package, 1).SetString("compression", "ZIP");
    const std::string jpeg = "JPEG bytes";
    RefMP<ZRCRawDataCore> raw = ZRCRawDataCore::CreateCopy(jpeg.size(), jpeg.data());
    // The thumbnail becomes a child of the package's root and not of an asset, which is why
    // fchparse writes the same picture for both assets.
    ZRCChunk::Ref thumbnail = package.GetChunk()->CreateChunk(kZRCRaw, raw.Get());
    package.GetChunk()->AddChild(Qub::PString("thumbnail"), thumbnail.Get());
    EXPECT_TRUE(WriteCdpArchive(package, path).IsEmpty());
    return path;
}

TEST(InstallCommands, FchParseInstallsListsAndWritesEachAsset) {
    TempInstallation source, inst;
    WriteSamples(source);
    fs::create_directories(inst.Root() + "/listing");
    const std::string path = WriteListedPackage(source, inst.Root() + "/listing/in.cdp", false);
    ProgramResult r = inst.Run({"fchparse", path});
    // The expected text fixes the order: status lines of all assets, then the install results,
    // then the details asset by asset. The Obsoletes line is derived from the version:
    // <kuid2:100:2:1> is version 1, so it lists version 0, written in the short form <kuid:100:2>.
    EXPECT_EQ(r.out,
              "+ <kuid:100:1> : eIadLme : SY;SCEN : Signal Box\n"
              "+ <kuid2:100:2:1> : eIadLme : SY;SCEN : Shed\n"
              "+ <kuid:100:1> : $pym_installed\n"
              "+ <kuid2:100:2:1> : $pym_installed\n"
              "; <kuid:100:1> : Name: Signal Box\n"
              "; <kuid:100:1> : Description: Line one\\nc:\\\\line two\n"
              "; <kuid:100:1> : Kestro-build: 3.0\n"
              "; <kuid:100:1> : Dependencies: \n"
              "; <kuid:100:1> : Obsoletes: \n"
              "; <kuid:100:1> : kind: scenery\n"
              "; <kuid:100:1> : alias-kuid: <NULL>\n"
              "; <kuid:100:1> : category-region: \n"
              "; <kuid:100:1> : category-era: \n"
              "; <kuid:100:1> : category-class: \n"
              "; <kuid2:100:2:1> : Name: Shed\n"
              "; <kuid2:100:2:1> : Description: \n"
              "; <kuid2:100:2:1> : Kestro-build: 3.0\n"
              "; <kuid2:100:2:1> : Dependencies: \n"
              "; <kuid2:100:2:1> : Obsoletes: <kuid:100:2>\n"
              "; <kuid2:100:2:1> : kind: scenery\n"
              "; <kuid2:100:2:1> : alias-kuid: <NULL>\n"
              "; <kuid2:100:2:1> : category-region: \n"
              "; <kuid2:100:2:1> : category-era: \n"
              "; <kuid2:100:2:1> : category-class: \n" +
                  std::string(kOk));
    EXPECT_EQ(r.exitCode, 0);
    // File names come from the KUID with the angle brackets dropped and the colons turned into
    // spaces: <kuid2:100:2:1> becomes "kuid2 100 2 1".
    EXPECT_EQ(inst.ReadFile("listing/kuid 100 1.jpg"), "JPEG bytes");
    EXPECT_EQ(inst.ReadFile("listing/kuid2 100 2 1.jpg"), "JPEG bytes");
    for (const char* name : {"listing/kuid 100 1.cdp", "listing/kuid2 100 2 1.cdp"}) {
        SoupHandle written;
        ASSERT_TRUE(ReadCdpArchive(inst.Root() + "/" + name, Qub::PString(), written).IsEmpty()) << name;
        // The count is checked first because asset 0 is fetched on the next line and must exist.
        ASSERT_EQ(CountCdpArchiveAssets(written), 1u);
        EXPECT_TRUE(PackageItemChecksumMatches(GetCdpArchiveAsset(written, 0)));
    }
    std::map<int32_t, IndexedAsset> index = ReadIndex(inst);
    EXPECT_EQ(index[1].editing, "");
    EXPECT_NE(index[1].local, "");
}

// Texts of the package with line ends in them: the name on the status line,
// the kind, the category and a value that the check complains about.
TEST(InstallCommands, FchParseListsEveryTextOfThePackageOnItsOwnLine) {
    TempInstallation source, inst;
    WriteSamples(source);
    fs::create_directories(inst.Root() + "/listing");
    const std::string path = inst.Root() + "/listing/in.cdp";
    ASSERT_EQ(source.Run({"createcdp", path, "<kuid:100:1>", "<kuid2:100:2:1>"}).exitCode, 0);
    SoupHandle package;
    ASSERT_TRUE(ReadCdpArchive(path, Qub::PString(), package).IsEmpty());
    SoupHandle first = GetCdpArchiveAsset(package, 0);
    // Each of these texts continues after a line end with something that looks like a result line.
    // Printed raw, it would be indistinguishable from a real error to whoever reads the output
    // line by line.
    first.SetString("username", "Signal\n- <NULL> : forged name");
    first.SetString("kind", "scenery\r\n- <NULL> : forged kind");
    first.SetString("category-class", "BC\n- <NULL> : forged class");
    GetCdpArchiveAsset(package, 1).SetString("category-region", "XX\n- <NULL> : forged region");
    ASSERT_TRUE(WriteCdpArchive(package, path).IsEmpty());

    ProgramResult r = inst.Run({"fchparse", path});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out.find("\n- <NULL> : forged"), std::string::npos) << r.out;
    // The kind is printed in lower case, so a raw line end there would produce "<null>" and slip
    // past the search above.
    EXPECT_EQ(r.out.find("\n- <null> : forged"), std::string::npos) << r.out;
    // The escaped forms must be present too, which shows that the texts were listed and not
    // dropped. A CR LF pair, as in the kind, becomes a single \n. The last entry has no line end
    // because the message continues after that point.
    for (const char* line : {
             "+ <kuid:100:1> : eIadLmE :  : Signal\\n- <NULL> : forged name\n",
             "; <kuid:100:1> : kind: scenery\\n- <null> : forged kind\n",
             "; <kuid:100:1> : category-class: BC\\n- <NULL> : forged class\n",
             "! <kuid2:100:2:1> : Value 'XX\\n- <NULL> : forged region' of tag 'category-region' is not in its list",
         })
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(InstallCommands, FchParseRevertsEverythingWhenAnItemFails) {
    TempInstallation source, inst;
    WriteSamples(source);
    fs::create_directories(inst.Root() + "/listing");
    const std::string path = WriteListedPackage(source, inst.Root() + "/listing/in.cdp", true);
    ProgramResult r = inst.Run({"fchparse", path});
    // The first item's success line stays in the output although its install is undone afterwards,
    // so a "+" line alone does not prove that the asset is there. The two errors are the failed
    // item and the abort line.
    EXPECT_EQ(r.out,
              "+ <kuid:100:1> : $pym_installed\n"
              "- <kuid2:100:2:1> : $pym_failed_install\n"
              "- <NULL> : Aborted processing\n"
              "OK (2 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    // The package's bytes are read from the same file on both sides, so this really compares
    // names: no .jpg or single-asset .cdp may remain beside in.cdp.
    EXPECT_EQ(Files(inst.Root() + "/listing"), (FileMap{{"in.cdp", inst.ReadFile("listing/in.cdp")}}));
    EXPECT_EQ(ReadIndex(inst).size(), 0u);
    // The editing folder may be absent or empty. Existence is tested first because fs::is_empty
    // throws for a path that does not exist.
    EXPECT_FALSE(fs::exists(inst.Root() + "/editing") && !fs::is_empty(inst.Root() + "/editing"));

    struct Case {
        std::vector<std::string> args;
        std::string out;
    } failures[] = {
        {{"fchparse"}, "- <NULL> : Missing CDP filepath.\nOK (1 Errors, 0 Warnings)\n"},
        {{"fchparse", inst.Root() + "/none.cdp"}, "- <NULL> : $pym_unreadable_cdp\nOK (1 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : failures) {
        ProgramResult f = inst.Run(c.args);
        EXPECT_EQ(f.out, c.out);
        EXPECT_EQ(f.exitCode, 255);
    }
}

}  // namespace
