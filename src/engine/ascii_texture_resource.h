// The engine's text-described texture: a texture description (a small text
// of "key = value" lines, docs/formats.md) names the source images and the
// texture's settings; the images are TGA or BMP files beside it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bitmap.h"
#include "engine/config_data.h"
#include "engine/texture_resource.h"

namespace Qub {

class AsciiTextureResource : public TextureResource {
public:
    static constexpr uint64_t kMaxDescriptionBytes = uint64_t{1} << 20;
    static constexpr uint64_t kMaxImageFileBytes = uint64_t{512} << 20;

    using TextureResource::TextureResource;

    // Parses the description (the base parser): result kResourceOk, or
    // kResourceFailed with the reason in ErrorText().
    virtual void LoadTxt(int& result, std::string_view text);

    // Reads and decodes the source images on the first of nested locks and
    // sets the size, the depth (one slice per "Primary") and, when unknown,
    // the alpha kind from them. False, with the reason in ErrorText(), when
    // an image is missing, damaged or of another size than the first.
    virtual bool GetMipLock();
    // Ends one GetMipLock; the last frees the images. False when not locked.
    virtual bool GetMipUnlock();
    // A copy of the source image of the slice (level 0 only); null otherwise
    // or while the images are not locked.
    std::unique_ptr<Bitmap> GetMip(uint32_t level, uint32_t slice) override;

    // Why the last load or image lock failed.
    const std::string& ErrorText() const { return errorText_; }

protected:
    // Reads the description file and runs LoadTxt.
    int Load() override;
    // The description is the file's only form: its text form reads as Load.
    using TextureResource::LoadTxt;
    // The description's entries in order, after which the settings hold
    // what the description gives and the rest stays as it was.
    bool ParseDescription(std::string_view text);
    // Applies the texture-option keys of options (docs/formats.md); false,
    // with the reason, for another key or a value the key does not take.
    bool LoadTextureOptions(const ConfigData& options);
    bool Fail(std::string reason);

private:
    struct Source {
        std::string primary;
        std::string alpha;  // "" when the primary image's own alpha is used
    };

    bool ApplyOption(const std::string& key, const std::string& value);
    // The image file name relative to the description's folder, when it stays inside it.
    bool SourcePath(const std::string& name, std::string& path);
    std::unique_ptr<Bitmap> ReadSourceImage(const std::string& name);

    std::vector<Source> sources_;
    std::vector<std::unique_ptr<Bitmap>> images_;
    int32_t mipLocks_ = 0;
    std::string errorText_;
};

// Reads a TGA, BMP or JPEG image by its file name's extension (".tga",
// ".bmp", ".jpg" or ".jpeg").
bool ReadImageFile(const uint8_t* data, size_t size, const std::string& fileName, Bitmap& out, std::string& error);

}  // namespace Qub
