// The validate command on temporary installations with the shipped
// validation data: findings printed under the asset's KUID, the command's
// own failures, and start-up without the data folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "program_runner.h"

namespace {

// The folder of a local asset <kuid:100:id>, in its hash folder.
std::string AssetFolder(int id, const std::string& name) {
    char hash[16];
    std::snprintf(hash, sizeof hash, "hash-%02X", (100 ^ id) & 0xFF);
    return "local/" + std::string(hash) + "/" + name;
}

void WriteAsset(const TempInstallation& inst, int id, const std::string& name, const std::string& lines) {
    inst.WriteFile(AssetFolder(id, name) + "/config.txt",
                   "kuid <kuid:100:" + std::to_string(id) + ">\nusername \"" + name + "\"\n" + lines);
}

class Validate : public ::testing::Test {
protected:
    ProgramResult Run(const std::string& kuid) const { return inst_.Run({"validate", kuid}); }
    TempInstallation inst_;
};

TEST_F(Validate, ACleanAssetHasNoFindings) {
    WriteAsset(inst_, 1, "Shed",
               "kind \"scenery\"\nkestro-build 3\ncategory-class \"BIN\"\ncategory-region \"GB;US\"\n"
               "description \"A shed\"\n");
    ProgramResult r = Run("<kuid:100:1>");
    EXPECT_EQ(r.out, "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Validate, FindingsArePrintedUnderTheAssetAndDoNotFailTheCommand) {
    WriteAsset(inst_, 2, "Lamp", "kind \"scenery\"\nkestro-build 3\n");
    WriteAsset(inst_, 1, "Shed",
               "kind \"scenery\"\nkestro-build 3\ncategory-region \"XX\"\ncolour \"red\"\n"
               "kuid-table\n{\n  0 <kuid:100:2>\n  1 <kuid:100:9>\n}\n"
               "mesh-table\n{\n  default\n  {\n    mesh \"shed.im\"\n  }\n  night\n  {\n    mesh \"dark.im\"\n"
               "    night-mesh-base \"day\"\n  }\n}\n");
    ProgramResult r = Run("<KUID:100:1>");
    // The export passes (the emptied region and the unknown reference fail
    // no writer), so its findings stay out.
    EXPECT_EQ(r.out,
              "! <kuid:100:1> : Value 'XX' of tag 'category-region' is not in its list and was removed\n"
              "- <kuid:100:1> : Unknown tag 'colour' in 'scenery'\n"
              "- <kuid:100:1> : Mesh 'Shed/shed.im' not found\n"
              "- <kuid:100:1> : Mesh 'Shed/dark.im' not found\n"
              "OK (3 Errors, 1 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Validate, LegacyConfigurationsAreUpgradedBeforeTheCheck) {
    WriteAsset(inst_, 3, "Old",
               "name \"Old Lamp\"\nkind \"scenery\"\nasset-filename \"lamp\"\ncategory-region-0 \"gb\"\n"
               "copyright \"nobody\"\n");
    inst_.WriteFile(AssetFolder(3, "Old") + "/lamp.texture", "compiled");
    ProgramResult r = Run("<kuid:100:3>");
    EXPECT_EQ(r.out, "- <kuid:100:3> : Mesh 'Old/lamp.im' not found\n"
                     "! <kuid:100:3> : Compiled texture '" + inst_.Root() + "/" + AssetFolder(3, "Old") +
                         "/lamp.texture' has no texture description\n"
                     "OK (1 Errors, 1 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Validate, AssetsOfNewerOrObsoleteKindsAreNotChecked) {
    WriteAsset(inst_, 4, "Future", "kind \"scenery\"\nkestro-build 3.5\ncolour \"red\"\n");
    WriteAsset(inst_, 5, "Pond", "kind \"Water\"\nkestro-build 3\n");
    ProgramResult r = inst_.Run({"validate", "<kuid:100:4>"});
    EXPECT_EQ(r.out, "- <kuid:100:4> : $vesk_future_asset\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
    r = inst_.Run({"validate", "<kuid:100:5>"});
    EXPECT_EQ(r.out, "! <kuid:100:5> : $vesk_obsolete_water\nOK (0 Errors, 1 Warnings)\n");
}

TEST_F(Validate, TheCommandFailsWithoutAnAssetToCheck) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"validate"}, "- <NULL> : Missing AssetID parameter.\nOK (1 Errors, 0 Warnings)\n"},
        {{"validate", "<kuid:100:77>"}, "OK (0 Errors, 0 Warnings)\n"},
        {{"validate", "<kuid:1:2:3>"}, "OK (0 Errors, 0 Warnings)\n"},
    };
    for (const Case& c : cases) {
        ProgramResult r = inst_.Run(c.args);
        EXPECT_EQ(r.out, c.out) << c.args.size();
        EXPECT_EQ(r.exitCode, 255) << c.args.size();
    }
}

TEST_F(Validate, ABatchChecksEachAssetOnItsOwn) {
    WriteAsset(inst_, 1, "Shed", "kind \"scenery\"\nkestro-build 3\nmesh-table\n{\n  default\n  {\n    mesh \"a.im\"\n"
                                 "  }\n}\n");
    WriteAsset(inst_, 2, "Lamp", "kind \"scenery\"\nkestro-build 3\nmesh-table\n{\n  default\n  {\n    mesh \"a.im\"\n"
                                 "  }\n}\n");
    inst_.WriteFile("cmds.txt", "validate <kuid:100:1>\nvalidate <kuid:100:2>\n");
    ProgramResult r = inst_.Run({"@cmds.txt"});
    EXPECT_EQ(r.out,
              "- <kuid:100:1> : Mesh 'Shed/a.im' not found\nOK (1 Errors, 0 Warnings)\n\n"
              "- <kuid:100:2> : Mesh 'Lamp/a.im' not found\nOK (1 Errors, 0 Warnings)\n\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Validate, StartUpNeedsTheDataFolder) {
    std::filesystem::remove_all(inst_.ProgramFolder() + "/VeskData");
    ProgramResult r = inst_.Run({"version"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "- VeskLib initialisation failed.\n");
    EXPECT_EQ(r.exitCode, 255);
    // Help needs no start-up.
    EXPECT_EQ(inst_.Run({"help"}).exitCode, 0);
}

TEST_F(Validate, ShutDownWritesThePersonalDetails) {
    std::filesystem::remove(inst_.ProgramFolder() + "/VeskData/personalDetails.txt");
    ASSERT_EQ(inst_.Run({"version"}).exitCode, 0);
    std::string details = inst_.ReadFile("bin/VeskData/personalDetails.txt");
    EXPECT_NE(details.find("isbanneron"), std::string::npos);
    EXPECT_NE(details.find("author"), std::string::npos);
}

}  // namespace
