// JPEG images where the program reads images: compresstexture compiles a
// texture whose description names a JPEG, and refuses a damaged one. (The
// texture check of validate is in the corpus test.)
#include <gtest/gtest.h>

#include <string>

#include "engine/test_image_files.h"
#include "program_runner.h"

namespace {

TEST(JpegImages, ATextureOfAJpegCompilesAndADamagedJpegIsRefused) {
    TempInstallation inst;
    std::string jpeg = testimage::Jpeg(16, 16, 0x336699);
    inst.WriteFile("local/tex/body.texture.txt", "Primary = body.jpg\n");
    inst.WriteFile("local/tex/body.jpg", jpeg);
    inst.WriteFile("local/tex/bad.texture.txt", "Primary = bad.JPG\n");
    inst.WriteFile("local/tex/bad.JPG", jpeg.substr(0, jpeg.size() - 10));
    ProgramResult r = inst.Run({"compresstexture", inst.Root() + "/local/tex"});
    EXPECT_NE(r.out.find("Lock failed for source texture 'tex/bad.convert-tex'"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("OK (1 Errors, 0 Warnings)"), std::string::npos) << r.out;
    EXPECT_EQ(inst.ReadFile("local/tex/body.texture").compare(0, 4, "ZOBH"), 0);
    EXPECT_FALSE(inst.Exists("local/tex/bad.texture"));
}

}  // namespace
