/*
 * Works out image sizes and mip chain lengths, and writes a texture's body as one chunk.
 * SaveLockedInternal asks the texture's virtual operations for size, format and images, and holds
 * each image against the size arithmetic here before writing it.
 */
#include "engine/texture_resource.h"

#include <string>

namespace Qub {

namespace {

constexpr uint32_t kBodyVersion = 1;

// Halves side once per level but never below 1, so a 4x2 texture has 1x1 at level 2. The test for
// 32 comes first because shifting a 32-bit value that far is undefined.
uint32_t LevelSide(uint32_t side, uint32_t level) { return level >= 32 || (side >> level) == 0 ? 1 : side >> level; }

}  // namespace

uint64_t ImageByteSize(int32_t format, uint32_t width, uint32_t height) {
    // DXT formats store whole 4x4 blocks, so sides round up: 5x4 takes 2 * 1 blocks, which is 32
    // bytes in DXT3.
    uint64_t blocks = uint64_t{(width + 3) / 4} * ((height + 3) / 4);
    switch (format) {
        case kDFormatARGB8:
        case kDFormatXRGB8: return uint64_t{width} * height * 4;
        case kDFormatDXT1: return blocks * 8;
        case kDFormatDXT3:
        case kDFormatDXT5: return blocks * 16;
        default: return 0;
    }
}

uint32_t MipChainLength(uint32_t width, uint32_t height) {
    uint32_t side = width > height ? width : height;
    uint32_t levels = 0;
    // Counts the halvings of the longer side until it reaches 0: 6x8 goes 8, 4, 2, 1 and gives 4
    // levels.
    for (; side > 0; side >>= 1) ++levels;
    return levels;
}

uint32_t TextureResource::GetNumMipLevels() const {
    return UseMipMaps() ? MipChainLength(size_.width, size_.height) : 1;
}

bool TextureResource::SaveLockedInternal(ZOBHWriteHeader& container, std::string& error) {
    Size size = GetSize();
    int32_t format = GetStoredFormatId();
    uint32_t depth = GetDepth();
    uint32_t levels = GetNumMipLevels();
    // Known formats need at least 4 bytes for a 1x1 image, so 0 here can only mean an unknown
    // format.
    if (ImageByteSize(format, 1, 1) == 0) {
        error = "unknown stored format " + std::to_string(format);
        return false;
    }
    if (size.width == 0 || size.height == 0 || depth == 0 || levels == 0 ||
        levels > MipChainLength(size.width, size.height)) {
        error = "the texture has no images";
        return false;
    }
    const TextureSettings& s = settings_;
    // The order of these twelve bytes is the stored layout, and the last three are zero. An
    // unknown alpha kind of -1 is stored as 0xFF.
    const uint8_t settings[12] = {static_cast<uint8_t>(s.alphaKind),
                                  static_cast<uint8_t>(s.normalMapHint ? 1 : 0),
                                  s.wrapS, s.wrapT, s.minFilter, s.magFilter, s.mipFilter, s.anisotropy, s.autoMip,
                                  0, 0, 0};
    bool ok = container.BeginChunk(kTextureBodyTag, kBodyVersion) &&
              container.WriteUInt32(static_cast<uint32_t>(format)) &&
              container.WriteUInt32(size.width) && container.WriteUInt32(size.height) &&
              container.WriteUInt32(depth) && container.WriteUInt32(levels) &&
              container.Write(settings, sizeof settings);
    for (uint32_t slice = 0; ok && slice < depth; ++slice) {
        for (uint32_t level = 0; ok && level < levels; ++level) {
            std::unique_ptr<Bitmap> image = GetMip(level, slice);
            uint32_t w = LevelSide(size.width, level);
            uint32_t h = LevelSide(size.height, level);
            uint64_t bytes = ImageByteSize(format, w, h);
            // A refusal here comes after the chunk was begun and perhaps after earlier images were
            // written, so the caller is left with an incomplete container.
            if (!image || image->Width() != w || image->Height() != h || image->DataSize() != bytes) {
                error = "image " + std::to_string(level) + " of slice " + std::to_string(slice) +
                        " is missing or does not match its level";
                return false;
            }
            ok = container.WriteUInt32(static_cast<uint32_t>(bytes)) && container.Write(image->Data(), image->DataSize());
        }
    }
    ok = ok && container.EndChunk();
    // Image mismatches have already returned with their own reason; only failed container calls
    // get this one.
    if (!ok) error = "the file could not be written";
    return ok;
}

}  // namespace Qub
