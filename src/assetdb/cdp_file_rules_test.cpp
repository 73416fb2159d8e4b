/*
 * Runs tables of strings through the package name, path and file type rules, with no files on
 * disk. EXPECT checks let the remaining rows run after a failure, and each failure prints its
 * input.
 */
#include "assetdb/cdp_file_rules.h"

#include <gtest/gtest.h>

namespace {

TEST(CdpFileRulesTest, FileNames) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"config.txt", true},       {"Body Main (2).im", true}, {"a$b&c'd+e,f-g_h~i.tga", true},
        {"x", true},                {"", false},               {".hidden", false},
        {"~temp.txt", false},       {" lead.txt", false},      {"trail.txt ", false},
        {"a/b.txt", false},         {"a\\b.txt", false},       {"..", false},
        {"caf\xC3\xA9.txt", false}, {"star*.txt", false},      {"colon:name", false},
    };
    // The quotes make an empty name and leading or trailing blanks visible in a failure message.
    for (const Case& c : cases) EXPECT_EQ(IsValidPackageFileName(c.name), c.valid) << '"' << c.name << '"';
}

// "v1.2/x" shows that dots are fine beside other characters, while "..." shows that a segment of
// dots is refused at any length.
TEST(CdpFileRulesTest, PathsInsideThePackage) {
    struct Case {
        const char* path;
        bool valid;
    } cases[] = {
        {"textures", true},   {"textures/winter", true}, {"a\\b\\c", true},  {"v1.2/x", true},
        {"/textures", false}, {"\\textures", false},     {"a//b", false},    {"a/./b", false},
        {"a/../b", false},    {"../a", false},           {"a/..", false},    {"a/", false},
        {"", false},          {"...", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidPackagePath(c.path), c.valid) << '"' << c.path << '"';
}

TEST(CdpFileRulesTest, FileTypesIgnoreCase) {
    for (const char* name : {"config.txt", "BODY.IM", "x.Texture", "clip.wmv", "a.b.jpeg", "script.gse"})
        EXPECT_TRUE(IsPackageFileType(name)) << name;
    // "config.txt.bak" pins that the last extension decides, and "a.jpe" that the beginning of a
    // known type is not enough.
    for (const char* name : {"model.max", "txt", "config.txt.bak", "noext", "a.jpe"})
        EXPECT_FALSE(IsPackageFileType(name)) << name;
}

TEST(CdpFileRulesTest, IgnoredFiles) {
    for (const char* name : {"thumbs.db", "Thumbs.DB", "PSPBRWSE.JBF", "notes.gmw", "x.imw", ".imw"})
        EXPECT_TRUE(IsIgnoredPackageFile(name)) << name;
    // "imw" is one character below the suffix length, where ".imw" above just reaches it.
    for (const char* name : {"notes.GMW", "imw", "thumbs.db.txt", "a.imwx", ""})
        EXPECT_FALSE(IsIgnoredPackageFile(name)) << name;
}

}  // namespace
