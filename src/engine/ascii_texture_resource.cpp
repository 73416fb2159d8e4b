/*
 * Turns a texture description into settings and a list of source images, and reads those images
 * only while they are locked. Load reads the text and passes it through LoadTxt to
 * ParseDescription, which fills sources_ and settings_. GetMipLock later decodes each source,
 * merges its alpha image, and publishes size, depth and images together once all of them have
 * succeeded; GetMip then hands out copies until the last GetMipUnlock. Failures go through Fail,
 * which keeps the reason in errorText_.
 */
#include "engine/ascii_texture_resource.h"

#include <strings.h>

#include <charconv>

#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/image_bmp.h"
#include "engine/image_jpeg.h"
#include "engine/image_tga.h"

namespace Qub {

namespace {

bool Is(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The index of value in words, or -1.
int WordIndex(const std::string& value, std::initializer_list<const char*> words) {
    // The position in the list becomes the stored setting, at times with an offset, so the order
    // of the words at each call matters.
    int i = 0;
    for (const char* w : words) {
        if (Is(value, w)) return i;
        ++i;
    }
    return -1;
}

// The decimal number in [low, high], or -1.
int SmallNumber(const std::string& value, int low, int high) {
    // The whole text must be used: "4x" parses as 4 but stops before the 'x' and gives -1. Since
    // -1 means failure, low must not be negative.
    int v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    return ec == std::errc() && end == value.data() + value.size() && v >= low && v <= high ? v : -1;
}

bool ReadWholeFile(const PString& subst, const std::string& path, uint64_t limit, std::string& out,
                   std::string& error) {
    File file;
    if (!file.Open(subst.c_str(), path, File::kRead)) {
        error = "cannot open '" + path + "'";
        return false;
    }
    int64_t size = file.Size();
    // The limit is tested before the buffer is sized, so an oversized file costs no memory. A
    // negative size takes the same way out.
    if (size < 0 || static_cast<uint64_t>(size) > limit) {
        error = "'" + path + "' is too large";
        return false;
    }
    out.resize(static_cast<size_t>(size));
    if (file.Read(out.data(), out.size()) != out.size()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    return true;
}

// Weighs the channels in thousandths that add up to 1000; the added 500 rounds to nearest. White
// gives 255500 / 1000 = 255, so the result fits a byte, and the grey 0x404040 gives 0x40.
uint32_t Luminance(uint32_t pixel) {
    uint32_t b = pixel & 0xFF, g = (pixel >> 8) & 0xFF, r = (pixel >> 16) & 0xFF;
    return (r * 299 + g * 587 + b * 114 + 500) / 1000;
}

// One partly transparent pixel in any image decides for kAlphaFull; otherwise one fully
// transparent pixel gives kAlphaOneBit. Images in other formats than BGRA count as opaque.
int8_t AlphaKindOf(const std::vector<std::unique_ptr<Bitmap>>& images) {
    bool partial = false;
    bool binary = false;
    for (const auto& image : images) {
        if (image->Format() != Bitmap::kFormatBGRA) continue;
        const uint8_t* p = image->Data();
        // Alpha is the fourth byte of each BGRA pixel.
        for (size_t i = 3; i < image->DataSize(); i += 4) {
            if (p[i] == 0) binary = true;
            else if (p[i] != 255) partial = true;
        }
    }
    return partial ? kAlphaFull : binary ? kAlphaOneBit : kAlphaNone;
}

}  // namespace

// The name alone chooses the reader; the bytes are not examined to find the type.
bool ReadImageFile(const uint8_t* data, size_t size, const std::string& fileName, Bitmap& out, std::string& error) {
    if (Path::IsExt(fileName, "tga")) return ReadTgaImage(data, size, out, error);
    if (Path::IsExt(fileName, "bmp")) return ReadBmpImage(data, size, out, error);
    if (Path::IsExt(fileName, "jpg") || Path::IsExt(fileName, "jpeg")) return ReadJpegImage(data, size, out, error);
    error = "unsupported image file type";
    return false;
}

// Returns false in all cases, so callers can write "return Fail(...)" or "condition || Fail(...)".
bool AsciiTextureResource::Fail(std::string reason) {
    errorText_ = std::move(reason);
    return false;
}

int AsciiTextureResource::Load() {
    std::string text;
    if (!ReadWholeFile(Subst(), FilePath(), kMaxDescriptionBytes, text, errorText_)) return kResourceFailed;
    int result = kResourceFailed;
    LoadTxt(result, text);
    return result;
}

void AsciiTextureResource::LoadTxt(int& result, std::string_view text) {
    result = ParseDescription(text) ? kResourceOk : kResourceFailed;
}

// v stays -1 when the key is known but the value is not, and the last line turns that into the
// error. A setting is written only for a valid value.
bool AsciiTextureResource::ApplyOption(const std::string& key, const std::string& value) {
    int v = -1;
    if (Is(key, "Hint")) {
        v = WordIndex(value, {"none", "normalmap"});
        if (v >= 0) settings_.normalMapHint = static_cast<uint8_t>(v);
    } else if (Is(key, "AlphaHint")) {
        v = WordIndex(value, {"auto", "none", "blend", "mask"});
        // The shift makes "auto" -1, "none" 0, "blend" 1 and "mask" 2.
        if (v >= 0) settings_.alphaKind = static_cast<int8_t>(v - 1);
    } else if (Is(key, "Anisotropy")) {
        v = SmallNumber(value, 1, 16);
        if (v >= 0) settings_.anisotropy = static_cast<uint8_t>(v);
    } else if (Is(key, "AutoMip")) {
        v = WordIndex(value, {"none", "auto"});
        if (v >= 0) settings_.autoMip = static_cast<uint8_t>(v);
    } else if (Is(key, "MagFilter") || Is(key, "MinFilter")) {
        v = WordIndex(value, {"point", "linear", "anisotropic"});
        // This list has no "none", so adding 1 gives "point" 1 and "linear" 2, the same numbers
        // MipFilter stores.
        if (v >= 0) (Is(key, "MagFilter") ? settings_.magFilter : settings_.minFilter) = static_cast<uint8_t>(v + 1);
    } else if (Is(key, "MipFilter")) {
        v = WordIndex(value, {"none", "point", "linear"});
        if (v >= 0) settings_.mipFilter = static_cast<uint8_t>(v);
    } else if (Is(key, "Tile")) {
        v = WordIndex(value, {"none", "s", "t", "st"});
        if (v >= 0) {
            // The index works as two bits, 1 for s and 2 for t: "st" is 3 and repeats both ways,
            // "t" is 2 and clamps s.
            settings_.wrapS = (v & 1) ? kWrapRepeat : kWrapClamp;
            settings_.wrapT = (v & 2) ? kWrapRepeat : kWrapClamp;
        }
    } else {
        return Fail("unknown texture option '" + key + "'");
    }
    return v >= 0 || Fail("'" + value + "' is not a value of " + key);
}

// Stops at the first bad entry; the options before it stay applied.
bool AsciiTextureResource::LoadTextureOptions(const ConfigData& options) {
    for (const auto& [key, value] : options.Entries())
        if (!ApplyOption(key, value)) return false;
    return true;
}

bool AsciiTextureResource::ParseDescription(std::string_view text) {
    ConfigData entries;
    std::string error;
    if (!entries.Parse(text, error)) return Fail(error);
    // Cleared only after the text has parsed, so a syntax error leaves the earlier sources in
    // place.
    sources_.clear();
    for (const auto& [key, value] : entries.Entries()) {
        if (Is(key, "Primary")) {
            if (value.empty()) return Fail("Primary names no image");
            sources_.push_back(Source{value, std::string()});
        } else if (Is(key, "Alpha")) {
            // An alpha image belongs to the Primary before it, which makes the order of entries
            // significant: one Alpha at most between two Primaries.
            if (sources_.empty() || !sources_.back().alpha.empty() || value.empty())
                return Fail("Alpha must follow its Primary, once, with an image name");
            sources_.back().alpha = value;
        } else if (Is(key, "Compression")) {
            int v = WordIndex(value, {"auto", "none", "dxt1", "dxt3", "dxt5"});
            if (v < 0) return Fail("'" + value + "' is not a value of Compression");
            // Shifted so that "auto" is -1 and "none" 0; "dxt3", at index 3, becomes 2.
            settings_.compression = static_cast<int8_t>(v - 1);
        } else if (Is(key, "ModifyMap")) {
            int v = WordIndex(value, {"0", "1"});
            if (v < 0) return Fail("'" + value + "' is not a value of ModifyMap");
            settings_.modifyMap = static_cast<uint8_t>(v);
        } else if (!ApplyOption(key, value)) {
            return false;
        }
    }
    return !sources_.empty() || Fail("the description names no Primary image");
}

// Refuses absolute names and any ".." part, even one that would stay inside: "a/../b.tga" fails at
// its second part. A name such as "a..b.tga" passes, since only whole parts are compared.
bool AsciiTextureResource::SourcePath(const std::string& name, std::string& path) {
    if (Path::IsAbsolute(name)) return false;
    // Separators are unified before the split, so parts written with backslashes are tested too.
    std::string n = ToSystemSeparators(name);
    for (size_t start = 0; start <= n.size();) {
        size_t end = n.find('/', start);
        if (end == std::string::npos) end = n.size();
        if (n.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    path = Path::Join(Path::Folder(FilePath()), n);
    return true;
}

std::unique_ptr<Bitmap> AsciiTextureResource::ReadSourceImage(const std::string& name) {
    std::string path;
    if (!SourcePath(name, path)) {
        Fail("image '" + name + "' lies outside the description's folder");
        return nullptr;
    }
    std::string bytes;
    std::string error;
    auto image = std::make_unique<Bitmap>();
    // Decoding runs only after a successful read, so a missing file is reported as such whatever
    // its extension.
    if (!ReadWholeFile(Subst(), path, kMaxImageFileBytes, bytes, error) ||
        !ReadImageFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), name, *image, error)) {
        Fail("image '" + name + "': " + error);
        return nullptr;
    }
    return image;
}

bool AsciiTextureResource::GetMipLock() {
    // A nested lock only counts; the images are already in memory.
    if (mipLocks_ > 0) {
        ++mipLocks_;
        return true;
    }
    if (sources_.empty()) return Fail("the description names no Primary image");
    // Collected locally, so a failure on any image leaves the members and the lock count as they
    // were.
    std::vector<std::unique_ptr<Bitmap>> images;
    for (const Source& source : sources_) {
        std::unique_ptr<Bitmap> image = ReadSourceImage(source.primary);
        if (!image) return false;
        if (!source.alpha.empty()) {
            std::unique_ptr<Bitmap> alpha = ReadSourceImage(source.alpha);
            if (!alpha) return false;
            if (alpha->Width() != image->Width() || alpha->Height() != image->Height())
                return Fail("alpha image '" + source.alpha + "' differs in size from '" + source.primary + "'");
            // Keeps the colour and replaces the top byte with the mask's grey level: 0xFF000001
            // under a mask pixel of 0x404040 becomes 0x40000001. The mask's own alpha is ignored.
            for (uint32_t y = 0; y < image->Height(); ++y)
                for (uint32_t x = 0; x < image->Width(); ++x)
                    image->SetPixel(x, y, (image->Pixel(x, y) & 0x00FFFFFF) | Luminance(alpha->Pixel(x, y)) << 24);
            // AlphaKindOf skips images that are not BGRA, so the merged alpha counts only with
            // this format set.
            image->SetPixelFormat(Bitmap::kFormatBGRA);
        }
        if (!images.empty() && (image->Width() != images[0]->Width() || image->Height() != images[0]->Height()))
            return Fail("image '" + source.primary + "' differs in size from the first slice");
        images.push_back(std::move(image));
    }
    size_ = Size{images[0]->Width(), images[0]->Height()};
    depth_ = static_cast<uint32_t>(images.size());
    // The kind found is kept in the settings, so later locks do not judge the pixels again; a kind
    // given by AlphaHint is left alone.
    if (settings_.alphaKind == kAlphaUnknown) settings_.alphaKind = AlphaKindOf(images);
    images_ = std::move(images);
    mipLocks_ = 1;
    return true;
}

bool AsciiTextureResource::GetMipUnlock() {
    if (mipLocks_ == 0) return false;
    // Size, depth and alpha kind outlive the images.
    if (--mipLocks_ == 0) images_.clear();
    return true;
}

std::unique_ptr<Bitmap> AsciiTextureResource::GetMip(uint32_t level, uint32_t slice) {
    // images_ is empty while unlocked, so the slice test also covers that state.
    if (level != 0 || slice >= images_.size()) return nullptr;
    return images_[slice]->Clone();
}

}  // namespace Qub
