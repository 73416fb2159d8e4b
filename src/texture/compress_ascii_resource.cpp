/*
 * Turns a texture description into a compiled texture file, with images scaled to a size limit and
 * usually block-compressed. LoadTxt merges the description with the lent options; GetMipLock then
 * fills slices_ with one compressed image set per depth slice, and the overridden getters describe
 * those while the file is written. ChooseFormatId does more than answer: it sets hasAlpha_ and may
 * change the alpha kind. Options must be set before LoadTxt. SaveCompressed locks and unlocks by
 * itself, whereas WriteCompressedTexture expects a caller who holds the base lock.
 */
#include "texture/compress_ascii_resource.h"

#include <charconv>

#include "engine/file.h"
#include "engine/file_path.h"

namespace {

// The option texts copied into the texture options, in this order.
const char* const kTextureOptionKeys[] = {"Hint", "AlphaHint", "Anisotropy", "AutoMip",
                                          "MagFilter", "MinFilter", "MipFilter", "Tile"};

// The words of the "Compression" option other than "auto".
struct CompressionChoice {
    const char* word;
    int32_t format;
    bool alpha;
};
// The words are in lower case because the option is lowered before the lookup. "dxt1" and "dxt1a"
// share a format and differ only in the alpha flag.
const CompressionChoice kCompressionChoices[] = {
    {"dxt1", Qub::kDFormatDXT1, false}, {"dxt1a", Qub::kDFormatDXT1, true}, {"dxt3", Qub::kDFormatDXT3, true},
    {"dxt5", Qub::kDFormatDXT5, true},  {"none", Qub::kDFormatARGB8, true},
};

// Empty pieces are kept, so "a,,b" gives three values and an empty text gives one. The result is
// therefore never empty, and callers may read values[0] unchecked.
std::vector<std::string> SplitValues(const std::string& value) {
    std::vector<std::string> values;
    size_t start = 0;
    for (;;) {
        size_t comma = value.find(',', start);
        values.push_back(value.substr(start, comma - start));
        if (comma == std::string::npos) return values;
        start = comma + 1;
    }
}

// A size limit of at least 1; false for anything else, which leaves the limit as it was.
bool ParseLimit(const std::string& text, uint32_t& limit) {
    uint32_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be one number that fits: "512px" stops early and "4294967296" overflows,
    // so both are refused.
    if (ec != std::errc() || end != text.data() + text.size() || v == 0) return false;
    limit = v;
    return true;
}

// The side that keeps the aspect when the other is cut to its limit, rounded down. For 2048x1024
// cut to width 512 the height is 1024 / 2048 * 512 = 256; for 4096x1 it would be 0.125 and becomes
// 1.
uint32_t Scaled(uint32_t side, uint32_t otherSide, uint32_t otherLimit) {
    double v = static_cast<double>(side) / otherSide * otherLimit;
    return v < 1.0 ? 1 : static_cast<uint32_t>(v);
}

}  // namespace

Qub::Resource* CompressAsciiResource::Create(const Qub::PString& name, Qub::ResourceDatabase* database) {
    return new CompressAsciiResource(name, database);
}

void CompressAsciiResource::LoadTxt(int& result, std::string_view text) {
    // Set first, so that every early return below reports failure.
    result = Qub::kResourceFailed;
    if (!options_) {
        Fail("no conversion options were given");
        return;
    }
    forceOptions_ = options_->Has("forceOptions");
    if (options_->Has("MaxTextureSize")) {
        std::vector<std::string> values = SplitValues(options_->Get("MaxTextureSize"));
        // A single value limits the width only. With two values each is judged alone, so a bad
        // width still lets the height limit through.
        ParseLimit(values[0], maxWidth_);
        if (values.size() > 1) ParseLimit(values[1], maxHeight_);
    }
    // Order decides who wins, as the later source overrides the earlier: forced options are
    // applied after the description, others before it.
    if (forceOptions_) {
        Qub::AsciiTextureResource::LoadTxt(result, text);
        if (result != Qub::kResourceOk) return;
        // Back to failure, or refused texture options below would be reported with the
        // description's success.
        result = Qub::kResourceFailed;
    }
    Qub::ConfigData textureOptions;
    for (const char* key : kTextureOptionKeys)
        if (options_->Has(key)) textureOptions.Add(key, options_->Get(key));
    if (!LoadTextureOptions(textureOptions)) return;
    if (!forceOptions_) {
        Qub::AsciiTextureResource::LoadTxt(result, text);
        if (result != Qub::kResourceOk) return;
    }
    result = Qub::kResourceOk;
}

// The height test works on the size already cut by width, so both limits hold at the end. With
// limits 1024 and 256, 4096x2048 becomes 1024x512 and then 512x256.
Qub::TextureResource::Size CompressAsciiResource::GetSize() const {
    Size s = Qub::TextureResource::GetSize();
    if (s.width > maxWidth_) {
        s.height = Scaled(s.height, s.width, maxWidth_);
        s.width = maxWidth_;
    }
    if (s.height > maxHeight_) {
        s.width = Scaled(s.width, s.height, maxHeight_);
        s.height = maxHeight_;
    }
    return s;
}

// All three entries start as ARGB8 with alpha. An unknown word or a list that is too short leaves
// its entries that way, and values after the third are ignored.
void ParseCompressionOption(const CompressAsciiResource& resource, int32_t formats[3], bool alpha[3]) {
    for (int i = 0; i < 3; ++i) {
        formats[i] = Qub::kDFormatARGB8;
        alpha[i] = true;
    }
    const Qub::Options* options = resource.GetOptions();
    if (!options || !options->Has("Compression")) return;
    std::vector<std::string> values = SplitValues(options->Get("Compression"));
    for (size_t i = 0; i < 3 && i < values.size(); ++i) {
        std::string v = values[i];
        for (char& c : v)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (v == "auto") {
            // "auto" speaks for all three entries only as the first value; further on it just
            // leaves its own entry at the default.
            if (i != 0) continue;
            formats[0] = formats[1] = Qub::kDFormatDXT1;
            formats[2] = Qub::kDFormatDXT5;
            alpha[0] = false;
            alpha[1] = alpha[2] = true;
            return;
        }
        for (const CompressionChoice& choice : kCompressionChoices) {
            if (v == choice.word) {
                formats[i] = choice.format;
                alpha[i] = choice.alpha;
            }
        }
    }
}

// Later steps override earlier ones: the default, the "Compression" option, the texture's own
// setting, the option again when forced, and last the block size check.
int32_t CompressAsciiResource::ChooseFormatId() {
    hasAlpha_ = true;
    int32_t format = Qub::kDFormatARGB8;
    // Without options or a known alpha kind the answer is ARGB8 with alpha, and no later step
    // applies.
    if (!options_ || AlphaKind() == Qub::kAlphaUnknown) return format;

    int32_t optionFormat = Qub::kDFormatARGB8;
    bool optionAlpha = false;
    if (options_->Has("Compression")) {
        // Has to happen before the entry is picked, because the new kind selects the third entry
        // instead of the second: under "auto" that means DXT5 rather than DXT1.
        if (GetNormalMapHint() != 0 && AlphaKind() == Qub::kAlphaOneBit) SetAlphaKind(Qub::kAlphaFull);
        int32_t formats[3];
        bool alpha[3];
        ParseCompressionOption(*this, formats, alpha);
        // Entries are ordered none, one-bit, full; alpha kinds none, full, one-bit.
        int entry = AlphaKind() == Qub::kAlphaNone ? 0 : AlphaKind() == Qub::kAlphaFull ? 2
                  : AlphaKind() == Qub::kAlphaOneBit ? 1 : -1;
        if (entry >= 0) {
            optionFormat = formats[entry];
            optionAlpha = alpha[entry];
        }
        format = optionFormat;
        hasAlpha_ = optionAlpha;
    }
    // A setting outside 0 to 3 keeps what the option chose.
    switch (CompressionSetting()) {
        case 0:
            format = AlphaKind() == Qub::kAlphaNone ? Qub::kDFormatXRGB8 : Qub::kDFormatARGB8;
            hasAlpha_ = AlphaKind() != Qub::kAlphaNone;
            break;
        case 1:
            format = Qub::kDFormatDXT1;
            hasAlpha_ = false;
            break;
        case 2:
            format = Qub::kDFormatDXT3;
            hasAlpha_ = true;
            break;
        case 3:
            format = Qub::kDFormatDXT5;
            hasAlpha_ = true;
            break;
        default:
            break;
    }
    // The option's choice was kept in its own variables so that it can be restored here over the
    // switch.
    if (forceOptions_) {
        format = optionFormat;
        hasAlpha_ = optionAlpha;
    }
    // Block formats need whole 4x4 blocks.
    Size s = GetSize();
    // This beats even forced options: a 510x512 image is stored uncompressed, with hasAlpha_
    // deciding between the two formats.
    if (s.width % 4 != 0 || s.height % 4 != 0) format = hasAlpha_ ? Qub::kDFormatARGB8 : Qub::kDFormatXRGB8;
    return format;
}

uint32_t CompressAsciiResource::GetNumMipLevels() const {
    Size s = GetSize();
    uint32_t chain = Qub::MipChainLength(s.width, s.height);
    uint32_t base = Qub::AsciiTextureResource::GetNumMipLevels();
    return chain < base ? chain : base;
}

bool CompressAsciiResource::GetMipLock() {
    if (!Qub::AsciiTextureResource::GetMipLock()) return false;
    if (CompressTextureMips(*this, true)) return true;
    // A caller who gets false will not unlock, so the base lock is released here, along with
    // slices finished before the failure.
    GetMipUnlock();
    return false;
}

std::unique_ptr<Qub::Bitmap> CompressAsciiResource::GetMip(uint32_t level, uint32_t slice) {
    if (slice >= slices_.size()) return nullptr;
    // A clone is handed out, so slices_ keeps its own image.
    const Qub::Bitmap* image = slices_[slice]->Image(level);
    return image ? image->Clone() : nullptr;
}

bool CompressAsciiResource::GetMipUnlock() {
    // If the base refuses to unlock, the compressed images stay available.
    if (!Qub::AsciiTextureResource::GetMipUnlock()) return false;
    slices_.clear();
    return true;
}

bool CompressAsciiResource::SaveCompressed(const std::string& path) {
    if (!GetMipLock()) return false;
    std::string error;
    bool ok = WriteTextureFile(*this, path, error);
    // Runs whether or not the write succeeded, to balance the lock above.
    GetMipUnlock();
    return ok;
}

bool CompressTextureMips(CompressAsciiResource& resource, bool gpu) {
    resource.slices_.clear();
    resource.compressorError_.clear();
    const Qub::TextureResource::Size base = resource.Qub::TextureResource::GetSize();
    const Qub::TextureResource::Size limited = resource.GetSize();
    for (uint32_t i = 0; i < resource.GetDepth(); ++i) {
        // The base version is named explicitly because the override reads slices_, which is only
        // being filled here.
        std::unique_ptr<Qub::Bitmap> image = resource.Qub::AsciiTextureResource::GetMip(0, i);
        if (image && limited != base) image = image->Scale(limited.width, limited.height);
        // Checked after scaling, so it catches a missing source as well as a null from Scale.
        if (!image) return false;
        // Inverts the second byte of each four-byte pixel, so 100 becomes 155. Pixels whose four
        // bytes are all zero are left alone.
        if (resource.GetModifyMap() == 1 && image->Format() != Qub::Bitmap::kFormatBGRX) {
            uint8_t* p = image->Data();
            for (size_t at = 0; at < image->DataSize(); at += 4)
                if (p[at] | p[at + 1] | p[at + 2] | p[at + 3]) p[at + 1] = static_cast<uint8_t>(255 - p[at + 1]);
        }
        // Must come before HasAlpha() is read for the compressor, since this call sets that flag.
        int32_t format = resource.ChooseFormatId();
        bool wrap = resource.GetWrapS() == Qub::kWrapRepeat || resource.GetWrapT() == Qub::kWrapRepeat;
        auto compressed = std::make_unique<TextureCompress>();
        if (!TextureCompress::Compress(*image, *compressed, format, resource.HasAlpha(), wrap,
                                       resource.GetNormalMapHint() != 0, resource.UseMipMaps(), gpu)) {
            resource.compressorError_ = compressed->ErrorText();
            return false;
        }
        // Only finished slices are stored. After a failure the earlier ones remain until the next
        // call or GetMipUnlock.
        resource.slices_.push_back(std::move(compressed));
    }
    return true;
}

bool WriteTextureFile(Qub::TextureResource& texture, const std::string& path, std::string& error) {
    std::string folder = Qub::Path::Folder(path);
    std::string temporary;
    // An empty folder means that path is a bare file name, so the current directory is used.
    if (!Qub::File::CreateUnique(folder.empty() ? "." : folder, "." + Qub::Path::FileName(path) + ".", temporary)) {
        error = "cannot create a file in '" + folder + "'";
        return false;
    }
    Qub::File file;
    bool ok = file.Open(temporary, Qub::File::kCreate);
    if (ok) {
        Qub::ZOBHWriteHeader container(file, Qub::kTextureContainerType);
        ok = texture.SaveLockedInternal(container, error);
        // Close and Flush stand to the left of && so that they run even after a failed save.
        ok = container.Close() && ok;
        ok = file.Flush() && ok;
    }
    // Closed before the file is replaced or unlinked by name.
    file.Close();
    if (ok && !Qub::File::Replace(temporary, path)) {
        error = "cannot replace '" + path + "'";
        ok = false;
    } else if (!ok && error.empty()) {
        // A reason already given by the save is kept; this text only fills an empty one.
        error = "cannot write '" + temporary + "'";
    }
    // Covers a failed open, write and replace alike.
    if (!ok) Qub::File::Unlink(temporary);
    return ok;
}

bool WriteCompressedTexture(CompressAsciiResource& resource, const std::string& path, bool gpu, std::string& error) {
    // Compression comes first, so its failure leaves the disk untouched.
    if (!CompressTextureMips(resource, gpu)) {
        // The compressor has no text when a source image was missing, hence the general one.
        error = resource.CompressorError().empty() ? "the images could not be compressed" : resource.CompressorError();
        return false;
    }
    return WriteTextureFile(resource, path, error);
}
