/*
 * Checks how a texture description and an option text together decide the format, size, wrap mode
 * and mip levels of a compressed texture, and what reaches the disk. The first tests use no files:
 * StateResource loads its texts from memory and has its image state written straight into its
 * fields. The later ones use CompressFilesTest, which writes images and descriptions and opens
 * them through a database. A resource gets its options before Lock, and its levels can be read
 * only between GetMipLock and GetMipUnlock.
 */
#include "texture/compress_ascii_resource.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/file.h"
#include "engine/reference_count.h"
#include "texture/texture_test_support.h"

namespace {

using texture_test::FlatTga;
using texture_test::Tga;

// A compression resource in a given state, without files.
class StateResource : public CompressAsciiResource {
public:
    StateResource() : CompressAsciiResource(Qub::PString("state"), nullptr) {}
    // Has to run after LoadWith, since loading writes settings_ too and would replace the values
    // given here.
    void Set(uint32_t w, uint32_t h, int8_t alphaKind, int8_t compression, uint8_t normalMap = 0) {
        size_ = Size{w, h};
        depth_ = 1;
        settings_.alphaKind = alphaKind;
        settings_.compression = compression;
        settings_.normalMapHint = normalMap;
    }
    // LoadTxt of a description that only names an image, with the option text.
    bool LoadWith(const std::string& optionText, const std::string& description = "Primary = a.tga") {
        options_ = std::make_unique<Qub::Options>(optionText);
        SetOptions(options_.get());
        int result = Qub::kResourceFailed;
        LoadTxt(result, description);
        return result == Qub::kResourceOk;
    }
    // SetOptions gets only a pointer, so the parsed options are kept in the resource until it is
    // destroyed or loaded again.
    std::unique_ptr<Qub::Options> options_;
};

// Gives back the reference that comes with new, also when an ASSERT leaves the test early. A copy
// would release the same reference twice.
struct Held {
    StateResource* r = new StateResource;
    ~Held() { r->ReleaseReference(); }
};

TEST(CompressAsciiResourceTest, TheFormatFollowsOptionsDescriptionAndSize) {
    // A compression of -1 leaves the choice to the option, and auto then picks 10, 10 or 12 by
    // alpha kind. A value from the description beats the option: 1 against dxt5 gives 10, but 12
    // once -forceOptions is present. A 6 x 8 image ends at 3 or 1, even where the description asks
    // for compression 3.
    struct Case {
        const char* options;
        uint32_t w, h;
        int8_t alphaKind;
        int8_t compression;
        uint8_t normalMap;
        int32_t format;
        bool alpha;
        // Differs from alphaKind in one row: a normal map with auto turns one-bit alpha into full,
        // and the format is 12 instead of 10.
        int8_t alphaKindAfter;
    } cases[] = {
        {"-Compression=auto", 8, 8, Qub::kAlphaNone, -1, 0, 10, false, Qub::kAlphaNone},
        {"-Compression=auto", 8, 8, Qub::kAlphaOneBit, -1, 0, 10, true, Qub::kAlphaOneBit},
        {"-Compression=auto", 8, 8, Qub::kAlphaFull, -1, 0, 12, true, Qub::kAlphaFull},
        {"-Compression=dxt5,dxt5,dxt5", 8, 8, Qub::kAlphaNone, 1, 0, 10, false, Qub::kAlphaNone},
        {"-Compression=dxt5,dxt5,dxt5 -forceOptions", 8, 8, Qub::kAlphaNone, 1, 0, 12, true, Qub::kAlphaNone},
        {"-Compression=auto", 6, 8, Qub::kAlphaNone, -1, 0, 3, false, Qub::kAlphaNone},
        {"-Compression=auto", 6, 8, Qub::kAlphaFull, 3, 0, 1, true, Qub::kAlphaFull},
        {"-Compression=auto", 8, 8, Qub::kAlphaOneBit, -1, 1, 12, true, Qub::kAlphaFull},  // a normal map
        {"", 8, 8, Qub::kAlphaOneBit, -1, 1, 1, true, Qub::kAlphaOneBit},  // no "Compression": kind kept
        {"-Compression=auto", 8, 8, Qub::kAlphaUnknown, -1, 0, 1, true, Qub::kAlphaUnknown},
        {"", 8, 8, Qub::kAlphaNone, 0, 0, 3, false, Qub::kAlphaNone},
        {"", 8, 8, Qub::kAlphaFull, 0, 0, 1, true, Qub::kAlphaFull},
        {"-Compression=auto", 8, 8, Qub::kAlphaFull, 1, 0, 10, false, Qub::kAlphaFull},
        {"", 8, 8, Qub::kAlphaNone, 2, 0, 11, true, Qub::kAlphaNone},
        {"-forceOptions", 8, 8, Qub::kAlphaNone, 3, 0, 1, false, Qub::kAlphaNone},
    };
    for (const Case& c : cases) {
        Held h;
        ASSERT_TRUE(h.r->LoadWith(c.options)) << c.options;
        h.r->Set(c.w, c.h, c.alphaKind, c.compression, c.normalMap);
        EXPECT_EQ(h.r->ChooseFormatId(), c.format) << c.options << " kind " << int(c.alphaKind);
        EXPECT_EQ(h.r->HasAlpha(), c.alpha) << c.options << " kind " << int(c.alphaKind);
        EXPECT_EQ(h.r->AlphaKind(), c.alphaKindAfter) << c.options << " kind " << int(c.alphaKind);
        EXPECT_EQ(h.r->GetStoredFormatId(), c.format);
    }
    Held none;  // without options
    none.r->Set(8, 8, Qub::kAlphaNone, -1);
    EXPECT_EQ(none.r->ChooseFormatId(), 1);
}

TEST(CompressAsciiResourceTest, CompressionOptionEntries) {
    // The entries serve images with no, one-bit and full alpha, in that order, and names match
    // without regard to case. A missing or unknown entry becomes 1 with alpha, so "dxt5,bogus"
    // gives 12, 1, 1. A fourth entry is ignored.
    struct Case {
        const char* options;
        int32_t formats[3];
        bool alpha[3];
    } cases[] = {
        {"-Compression=auto", {10, 10, 12}, {false, true, true}},
        {"-Compression=none,auto", {1, 1, 1}, {true, true, true}},
        {"-Compression=DXT1,dxt1a,Dxt3", {10, 10, 11}, {false, true, true}},
        {"-Compression=dxt5,bogus", {12, 1, 1}, {true, true, true}},
        {"-Compression=dxt3,dxt3,dxt3,dxt1", {11, 11, 11}, {true, true, true}},
        {"", {1, 1, 1}, {true, true, true}},
    };
    for (const Case& c : cases) {
        Held h;
        ASSERT_TRUE(h.r->LoadWith(c.options));
        // Nothing is preset here, so ParseCompressionOption has to fill all three entries even
        // when the option is absent.
        int32_t formats[3];
        bool alpha[3];
        ParseCompressionOption(*h.r, formats, alpha);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(formats[i], c.formats[i]) << c.options << " entry " << i;
            EXPECT_EQ(alpha[i], c.alpha[i]) << c.options << " entry " << i;
        }
    }
}

TEST(CompressAsciiResourceTest, TheSizeLimitKeepsTheAspect) {
    // Both sides shrink by one factor: 64 x 1000 under 512,64 becomes 4 x 64, since 64 * 64 / 1000
    // is 4.096. A side never drops below 1, as 1024 x 1 shows. Levels follow the limited size: 512
    // halves nine times to reach 1, which makes 10.
    struct Case {
        const char* options;
        uint32_t w, h, limitedW, limitedH, levels;
    } cases[] = {
        {"-MaxTextureSize=512", 1024, 256, 512, 128, 10},
        {"-MaxTextureSize=512", 1024, 1, 512, 1, 10},
        {"-MaxTextureSize=512,64", 1024, 256, 256, 64, 9},
        {"-MaxTextureSize=512,64", 64, 1000, 4, 64, 7},
        {"-MaxTextureSize=512", 256, 256, 256, 256, 9},
        {"-MaxTextureSize=abc", 1024, 256, 1024, 256, 11},  // not a number: no limit
        {"-MaxTextureSize=0", 1024, 256, 1024, 256, 11},
        {"", 1024, 256, 1024, 256, 11},
    };
    for (const Case& c : cases) {
        Held h;
        ASSERT_TRUE(h.r->LoadWith(c.options));
        h.r->Set(c.w, c.h, Qub::kAlphaNone, -1);
        EXPECT_EQ(h.r->GetSize(), (Qub::TextureResource::Size{c.limitedW, c.limitedH})) << c.options << " " << c.w;
        EXPECT_EQ(h.r->GetNumMipLevels(), c.levels) << c.options << " " << c.w;
    }
}

TEST(CompressAsciiResourceTest, TheDescriptionWinsUnlessOptionsAreForced) {
    // An unknown word in the Tile option fails the whole load instead of falling back to repeat,
    // the mode used when nothing sets one. A description without a Primary line fails as well.
    struct Case {
        const char* options;
        const char* description;
        bool ok;
        uint8_t wrapS;
    } cases[] = {
        {"-Tile=none", "Primary = a.tga\nTile = st", true, Qub::kWrapRepeat},
        {"-Tile=none -forceOptions", "Primary = a.tga\nTile = st", true, Qub::kWrapClamp},
        {"-Tile=none", "Primary = a.tga", true, Qub::kWrapClamp},  // the option is the default
        {"-Tile=sideways", "Primary = a.tga", false, 0},
        {"-Automip=none -Compression=auto", "Primary = a.tga", true, Qub::kWrapRepeat},
        {"-forceOptions", "Tile = st", false, 0},
    };
    for (const Case& c : cases) {
        Held h;
        EXPECT_EQ(h.r->LoadWith(c.options, c.description), c.ok) << c.options;
        if (c.ok) {
            EXPECT_EQ(h.r->GetWrapS(), c.wrapS) << c.options;
        }
    }
    Held h;
    ASSERT_TRUE(h.r->LoadWith("-Automip=none"));
    EXPECT_EQ(h.r->Settings().autoMip, 0);  // option names match without regard to case
    Held without;
    // Starts as success, so the check proves that LoadTxt itself reports the failure when no
    // options were set.
    int result = Qub::kResourceOk;
    without.r->LoadTxt(result, "Primary = a.tga");
    EXPECT_EQ(result, Qub::kResourceFailed);
    EXPECT_EQ(without.r->ErrorText(), "no conversion options were given");
}

class CompressFilesTest : public texture_test::TextureRootTest {
protected:
    void SetUp() override {
        TextureRootTest::SetUp();
        Qub::File::Subst("cmp", root_ + "/cmp", false);
        database_ = std::make_unique<Qub::ResourceDatabase>(Qub::PString("cmp"));
    }
    void TearDown() override {
        // The database goes first, while cmp is still mapped and options_ still holds the options
        // its resources were given.
        database_.reset();
        Qub::File::Subst("cmp", "", false);
        TextureRootTest::TearDown();
    }
    // The description cmp/<name>.convert-tex.txt, loaded with the option text.
    Qub::AutoReference<CompressAsciiResource> Open(const std::string& name, const std::string& description,
                                                   const std::string& optionText) {
        Write("cmp/" + name + ".convert-tex.txt", description);
        auto* r = dynamic_cast<CompressAsciiResource*>(database_->Get(name + ".convert-tex", Qub::ResourceDatabase::kGetCreate));
        auto held = Qub::AutoReference<CompressAsciiResource>::Adopt(r);
        if (!r) return held;
        options_.push_back(std::make_unique<Qub::Options>(optionText));
        // The options must be in place before Lock, which loads the description with them. A
        // non-null result is locked, and the caller owes one Unlock.
        r->SetOptions(options_.back().get());
        if (r->Lock() != Qub::kResourceOk) return {};
        return held;
    }
    std::unique_ptr<Qub::ResourceDatabase> database_;
    // Held by pointer, so the options stay at the same address when a further Open makes the
    // vector grow.
    std::vector<std::unique_ptr<Qub::Options>> options_;
};

TEST_F(CompressFilesTest, TheModifyMapInvertsGreenOfPixelsThatAreNotBlank) {
    Write("cmp/alpha.tga", Tga(4, 1, {0x80102030, 0, 0x00000000, 0xFF00FF00}));
    Write("cmp/opaque.tga", Tga(4, 1, {0x00102030, 0, 0x00000000, 0x0000FF00}, false));
    // Green becomes 255 minus green, so 0x20 turns into 0xDF and 0xFF into 0. Zero pixels stay
    // zero in format 1, while the opaque image has alpha 255 even in its blank pixels.
    struct Case {
        const char* image;
        int32_t format;
        uint32_t expected[4];
    } cases[] = {
        {"alpha.tga", 1, {0x8010DF30, 0, 0, 0xFF000000}},
        {"opaque.tga", 3, {0xFF102030, 0xFF000000, 0xFF000000, 0xFF00FF00}},  // pixel format 3 is left alone
    };
    for (const Case& c : cases) {
        auto r = Open(std::string("mm_") + c.image, std::string("Primary = ") + c.image +
                                                        "\nModifyMap = 1\nCompression = none\nMipFilter = none\n", "");
        ASSERT_TRUE(r);
        ASSERT_TRUE(r->GetMipLock()) << r->ErrorText();
        EXPECT_EQ(r->ChooseFormatId(), c.format);
        std::unique_ptr<Qub::Bitmap> out = r->GetMip(0, 0);
        ASSERT_TRUE(out);
        for (uint32_t x = 0; x < 4; ++x) {
            uint32_t v;
            std::memcpy(&v, out->Data() + x * 4, 4);
            EXPECT_EQ(v, c.expected[x]) << c.image << " pixel " << x;
        }
        EXPECT_EQ(r->GetMip(1, 0), nullptr);
        EXPECT_TRUE(r->GetMipUnlock());
        EXPECT_EQ(r->GetMip(0, 0), nullptr);
        r->Unlock();
    }
}

TEST_F(CompressFilesTest, SaveCompressedWritesTheLimitedTextureWithEveryLevel) {
    Write("cmp/body.tga", FlatTga(16, 8, 0xFF336699, false));
    Write("cmp/glass.tga", FlatTga(8, 8, 0x80336699));
    // The limit of 8 turns 16 x 8 into 8 x 4, whose widths 8, 4, 2, 1 make four levels. Two
    // Primary lines give depth 2, and MipFilter = none keeps one level of each slice. In the last
    // row 6 x 3 has the widths 6, 3, 1, so three levels.
    struct Case {
        const char* name;
        const char* description;
        const char* options;
        uint32_t format, width, height, depth, levels;
    } cases[] = {
        {"body", "Primary = body.tga", "-Compression=auto -MaxTextureSize=8", 10, 8, 4, 1, 4},
        {"slices", "Primary = body.tga\nPrimary = body.tga\nMipFilter = none", "-Compression=auto", 10, 16, 8, 2, 1},
        {"glass", "Primary = glass.tga", "-Compression=auto", 12, 8, 8, 1, 4},
        {"odd", "Primary = body.tga", "-MaxTextureSize=6", 1, 6, 3, 1, 3},
    };
    for (const Case& c : cases) {
        auto r = Open(c.name, c.description, c.options);
        ASSERT_TRUE(r) << c.name;
        std::string path = root_ + "/cmp/" + c.name + ".texture";
        ASSERT_TRUE(r->SaveCompressed(path)) << c.name << ": " << r->ErrorText();
        texture_test::CompiledTexture t = texture_test::ReadCompiledTexture(path);
        ASSERT_TRUE(t.valid) << c.name;
        EXPECT_EQ(t.format, c.format) << c.name;
        EXPECT_EQ(t.width, c.width) << c.name;
        EXPECT_EQ(t.height, c.height) << c.name;
        EXPECT_EQ(t.depth, c.depth) << c.name;
        EXPECT_EQ(t.levels, c.levels) << c.name;
        ASSERT_EQ(t.images.size(), size_t{c.depth} * c.levels) << c.name;
        EXPECT_EQ(t.images[0].size(), Qub::ImageByteSize(c.format, c.width, c.height)) << c.name;
        EXPECT_EQ(r->GetMip(0, 0), nullptr) << c.name;  // unlocked again
        r->Unlock();
    }
}

TEST_F(CompressFilesTest, AFailedWriteLeavesNoFile) {
    Write("cmp/body.tga", FlatTga(8, 8, 0xFF336699, false));
    auto r = Open("body", "Primary = body.tga", "-Compression=auto");
    ASSERT_TRUE(r);
    // SaveCompressed handles the mip lock itself, but WriteCompressedTexture is called directly
    // here, so the test takes it. The qualified name calls the base class version without virtual
    // dispatch.
    ASSERT_TRUE(r->Qub::AsciiTextureResource::GetMipLock());
    std::string error;
    EXPECT_FALSE(WriteCompressedTexture(*r.Get(), root_ + "/cmp/no/such/folder/body.texture", true, error));
    EXPECT_FALSE(error.empty());
    // A folder in the way of the compiled texture: nothing replaces it, nothing is left beside it.
    texture_test::fs::create_directories(root_ + "/cmp/body.texture");
    EXPECT_FALSE(WriteCompressedTexture(*r.Get(), root_ + "/cmp/body.texture", true, error));
    size_t entries = 0;
    for (const auto& e : texture_test::fs::directory_iterator(root_ + "/cmp")) entries += e.path().filename().string()[0] == '.';
    EXPECT_EQ(entries, 0u);
    EXPECT_TRUE(r->GetMipUnlock());
    r->Unlock();
}

}  // namespace
