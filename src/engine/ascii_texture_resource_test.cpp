/*
 * Runs texture descriptions through a real resource database over a temporary folder. The fixture
 * maps that folder to a name, registers AsciiTextureResource as the sole resource type, and puts
 * the previous types back afterwards, because the registry is shared by the whole process. Tests
 * write small TGA files, load a description, and then check its settings, its locked images or the
 * exact error text. Loading and image locking are tested apart, since a description loads without
 * its images being present.
 */
#include "engine/ascii_texture_resource.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/file.h"
#include "engine/plugin.h"
#include "engine/reference_count.h"
#include "engine/resource_database.h"

namespace {

namespace fs = std::filesystem;

// The factory registered for "tdesc.txt" below; the database calls it to create the resource
// object.
Qub::Resource* MakeDescription(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new Qub::AsciiTextureResource(name, database);
}

// An uncompressed top-down TGA of w x h pixels (blue, green, red, alpha each).
std::string Tga(uint16_t w, uint16_t h, const std::vector<uint32_t>& pixels, bool alpha = true) {
    // The 18-byte TGA header: type 2 is uncompressed true colour, width and height go low byte
    // first, then the bits per pixel, and 0x20 puts the first row at the top.
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8),
                     char(alpha ? 32 : 24), 0x20};
    // Pixels are given as 0xAARRGGBB and written from the low byte up, which yields blue, green,
    // red, alpha. Without alpha the top byte is dropped: 0xFF000001 becomes 01 00 00.
    for (uint32_t p : pixels) {
        for (int i = 0; i < (alpha ? 4 : 3); ++i) b.push_back(char(p >> (8 * i)));
    }
    return b;
}

class AsciiTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (fs::temp_directory_path() / "kestro_ascii_XXXXXX").string();
        // mkdtemp replaces the X characters inside folder_ itself, so the string holds the real
        // path from here on.
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        Qub::File::Subst("asciitest", folder_, false);
        // Saved before Clear, as TearDown registers these types again.
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        Qub::PluginSystem::Register(Qub::PluginType{Qub::PluginKind::kResourceType, Qub::PString("tdesc.txt"),
                                                    Qub::UId{"1"}, Qub::UId{"2"}, MakeDescription});
        database_ = std::make_unique<Qub::ResourceDatabase>(Qub::PString("asciitest"));
    }
    // The database goes first, while its resource type is still registered and its folder still
    // exists.
    void TearDown() override {
        database_.reset();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& t : saved_) Qub::PluginSystem::Register(t);
        Qub::File::Subst("asciitest", "", false);
        fs::remove_all(folder_);
    }
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories((fs::path(folder_) / relative).parent_path());
        std::ofstream(fs::path(folder_) / relative, std::ios::binary) << content;
    }
    // The description written as a new tex/t<n>.tdesc.txt, loaded; null when it does not load.
    Qub::AutoReference<Qub::AsciiTextureResource> Load(const std::string& description, std::string* error = nullptr) {
        // Each call takes the next number, so two descriptions in one test do not share a resource
        // name.
        std::string name = "tex/t" + std::to_string(++loads_) + ".tdesc";
        Write(name + ".txt", description);
        // The cast holds because the fixture registers no type but the one MakeDescription
        // creates.
        auto* r = static_cast<Qub::AsciiTextureResource*>(database_->Get(name, Qub::ResourceDatabase::kGetCreate));
        auto held = Qub::AutoReference<Qub::AsciiTextureResource>::Adopt(r);
        if (!r) return held;
        if (r->Lock() != Qub::kResourceOk) {
            // The text belongs to the resource, so it is copied out before held lets go of its
            // reference.
            if (error) *error = r->ErrorText();
            return {};
        }
        // The settings and source list are kept in the object, so tests can use them without
        // holding this lock.
        r->Unlock();
        return held;
    }

    std::string folder_;
    std::vector<Qub::PluginType> saved_;
    std::unique_ptr<Qub::ResourceDatabase> database_;
    int loads_ = 0;
};

// Gives each key a value other than its default where the second half shows one, so a key that was
// ignored would be noticed. The leading ';' line must be skipped as a comment.
TEST_F(AsciiTextureTest, DescriptionKeysSetTheTextureSettings) {
    auto t = Load("; settings\nPrimary = a.tga\nTile = s\nMipFilter = none\nMinFilter = point\n"
                  "MagFilter = anisotropic\nAnisotropy = 8\nAlphaHint = mask\nHint = normalmap\n"
                  "Compression = dxt3\nModifyMap = 1\nAutoMip = none\n");
    ASSERT_TRUE(t);
    const Qub::TextureSettings& s = t->Settings();
    EXPECT_EQ(s.wrapS, Qub::kWrapRepeat);
    EXPECT_EQ(s.wrapT, Qub::kWrapClamp);
    EXPECT_FALSE(t->UseMipMaps());
    EXPECT_EQ(s.minFilter, Qub::kFilterPoint);
    EXPECT_EQ(s.magFilter, Qub::kFilterAnisotropic);
    EXPECT_EQ(s.anisotropy, 8);
    EXPECT_EQ(s.alphaKind, Qub::kAlphaOneBit);
    EXPECT_EQ(s.normalMapHint, 1);
    EXPECT_EQ(s.compression, 2);
    EXPECT_EQ(s.modifyMap, 1);
    EXPECT_EQ(s.autoMip, 0);

    // The lower-case key shows that case does not matter, and the settings not named keep their
    // defaults.
    auto defaults = Load("primary=a.tga");
    ASSERT_TRUE(defaults);
    EXPECT_EQ(defaults->Settings().wrapS, Qub::kWrapRepeat);
    EXPECT_EQ(defaults->Settings().alphaKind, Qub::kAlphaUnknown);
    EXPECT_EQ(defaults->Settings().compression, -1);
    EXPECT_TRUE(defaults->UseMipMaps());
}

// Covers the missing Primary, values outside their list or range, misplaced or repeated Alpha
// entries, and a syntax error, whose text comes unchanged from the entry parser.
TEST_F(AsciiTextureTest, BadDescriptionsSayWhy) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "the description names no Primary image"},
        {"Tile = st", "the description names no Primary image"},
        {"Primary = a.tga\nTile = diagonal", "'diagonal' is not a value of Tile"},
        {"Primary = a.tga\nAnisotropy = 17", "'17' is not a value of Anisotropy"},
        {"Primary = a.tga\nAnisotropy = 4x", "'4x' is not a value of Anisotropy"},
        {"Primary = a.tga\nColour = red", "unknown texture option 'Colour'"},
        {"Alpha = a.tga\nPrimary = b.tga", "Alpha must follow its Primary, once, with an image name"},
        {"Primary = a.tga\nAlpha = b.tga\nAlpha = c.tga", "Alpha must follow its Primary, once, with an image name"},
        {"Primary =", "Primary names no image"},
        {"Primary = a.tga\nCompression = dxt2", "'dxt2' is not a value of Compression"},
        {"Primary = a.tga\njunk", "line 2: \"key = value\" expected"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Load(c.text, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST_F(AsciiTextureTest, ImagesLockWithTheirSizeDepthAndAlpha) {
    // Written with 24 bits, so this image has no alpha of its own and its result must come from
    // the mask.
    Write("tex/a.tga", Tga(2, 1, {0xFF000001, 0xFF000002}, false));
    Write("tex/sub/b.tga", Tga(2, 1, {0x11000003, 0x22000004}));
    Write("tex/mask.tga", Tga(2, 1, {0xFF404040, 0xFFFFFFFF}, false));
    // Two Primary entries make two slices; the mask applies to the first only. The backslash in
    // the second name must work as a separator.
    auto t = Load("Primary = a.tga\nAlpha = mask.tga\nPrimary = sub\\b.tga\n");
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->GetMipLock()) << t->ErrorText();
    EXPECT_EQ(t->GetSize(), (Qub::TextureResource::Size{2, 1}));
    EXPECT_EQ(t->GetDepth(), 2u);
    EXPECT_EQ(t->AlphaKind(), Qub::kAlphaFull);  // the second slice's alpha is partial
    std::unique_ptr<Qub::Bitmap> first = t->GetMip(0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Format(), Qub::Bitmap::kFormatBGRA);  // alpha from the mask's grey level
    // The mask's grey 0x40 becomes the alpha and the blue value 1 stays; the white mask pixel
    // gives 0xFF.
    EXPECT_EQ(first->Pixel(0, 0), 0x40000001u);
    EXPECT_EQ(first->Pixel(1, 0), 0xFF000002u);
    // Level 1 and slice 2 are each one past the end.
    EXPECT_EQ(t->GetMip(1, 0), nullptr);
    EXPECT_EQ(t->GetMip(0, 2), nullptr);
    // The count goes to 2, so the first unlock leaves the images readable and the second frees
    // them; a third has nothing to end.
    ASSERT_TRUE(t->GetMipLock());  // nested
    EXPECT_TRUE(t->GetMipUnlock());
    EXPECT_TRUE(t->GetMip(0, 1));
    EXPECT_TRUE(t->GetMipUnlock());
    EXPECT_EQ(t->GetMip(0, 1), nullptr);
    EXPECT_FALSE(t->GetMipUnlock());
}

TEST_F(AsciiTextureTest, UnknownAlphaIsJudgedFromThePixels) {
    struct Case {
        std::vector<uint32_t> pixels;
        bool alphaChannel;
        const char* hint;
        int8_t kind;
    } cases[] = {
        {{0xFF000000, 0xFF000001}, false, "", Qub::kAlphaNone},
        {{0xFF000000, 0xFF000001}, true, "", Qub::kAlphaNone},
        {{0x00000000, 0xFF000001}, true, "", Qub::kAlphaOneBit},
        {{0x80000000, 0xFF000001}, true, "", Qub::kAlphaFull},
        {{0x80000000, 0xFF000001}, true, "AlphaHint = none\n", Qub::kAlphaNone},  // a given kind stays
    };
    for (const Case& c : cases) {
        // The same file is rewritten for each case; every case loads a new resource, which reads
        // the new pixels at its own lock.
        Write("tex/a.tga", Tga(2, 1, c.pixels, c.alphaChannel));
        auto t = Load(std::string("Primary = a.tga\n") + c.hint);
        ASSERT_TRUE(t);
        ASSERT_TRUE(t->GetMipLock()) << t->ErrorText();
        EXPECT_EQ(t->AlphaKind(), c.kind) << std::hex << c.pixels[0];
        t->GetMipUnlock();
    }
}

// Each description must load, because image names are first resolved and opened by GetMipLock. The
// size cases pair a 2 x 1 image with a 1 x 1 one.
TEST_F(AsciiTextureTest, ImageLockFailuresSayWhy) {
    Write("tex/a.tga", Tga(2, 1, {0, 0}));
    Write("tex/b.tga", Tga(1, 1, {0}));
    // The first byte, 'n', is 110 and is read as the length of the image id. Only one byte follows
    // the 18-byte header, so the id is cut short.
    Write("tex/bad.tga", "not an image at all");
    // This file exists and is valid, so the refusal of "../outside.tga" comes from its path and
    // not from a failed open.
    Write("outside.tga", Tga(1, 1, {0}));
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"Primary = missing.tga", "image 'missing.tga': cannot open 'tex/missing.tga'"},
        {"Primary = bad.tga", "image 'bad.tga': truncated image id"},
        {"Primary = a.png", "image 'a.png': cannot open 'tex/a.png'"},
        {"Primary = ../outside.tga", "image '../outside.tga' lies outside the description's folder"},
        {"Primary = /etc/passwd.tga", "image '/etc/passwd.tga' lies outside the description's folder"},
        {"Primary = a.tga\nPrimary = b.tga", "image 'b.tga' differs in size from the first slice"},
        {"Primary = a.tga\nAlpha = b.tga", "alpha image 'b.tga' differs in size from 'a.tga'"},
    };
    for (const Case& c : cases) {
        auto t = Load(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_FALSE(t->GetMipLock()) << c.text;
        EXPECT_EQ(t->ErrorText(), c.error) << c.text;
        // A failed lock leaves no images behind, not even the slices that were read before the
        // failure.
        EXPECT_EQ(t->GetMip(0, 0), nullptr) << c.text;
    }
}

// Needs no fixture, as the bytes come from memory. The same valid TGA bytes succeed under "x.TGA",
// whatever the case of the extension, are rejected by the BMP reader under "x.bmp", and find no
// reader under "x.png".
TEST(ImageFileTest, TheExtensionChoosesTheReader) {
    std::string tga = Tga(1, 1, {0x01020304});
    Qub::Bitmap b;
    std::string error;
    EXPECT_TRUE(Qub::ReadImageFile(reinterpret_cast<const uint8_t*>(tga.data()), tga.size(), "x.TGA", b, error));
    EXPECT_FALSE(Qub::ReadImageFile(reinterpret_cast<const uint8_t*>(tga.data()), tga.size(), "x.bmp", b, error));
    EXPECT_EQ(error, "not a BMP image");
    EXPECT_FALSE(Qub::ReadImageFile(reinterpret_cast<const uint8_t*>(tga.data()), tga.size(), "x.png", b, error));
    EXPECT_EQ(error, "unsupported image file type");
}

}  // namespace
