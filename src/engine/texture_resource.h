// The engine's texture resources: the settings a texture carries, the
// operations that give its size, format and images, and the writer of the
// compiled texture body (the "TXTR" chunk of the "MMTF" container, see
// docs/formats.md).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/bitmap.h"
#include "engine/chunk_container.h"
#include "engine/resource.h"

namespace Qub {

// Display formats of stored textures (the engine's DFormatId values used here).
enum DFormatId : int32_t {
    kDFormatARGB8 = 1,  // uncompressed 32-bit pixels with alpha
    kDFormatXRGB8 = 3,  // uncompressed 32-bit pixels, alpha ignored
    kDFormatDXT1 = 10,
    kDFormatDXT3 = 11,
    kDFormatDXT5 = 12,
};

// Bytes of one image of the format and size; 0 for an unknown format.
uint64_t ImageByteSize(int32_t format, uint32_t width, uint32_t height);
// Levels of the full mip chain of the size, down to 1x1 (0 for an empty size).
uint32_t MipChainLength(uint32_t width, uint32_t height);

constexpr uint32_t kTextureContainerType = FourCC('M', 'M', 'T', 'F');
// The one chunk of a compiled texture: the texture body.
constexpr uint32_t kTextureBodyTag = FourCC('T', 'X', 'T', 'R');

enum TextureWrap : uint8_t { kWrapClamp = 1, kWrapRepeat = 2 };
enum TextureFilter : uint8_t { kFilterNone = 0, kFilterPoint = 1, kFilterLinear = 2, kFilterAnisotropic = 3 };
enum TextureAlphaKind : int8_t { kAlphaUnknown = -1, kAlphaNone = 0, kAlphaFull = 1, kAlphaOneBit = 2 };

// What a texture description and the texture options set (docs/formats.md).
struct TextureSettings {
    int8_t alphaKind = kAlphaUnknown;
    int8_t compression = -1;  // -1 not given; 0 uncompressed, 1 DXT1, 2 DXT3, 3 DXT5
    uint8_t normalMapHint = 0;
    uint8_t modifyMap = 0;  // 1: the green channel is inverted when the texture is compiled
    uint8_t wrapS = kWrapRepeat;
    uint8_t wrapT = kWrapRepeat;
    uint8_t minFilter = kFilterLinear;
    uint8_t magFilter = kFilterLinear;
    uint8_t mipFilter = kFilterLinear;  // kFilterNone: the texture has no mip levels
    uint8_t anisotropy = 1;
    uint8_t autoMip = 1;  // 1: the game may make mip levels the file lacks
};

class TextureResource : public Resource {
public:
    struct Size {
        uint32_t width = 0;
        uint32_t height = 0;
        bool operator==(const Size&) const = default;
    };

    using Resource::Resource;

    virtual Size GetSize() const { return size_; }
    // Depth slices (1 for a flat texture; 0 before the images are known).
    virtual uint32_t GetDepth() const { return depth_; }
    // The full chain of the images' own size when the texture uses mip maps, else 1.
    virtual uint32_t GetNumMipLevels() const;
    virtual int32_t GetStoredFormatId() { return kDFormatARGB8; }
    // A new image of that level of that slice, owned by the caller; null when there is none.
    virtual std::unique_ptr<Bitmap> GetMip(uint32_t level, uint32_t slice) = 0;

    // Writes the texture body, one chunk, into an open container from the
    // operations above. False, with the reason in error, when an image is
    // missing or its size or byte count does not match its level and the
    // stored format.
    bool SaveLockedInternal(ZOBHWriteHeader& container, std::string& error);

    const TextureSettings& Settings() const { return settings_; }
    int8_t AlphaKind() const { return settings_.alphaKind; }
    void SetAlphaKind(int8_t kind) { settings_.alphaKind = kind; }
    int8_t CompressionSetting() const { return settings_.compression; }
    uint8_t GetNormalMapHint() const { return settings_.normalMapHint; }
    uint8_t GetModifyMap() const { return settings_.modifyMap; }
    uint8_t GetWrapS() const { return settings_.wrapS; }
    uint8_t GetWrapT() const { return settings_.wrapT; }
    bool UseMipMaps() const { return settings_.mipFilter != kFilterNone; }

protected:
    TextureSettings settings_;
    Size size_;
    uint32_t depth_ = 0;
};

}  // namespace Qub
