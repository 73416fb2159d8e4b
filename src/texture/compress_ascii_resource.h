// The texture resource through which a texture description is compiled
// (resource type "convert-tex.txt"): the description with a lent conversion
// option set, a size limit, a compressed format chosen per kind of alpha,
// and, while its images are locked, compressed images in place of the
// sources. Also the writer of the compiled texture file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ascii_texture_resource.h"
#include "engine/options.h"
#include "engine/resource_database.h"
#include "texture/texture_compress.h"

class CompressAsciiResource : public Qub::AsciiTextureResource {
public:
    static constexpr const char* kTypeName = "convert-tex.txt";
    static constexpr uint32_t kNoLimit = UINT32_MAX;

    // The resource type's factory.
    static Qub::Resource* Create(const Qub::PString& name, Qub::ResourceDatabase* database);

    CompressAsciiResource(const Qub::PString& name, Qub::ResourceDatabase* database)
        : Qub::AsciiTextureResource(name, database) {}

    // Lends the conversion option set, which must outlive every use of the
    // resource up to its last unlock. Loading fails without one.
    void SetOptions(const Qub::Options* options) { options_ = options; }
    const Qub::Options* GetOptions() const { return options_; }

    // Reads the size limit, then parses the description and the option set's
    // texture options: the description wins, unless the option set holds
    // "forceOptions".
    void LoadTxt(int& result, std::string_view text) override;
    // The images' size within the limit, aspect kept (each side at least 1).
    Size GetSize() const override;
    int32_t GetStoredFormatId() override { return ChooseFormatId(); }
    // The format id to store; sets HasAlpha(). A normal map with one-bit
    // alpha is changed to full alpha when the option set holds "Compression".
    int32_t ChooseFormatId();
    // The smaller of the limited size's full chain and the base count.
    uint32_t GetNumMipLevels() const override;
    // Locks the source images and compresses them (GPU asked for); on a
    // failed compression the images are unlocked again.
    bool GetMipLock() override;
    // The compressed image of that level of that slice; null beyond them.
    std::unique_ptr<Qub::Bitmap> GetMip(uint32_t level, uint32_t slice) override;
    // Unlocks the source images; when that succeeds, frees the compressed ones.
    bool GetMipUnlock() override;
    // Locks, writes the compiled texture file to path, unlocks.
    bool SaveCompressed(const std::string& path);

    bool HasAlpha() const { return hasAlpha_; }
    bool ForceOptions() const { return forceOptions_; }
    uint32_t MaxWidth() const { return maxWidth_; }
    uint32_t MaxHeight() const { return maxHeight_; }
    // The compressor's text of why the last compression failed, or "".
    const std::string& CompressorError() const { return compressorError_; }

private:
    friend bool CompressTextureMips(CompressAsciiResource& resource, bool gpu);

    std::vector<std::unique_ptr<TextureCompress>> slices_;
    const Qub::Options* options_ = nullptr;
    bool forceOptions_ = false;
    bool hasAlpha_ = false;
    uint32_t maxWidth_ = kNoLimit;
    uint32_t maxHeight_ = kNoLimit;
    std::string compressorError_;
};

// Compresses every depth slice of the locked source images, with its mip
// levels, into the resource's compressed images (freed by GetMipUnlock).
// False when a source image is missing or the compressor fails.
bool CompressTextureMips(CompressAsciiResource& resource, bool gpu);

// CompressTextureMips on images the caller has locked with the base lock,
// then the compiled texture file at path; the caller unlocks. False, with the
// reason in error, when nothing was written.
bool WriteCompressedTexture(CompressAsciiResource& resource, const std::string& path, bool gpu, std::string& error);

// Writes the texture's compiled file: a "ZOBH" container of type "MMTF"
// holding the texture body. The file is written beside path and put in its
// place only when complete, so a failed write leaves no partial file.
bool WriteTextureFile(Qub::TextureResource& texture, const std::string& path, std::string& error);

// The "Compression" option as formats and alpha flags for the alpha kinds
// none, one-bit and full, in that order.
void ParseCompressionOption(const CompressAsciiResource& resource, int32_t formats[3], bool alpha[3]);
