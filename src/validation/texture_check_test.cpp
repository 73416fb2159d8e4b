/*
 * Exercises the folder check on small assets written to disk, comparing both the verdict and the
 * exact messages. Each check starts with cleared messages, while the files and the archive flag
 * carry over from one check to the next within a test, so the order of steps there matters.
 */
#include "validation/texture_check.h"

#include <gtest/gtest.h>

#include "engine/test_image_files.h"
#include "validation/vesk_test_fixture.h"

namespace VeskLib {
namespace {

using testimage::Tga;

class TextureCheckTest : public VeskTest {
protected:
    // The default build of 3.0 lies above the 2.9 limit, so a missing description is an error
    // unless a test passes a lower build.
    bool Check(float build = 3.0f) {
        ErrorHandler::Instance().ClearMessages();
        Data().SetBuild(build);
        Container root;
        return CheckTextureFolder(root, Path("local/hash-01/a"));
    }
    void Asset(const std::string& name, const std::string& content) { Write("local/hash-01/a/" + name, content); }
    std::string In(const std::string& name) { return Path("local/hash-01/a/" + name); }
};

TEST_F(TextureCheckTest, CompiledTexturesNeedTheirDescription) {
    Asset("a.texture", "compiled");
    EXPECT_FALSE(Check(2.5f));
    EXPECT_EQ(Warnings(), (std::vector<std::string>{M(186, {In("a.texture")})}));
    // 2.9 sits on the limit itself, which already counts as an error.
    EXPECT_FALSE(Check(2.9f));
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(186, {In("a.texture")})}));
    Data().SetArchiveFlag(true);
    EXPECT_TRUE(Check());
    // The flag has to be off again, or the next check would pass even without the description
    // file.
    Data().SetArchiveFlag(false);
    // An empty description names no images, so its presence alone satisfies the check.
    Asset("a.texture.txt", "");
    EXPECT_TRUE(Check());
    EXPECT_TRUE(ErrorHandler::Instance().GetMessages().empty());
}

TEST_F(TextureCheckTest, DescribedImagesMustLoadAndFit) {
    Asset("wood.tga", Tga(4, 4));
    Asset("small.tga", Tga(2, 2));
    Asset("odd.tga", Tga(4, 3));
    Asset("broken.tga", "not an image");
    std::string stone = testimage::Jpeg(8, 8, 0x808080);
    Asset("stone.jpg", stone);
    // Losing its last 8 bytes makes the JPEG fail to load although its header is intact.
    Asset("cracked.jpg", stone.substr(0, stone.size() - 8));
    struct Case {
        const char* description;
        std::vector<std::string> errors;
    } cases[] = {
        {"Primary=Wood.TGA\r\n", {}},
        {"Primary=wood.tga\nAlpha=wood.tga\n", {}},
        {"Primary=odd.tga\n", {M(190, {"odd.tga"})}},
        {"Primary=wood.tga\nAlpha=small.tga\n", {M(189, {In("d.texture.txt")})}},
        {"Primary=missing.tga\nAlpha=small.tga\n", {M(133, {"missing.tga"})}},
        {"Primary=broken.tga\nAlpha=missing.tga\n", {M(191, {"broken.tga"})}},
        {"Primary=../../hash-01/a/wood.tga\n", {M(133, {"../../hash-01/a/wood.tga"})}},
        {"Primary=first.tga\nPrimary=wood.tga\n", {}},
        {"Primary=Stone.JPG\n", {}},
        {"Primary=stone.jpg\nAlpha=wood.tga\n", {M(189, {In("d.texture.txt")})}},
        {"Primary=cracked.jpg\n", {M(191, {"cracked.jpg"})}},
    };
    // Every case overwrites the same description, so only its own names are in play. The images
    // stay in place, and unreferenced ones such as broken.tga are not examined.
    for (const Case& c : cases) {
        Asset("d.texture.txt", c.description);
        EXPECT_EQ(Check(), c.errors.empty()) << c.description;
        EXPECT_EQ(Errors(), c.errors) << c.description;
    }
}

TEST_F(TextureCheckTest, SubfoldersAndConversionLeftoversAreChecked) {
    Asset("deep/deeper/b.convert-tex.txt", "");
    Asset("deep/c.texture", "compiled");
    EXPECT_FALSE(Check());
    // In listing order: c.texture before the folder deeper.
    EXPECT_EQ(Errors(), (std::vector<std::string>{M(186, {In("deep/c.texture")}),
                                                  M(191, {In("deep/deeper/b.convert-tex.txt")})}));
}

}  // namespace
}  // namespace VeskLib
