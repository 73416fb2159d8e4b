/*
 * Tests the texture filter on trees built in memory, then whole package items made from assets on
 * disk. Names flattens a tree into a list of paths, so one comparison covers both content and
 * order, and Tree does the reverse for short path lists. The fixture turns the results log into
 * plain strings in the same way, which lets the failure cases compare exact messages and their
 * sequence.
 */
#include "assetdb/package_asset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assetdb/asset_ops.h"
#include "assetdb/cdp_files.h"
#include "assetdb/cdp_package.h"
#include "assetdb/folder_scan.h"
#include "assetdb/test_installation.h"

namespace {

// The names of a tree, depth first, folders followed by "/".
void Names(const SoupHandle& tree, const std::string& prefix, std::vector<std::string>& out) {
    for (uint32_t i = 0; i < tree.GetTagCount(); ++i) {
        std::string name = prefix + std::string(tree.GetTagName(i).View());
        SoupHandle child = tree.GetContainerAt(i);
        // A null container marks a plain value; anything else is a folder, listed before its
        // contents.
        if (child.IsNull()) {
            out.push_back(name);
        } else {
            out.push_back(name + "/");
            Names(child, name + "/", out);
        }
    }
}
std::vector<std::string> Names(const SoupHandle& tree) {
    std::vector<std::string> out;
    Names(tree, "", out);
    return out;
}

SoupHandle Tree(const std::vector<std::string>& names) {
    SoupHandle tree;
    tree.MakeContainer();
    for (const std::string& name : names) {
        // Only the first slash splits the name, so Tree builds folders one level deep.
        size_t slash = name.find('/');
        if (slash == std::string::npos) {
            tree.SetString(Qub::PString(name), "x");
            continue;
        }
        Qub::PString folder(name.substr(0, slash));
        SoupHandle below = tree.GetContainer(folder);
        below.SetString(Qub::PString(name.substr(slash + 1)), "x");
        // The container is put back after each entry, which creates the folder on its first use
        // and lets later names with the same prefix join it.
        tree.SetContainer(folder, below);
    }
    return tree;
}

// A description counts only in the same container: sub/wall.texture stays although
// wall.texture.txt exists at the root. The lone texture and the lone description stay as well, and
// roof.TEXTURE goes because the case of the extension is ignored.
TEST(DropPackagedTexturesTest, DropsCompiledTexturesThatHaveTheirDescription) {
    SoupHandle tree = Tree({"wall.texture", "wall.texture.txt", "lone.texture", "roof.TEXTURE", "roof.TEXTURE.txt",
                            "other.texture.txt", "sub/body.texture", "sub/body.texture.txt", "sub/wall.texture"});
    DropPackagedTextures(tree);
    EXPECT_EQ(Names(tree), (std::vector<std::string>{"wall.texture.txt", "lone.texture", "roof.TEXTURE.txt",
                                                     "other.texture.txt", "sub/", "sub/body.texture.txt",
                                                     "sub/wall.texture"}));
}

class PackageAssetTest : public TestInstallation {
protected:
    // Gives null when the scan left no record for the KUID, so callers assert on the result before
    // going on.
    PymAssetRecord* AddLocal(const std::string& folder, const KUID& kuid, const std::string& more) {
        WriteAsset("local/" + folder, KUIDToTag(kuid).c_str(), more);
        EXPECT_TRUE(PymAddScannedAsset(folder, Qub::PString("local"), gPymAssetIndex, kScanLocal));
        return gPymAssetIndex.FindRecord(kuid);
    }
    // Each line reads "type asset text". A message without an asset leaves the middle part empty,
    // which shows as two spaces in a row.
    std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        for (size_t i = 0; i < log_.LineCount(); ++i) {
            Qub::String asset;
            log_.LineAt(i)->asset.ToText(asset);
            lines.push_back(std::to_string(log_.LineAt(i)->type) + " " + asset.Std() + " " +
                            log_.LineAt(i)->text.Std());
        }
        return lines;
    }
    ResultsLog log_;
};

// Build 2.4 lies below 2.5 and the configuration has no "asset-filename", so the item takes the
// folder's own name, Old Shed, with its space and capitals.
TEST_F(PackageAssetTest, AnInstalledAssetBecomesAnItemOfItsConfigurationAndFiles) {
    const KUID kuid(6, 1, 0);
    Write("local/hash-01/Old Shed/Wall.texture", "compiled");
    Write("local/hash-01/Old Shed/wall.texture.txt", "description");
    Write("local/hash-01/Old Shed/sub/readme.txt", "abc");
    ASSERT_NE(AddLocal("hash-01/Old Shed", kuid, "kestro-build 2.4\n"), nullptr);

    SoupHandle item = PymPackageAsset(kuid, log_, kPackageAssetCompressed | kPackageAssetDropTextures);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    EXPECT_EQ(item.GetKUID("kuid", KUID::Null()), kuid);
    EXPECT_EQ(std::string(item.GetString("asset-filename").View()), "Old Shed");
    EXPECT_EQ(std::string(GetPackageItemCompression(item).View()), "LZSS");
    EXPECT_EQ(Names(GetPackageItemFiles(item)), (std::vector<std::string>{"sub/", "sub/readme.txt", "wall.texture.txt"}));
    RefMP<ZRCRawDataCore> readme = GetPackageItemFiles(item).GetContainer("sub").GetData("readme.txt");
    ASSERT_TRUE(readme);
    // The compressed file starts with its expanded size, 3, as four little-endian bytes, followed
    // by a zero byte and the three letters unchanged. The explicit length of 8 is needed because
    // the text contains zero bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(readme->Data()), readme->Size()),
              std::string("\3\0\0\0\0abc", 8));

    // Without the flags: files raw, the compiled texture kept.
    SoupHandle raw = PymPackageAsset(kuid, log_, 0);
    EXPECT_TRUE(GetPackageItemCompression(raw).IsEmpty());
    EXPECT_EQ(Names(GetPackageItemFiles(raw)),
              (std::vector<std::string>{"sub/", "sub/readme.txt", "wall.texture", "wall.texture.txt"}));
    // The configuration the index keeps is not changed by the legacy name.
    SoupHandle config;
    ASSERT_TRUE(LoadAssetConfig(Path("local/hash-01/Old Shed"), Qub::PString(), config));
    EXPECT_FALSE(config.HasTag("asset-filename"));
}

// The three cases stop at different stages: opening the asset, the check for an open edit, and
// reading the files. Each must leave an item that the archive refuses.
TEST_F(PackageAssetTest, AnAssetThatCannotBePackagedGivesAnItemWithoutKuid) {
    const KUID open(6, 2, 0), unknown(6, 3, 0), badFile(6, 4, 0);
    ASSERT_NE(AddLocal("hash-02/open", open, ""), nullptr);
    // The handle is a temporary that goes at the end of this statement, yet the record must still
    // count as open for edit when it is packaged below.
    ASSERT_TRUE(PymOpenAsset(open, true, nullptr).IsValid());
    Write("local/hash-03/bad/tool.exe", "MZ");
    ASSERT_NE(AddLocal("hash-03/bad", badFile, ""), nullptr);
    struct Case {
        KUID kuid;
        std::vector<std::string> lines;
    } cases[] = {
        {unknown, {"3 <kuid:6:3> $pym_unable_to_open"}},
        {open, {"3 <kuid:6:2> $pym_already_open_for_edit"}},
        {badFile, {"2  $pym_package_file_bad_ext", "3 <kuid:6:4> $pym_unable_read_files"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(KUIDToTag(c.kuid).c_str());
        ResultsLog empty;
        // Assigning an empty log clears the previous case's messages, so each comparison sees only
        // its own.
        log_.Assign(empty);
        SoupHandle item = PymPackageAsset(c.kuid, log_, kPackageAssetCompressed);
        EXPECT_EQ(Lines(), c.lines);
        EXPECT_FALSE(item.HasTag("kuid"));
        SoupHandle package;
        // A non-empty result is the refusal; an empty one would mean the item was accepted.
        EXPECT_FALSE(AddAssetToCdpArchive(package, item).IsEmpty());
    }
}

}  // namespace
