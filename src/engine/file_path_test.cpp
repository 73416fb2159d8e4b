/*
 * Checks the functions that decide whether a path stays inside a folder, along with AddExt, on
 * literal paths that need nothing on disk. The cases cover both separators, the root and the
 * current folder.
 */
#include "engine/file_path.h"

#include <gtest/gtest.h>

namespace {

TEST(FilePath, MakeRelativeTo) {
    struct Case {
        const char* path;
        const char* folder;
        bool below;
        const char* relative;
    } cases[] = {
        {"/root/local/a", "/root", true, "local/a"},
        {"/root\\local\\a\\", "/root/", true, "local/a"},
        {"/root", "/root", true, "."},
        {"/rootless/a", "/root", false, ""},
        {"/root/../etc", "/root", false, ""},
        {"/other", "/", true, "other"},
        {"a/b", ".", true, "a/b"},
        {"../b", ".", false, ""},
    };
    for (const Case& c : cases) {
        std::string relative;
        EXPECT_EQ(Qub::Path::MakeRelativeTo(c.path, c.folder, relative), c.below) << c.path;
        // relative is compared only on success, since MakeRelativeTo leaves it untouched when it
        // returns false.
        if (c.below) {
            EXPECT_EQ(relative, c.relative) << c.path;
        }
    }
}

TEST(FilePath, ClimbsOutAndAddExt) {
    EXPECT_TRUE(Qub::Path::ClimbsOut(".."));
    EXPECT_TRUE(Qub::Path::ClimbsOut("a/../../b"));
    EXPECT_TRUE(Qub::Path::ClimbsOut("..\\x"));
    EXPECT_FALSE(Qub::Path::ClimbsOut("a/../b"));
    // A name that merely begins with two dots is an ordinary component, not a step to the parent.
    EXPECT_FALSE(Qub::Path::ClimbsOut("..a/b"));
    EXPECT_EQ(Qub::Path::AddExt("name", "txt"), "name.txt");
    EXPECT_EQ(Qub::Path::AddExt("name", ".txt"), "name.txt");
    EXPECT_EQ(Qub::Path::AddExt("name", ""), "name");
}

}  // namespace
