#include "texture/texture_compress.h"

#include <cstring>
#include <mutex>

#include <nvtt/nvtt.h>

// Cuts nvtt's output stream into one bitmap per image.
class OurOutputHandler : public nvtt::OutputHandler {
public:
    explicit OurOutputHandler(TextureCompress& owner) : owner_(owner) {}
    ~OurOutputHandler() override = default;

    void beginImage(int size, int width, int height, int depth, int face, int miplevel) override;
    bool writeData(const void* data, int size) override;
    // Hands the image being filled to the owner when all its announced bytes
    // came; a short image is dropped, so no half-filled level is ever stored.
    void Finish();

private:
    std::unique_ptr<Qub::Bitmap> current_;
    TextureCompress& owner_;
    int32_t capacity_ = 0;
    int32_t offset_ = 0;
};

// Keeps nvtt's text for the last error of one compression.
class OurErrorHandler : public nvtt::ErrorHandler {
public:
    // A compression starts without an error text.
    explicit OurErrorHandler(TextureCompress& owner) : owner_(owner) { owner_.errorText_.clear(); }
    ~OurErrorHandler() override = default;
    void error(nvtt::Error e) override;

private:
    TextureCompress& owner_;
};

void OurOutputHandler::beginImage(int size, int width, int height, int, int, int) {
    Finish();
    auto image = std::make_unique<Qub::Bitmap>();
    if (size < 0 || width <= 0 || height <= 0 ||
        !image->Init(static_cast<uint32_t>(width), static_cast<uint32_t>(height), Qub::Bitmap::kFormatData,
                     static_cast<size_t>(size)))
        return;  // writeData refuses the data of an image that has no bitmap
    current_ = std::move(image);
    capacity_ = size;
}

bool OurOutputHandler::writeData(const void* data, int size) {
    if (!current_ || size < 0 || int64_t{offset_} + size > capacity_) return false;
    std::memcpy(current_->Data() + offset_, data, static_cast<size_t>(size));
    offset_ += size;
    return true;
}

void OurOutputHandler::Finish() {
    if (current_ && offset_ == capacity_) owner_.images_.push_back(std::move(current_));
    current_.reset();
    capacity_ = 0;
    offset_ = 0;
}

void OurErrorHandler::error(nvtt::Error e) { owner_.errorText_ = nvtt::errorString(e); }

TextureCompress::~TextureCompress() = default;

namespace {

bool FormatOf(int32_t formatId, bool alpha, nvtt::Format& format) {
    switch (formatId) {
        case 1:
        case 3: format = nvtt::Format_RGBA; return true;
        case 10: format = alpha ? nvtt::Format_DXT1a : nvtt::Format_DXT1; return true;
        case 11: format = nvtt::Format_DXT3; return true;
        case 12: format = nvtt::Format_DXT5; return true;
        default: return false;
    }
}

bool RunCompressor(Qub::Bitmap& image, TextureCompress& target, nvtt::Format format, bool wrap, bool normalMap,
                   bool mipmaps, bool gpu) {
    OurOutputHandler output(target);
    OurErrorHandler errors(target);

    const int width = static_cast<int>(image.Width());
    const int height = static_cast<int>(image.Height());
    nvtt::InputOptions input;
    input.setMipmapGeneration(mipmaps, -1);
    if (normalMap) input.setNormalMap(true);
    input.setWrapMode(wrap ? nvtt::WrapMode_Repeat : nvtt::WrapMode_Clamp);
    input.setTextureLayout(nvtt::TextureType_2D, width, height, 1);
    if (!input.setMipmapData(image.Data(), width, height, 1, 0, 0)) return false;

    nvtt::Compressor compressor;
    compressor.enableCudaAcceleration(gpu);  // nvtt keeps it off where no CUDA device is present

    nvtt::CompressionOptions compression;
    compression.setFormat(format);
    compression.setQuality(nvtt::Quality_Highest);
    // Uncompressed images are stored as 32-bit blue, green, red, alpha bytes.
    compression.setPixelFormat(32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);

    nvtt::OutputOptions outputOptions;
    outputOptions.setOutputHandler(&output);
    outputOptions.setErrorHandler(&errors);
    outputOptions.setOutputHeader(false);

    if (!compressor.process(input, compression, outputOptions)) return false;
    output.Finish();
    return true;
}

// nvtt fills its block-fitting tables during its first compression, which
// therefore comes out unlike every later one, and two first compressions at
// once would race on them. One small compression before any other keeps
// results the same on every run and on every thread.
void PrepareCompressor() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The tables are reached only by a block of several colours.
        Qub::Bitmap image;
        image.Init(4, 4, Qub::Bitmap::kFormatBGRA);
        for (uint32_t i = 0; i < 16; ++i) image.SetPixel(i % 4, i / 4, 0xFF000000u | (i * 0x00102417u));
        TextureCompress scratch;
        RunCompressor(image, scratch, nvtt::Format_DXT1, false, false, false, false);
    });
}

}  // namespace

bool TextureCompress::Compress(Qub::Bitmap& image, TextureCompress& target, int32_t formatId, bool alpha, bool wrap,
                               bool normalMap, bool mipmaps, bool gpu) {
    nvtt::Format format;
    if (!FormatOf(formatId, alpha, format) || !image.HasPixels()) return false;
    if (image.Format() == Qub::Bitmap::kFormatBGRX || formatId == 3) {
        uint8_t* p = image.Data();
        for (size_t i = 0; i < image.DataSize(); i += 4)
            if (p[i] | p[i + 1] | p[i + 2] | p[i + 3]) p[i + 3] = 255;
    }
    PrepareCompressor();
    return RunCompressor(image, target, format, wrap, normalMap, mipmaps, gpu);
}
