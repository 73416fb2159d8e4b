#include "engine/image_jpeg.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace Qub {

namespace {

// Progressive files may carry any number of scans, each a pass over the whole
// image; real encoders write about ten.
constexpr int kMaxScans = 256;
// Working memory the library may take beyond the image itself.
constexpr long kMaxLibraryMemory = 256L << 20;

// The library reports a fault by calling error_exit, which must not return;
// it jumps back into ReadJpegImage instead, carrying the library's text.
struct ErrorJump {
    jpeg_error_mgr manager;
    jpeg_progress_mgr progress;
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

[[noreturn]] void JumpBack(j_common_ptr info) {
    ErrorJump* jump = reinterpret_cast<ErrorJump*>(info->err);
    jump->manager.format_message(info, jump->text);
    std::longjmp(jump->back, 1);
}

// Warnings (level -1) tell of damaged data that the library would paint over.
void WarningIsFault(j_common_ptr info, int level) {
    if (level < 0) JumpBack(info);
}

void CountScans(j_common_ptr info) {
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
        ErrorJump* jump = reinterpret_cast<ErrorJump*>(info->err);
        std::snprintf(jump->text, sizeof jump->text, "more than %d scans", kMaxScans);
        std::longjmp(jump->back, 1);
    }
}

// The decoding proper; holds nothing that needs destroying, so the jump may
// leave it at any point.
bool Decode(jpeg_decompress_struct& info, ErrorJump& jump, const uint8_t* data, size_t size, Bitmap& out,
            const char*& reason) {
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) {
        reason = "no image in the data";
        return false;
    }
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        reason = "CMYK images are not supported";
        return false;
    }
    if (info.image_width > Bitmap::kMaxSide || info.image_height > Bitmap::kMaxSide ||
        uint64_t{info.image_width} * info.image_height > Bitmap::kMaxPixels) {
        reason = "image too large";
        return false;
    }
    info.out_color_space = JCS_EXT_BGRA;
    info.mem->max_memory_to_use = kMaxLibraryMemory;
    info.progress = &jump.progress;
    jpeg_start_decompress(&info);
    if (info.output_components != 4 || !out.Init(info.output_width, info.output_height, Bitmap::kFormatBGRX)) {
        reason = "unsupported image layout";
        return false;
    }
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.Data() + size_t{info.output_scanline} * out.Stride();
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

// The jump target. Everything the jump may change lives with the caller, so
// nothing here is left indeterminate by it.
bool DecodeGuarded(jpeg_decompress_struct& info, ErrorJump& jump, const uint8_t* data, size_t size, Bitmap& out,
                   const char*& reason) {
    if (setjmp(jump.back) != 0) {
        reason = jump.text;
        return false;
    }
    jpeg_create_decompress(&info);
    return Decode(info, jump, data, size, out, reason);
}

}  // namespace

bool ReadJpegImage(const uint8_t* data, size_t size, Bitmap& out, std::string& error) {
    out = Bitmap();
    jpeg_decompress_struct info{};
    ErrorJump jump{};
    info.err = jpeg_std_error(&jump.manager);
    jump.manager.error_exit = JumpBack;
    jump.manager.emit_message = WarningIsFault;
    jump.progress.progress_monitor = CountScans;
    const char* reason = "no image in the data";
    bool decoded = size != 0 && DecodeGuarded(info, jump, data, size, out, reason);
    jpeg_destroy_decompress(&info);
    if (decoded) return true;
    out = Bitmap();
    error = std::string("damaged JPEG image: ") + reason;
    return false;
}

}  // namespace Qub
