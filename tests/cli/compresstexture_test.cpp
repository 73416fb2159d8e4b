// The compresstexture command on a small installation: a folder tree of
// texture descriptions and images is compiled, broken descriptions and
// unlistable folders are reported, and a relative folder is taken from the
// program's folder. Also the conversion that a commit runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.h"

namespace {

// An uncompressed top-down 32-bit TGA of one colour (blue, green, red, alpha).
std::string FlatTga(uint16_t w, uint16_t h, uint32_t colour) {
    // The 18-byte header: type 2 is uncompressed true colour, sizes are stored low byte first, and
    // 0x28 means eight alpha bits with the first row at the top. The braces keep the zero bytes,
    // which a string literal would end at.
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8), 32, 0x28};
    // Bytes leave the colour lowest first, so 0xFF336699 is written as 99 66 33 FF: blue, green,
    // red, alpha.
    for (int i = 0; i < w * h; ++i)
        for (int c = 0; c < 4; ++c) b.push_back(char(colour >> (8 * c)));
    return b;
}

// A bottom-up 24-bit BMP of 4 x 4 pixels of one colour.
std::string FlatBmp(uint8_t blue, uint8_t green, uint8_t red) {
    std::string b = "BM";
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(char(v >> (8 * i)));
    };
    // File size: 14 bytes of file header, 40 of image header and 48 of pixels, 102 in all. A row
    // of 4 pixels takes 12 bytes, already a multiple of four, so no row padding is needed; another
    // width could need it.
    put32(54 + 48);
    put32(0);
    put32(54);
    put32(40);
    put32(4);
    // A positive height is what marks the rows as stored bottom-up.
    put32(4);
    // Two 16-bit fields in one write: 1 plane in the low half and 24 bits per pixel in the high
    // half.
    put32(1 | 24 << 16);
    for (int i = 0; i < 6; ++i) put32(0);
    for (int i = 0; i < 16; ++i) b += {char(blue), char(green), char(red)};
    return b;
}

bool IsCompiledTexture(const std::string& bytes) {
    // The size test must come first, because compare throws when its start lies past the end of a
    // short or empty string.
    return bytes.size() > 52 && bytes.compare(0, 4, "ZOBH") == 0 && bytes.compare(8, 4, "MMTF") == 0;
}

// One description sits at the top and one in a subfolder, so a run that does not descend is
// noticed. The second joins a BMP with a TGA mask of the same 4 x 4 size.
void WriteTree(const TempInstallation& inst) {
    inst.WriteFile("local/tex/body.texture.txt", "Primary = body.tga\n");
    inst.WriteFile("local/tex/body.tga", FlatTga(8, 8, 0xFF336699));
    inst.WriteFile("local/tex/cab/glass.texture.txt", "Primary = glass.bmp\nAlpha = mask.tga\nTile = none\n");
    inst.WriteFile("local/tex/cab/glass.bmp", FlatBmp(10, 20, 30));
    inst.WriteFile("local/tex/cab/mask.tga", FlatTga(4, 4, 0xFF808080));
}

TEST(CompressTexture, AFolderTreeIsCompiled) {
    TempInstallation inst;
    WriteTree(inst);
    ProgramResult r = inst.Run({"compresstexture", inst.Root() + "/local/tex"});
    EXPECT_EQ(r.out, "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(IsCompiledTexture(inst.ReadFile("local/tex/body.texture")));
    EXPECT_TRUE(IsCompiledTexture(inst.ReadFile("local/tex/cab/glass.texture")));
    EXPECT_TRUE(inst.Exists("local/tex/body.texture.txt"));
    EXPECT_TRUE(inst.Exists("local/tex/cab/glass.texture.txt"));
}

TEST(CompressTexture, ARelativeFolderIsTakenFromTheProgramFolder) {
    TempInstallation inst;
    // Taken from bin, where the program lies, the path leads back to the root and into local/tex.
    WriteTree(inst);
    // From the root, "../local/tex" would lie outside the installation.
    ProgramResult r = inst.Run({"compresstexture", "../local/tex"}, inst.Root());
    EXPECT_EQ(r.out, "OK (0 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(IsCompiledTexture(inst.ReadFile("local/tex/cab/glass.texture")));
}

TEST(CompressTexture, ABrokenDescriptionIsReportedWithItsPath) {
    TempInstallation inst;
    WriteTree(inst);
    inst.WriteFile("local/tex/cab/broken.texture.txt", "Primary = missing.tga\n");
    // Stands for the result of an earlier run, so that a failed compile has something to spoil.
    inst.WriteFile("local/tex/cab/broken.texture", "compiled earlier");
    ProgramResult r = inst.Run({"compresstexture", inst.Root() + "/local/tex"});
    // The message names the texture relative to the local folder, with .convert-tex in place of
    // .texture.txt.
    EXPECT_EQ(r.out,
              "- <NULL> : Lock failed for source texture 'tex/cab/broken.convert-tex' in subst 'local'\n"
              "OK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(inst.Exists("local/tex/cab/broken.texture.txt"));
    EXPECT_EQ(inst.ReadFile("local/tex/cab/broken.texture"), "compiled earlier");  // replaced only by a whole one
    EXPECT_TRUE(IsCompiledTexture(inst.ReadFile("local/tex/body.texture")));  // the others are still compiled
}

TEST(CompressTexture, ACommitWhoseTextureDoesNotCompileFailsAndKeepsBothFolders) {
    TempInstallation inst;
    // The hash folder follows from the KUID: 100 xor 1 is 101, hexadecimal 65.
    const std::string folder = "local/hash-65/Asset 1/";
    inst.WriteFile(folder + "config.txt", "kuid <kuid:100:1>\nusername \"Asset One\"\nkind \"scenery\"\n"
                                          "kestro-build 3.0\n");
    inst.WriteFile(folder + "body.texture.txt", "Primary = body.tga\n");
    inst.WriteFile(folder + "body.tga", FlatTga(4, 4, 0xFF808080));
    // The edit makes the working copy under editing, named after the username. The broken
    // description is added only there, so the committed folder stays valid.
    ASSERT_EQ(inst.Run({"edit", "<kuid:100:1>"}).exitCode, 0);
    inst.WriteFile("editing/Asset One/broken.texture.txt", "Primary = missing.tga\n");

    ProgramResult r = inst.Run({"commit", "<kuid:100:1>"});
    EXPECT_EQ(r.exitCode, 255);
    // Only this line is looked for, since the commit may print further lines about the texture; on
    // failure the whole output is shown.
    EXPECT_NE(r.out.find("- <kuid:100:1> : $pym_commit_file_error\n"), std::string::npos) << r.out;
    EXPECT_TRUE(inst.Exists(folder + "config.txt"));  // the committed version, untouched
    EXPECT_FALSE(inst.Exists(folder + "broken.texture.txt"));
    EXPECT_TRUE(inst.Exists("editing/Asset One/broken.texture.txt"));  // the edit stays open
    // The asset is still known after the failed commit, and the lower-case e that ends its letters
    // means it is not stored as faulty.
    EXPECT_EQ(inst.Run({"status", "<kuid:100:1>"}).out,
              "+ <kuid:100:1> : EIadLme : SY;SCEN : Asset One\nOK (0 Errors, 0 Warnings)\n");
}

TEST(CompressTexture, MissingOrUnlistableFoldersFail) {
    TempInstallation inst;
    ProgramResult missing = inst.Run({"compresstexture"});
    EXPECT_EQ(missing.out, "- <NULL> : Missing AssetID parameter.\nOK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(missing.exitCode, 255);
    // No such folder was made. The expected message repeats the path as it was given, and the
    // capitals again check that case does not matter in the command name.
    ProgramResult unlistable = inst.Run({"COMPRESSTEXTURE", inst.Root() + "/local/Nowhere"});
    EXPECT_EQ(unlistable.out, "- <NULL> : Unable to search path: \"" + inst.Root() + "/local/Nowhere\"\n"
                              "OK (1 Errors, 0 Warnings)\n");
    EXPECT_EQ(unlistable.exitCode, 255);
}

}  // namespace
