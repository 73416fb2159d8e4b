// Test helper: image files for the tests of the image readers and of what
// reads images: plain TGA files, and JPEG files made with libjpeg-turbo.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace testimage {

// An uncompressed 24-bit TGA image of the size, grey.
inline std::string Tga(int width, int height) {
    std::string bytes(18, '\0');
    bytes[2] = 2;
    bytes[12] = static_cast<char>(width & 0xFF);
    bytes[13] = static_cast<char>(width >> 8);
    bytes[14] = static_cast<char>(height & 0xFF);
    bytes[15] = static_cast<char>(height >> 8);
    bytes[16] = 24;
    bytes[17] = 0x20;
    bytes.append(static_cast<size_t>(width) * height * 3, '\x80');
    return bytes;
}

struct JpegOptions {
    bool grey = false;
    bool cmyk = false;
    bool progressive = false;
    // A progressive script of at least this many scans, each coefficient
    // sent in two steps (0: the library's own script).
    int minScans = 0;
};

// A width x height image of one colour (0xRRGGBB), as a JPEG file.
inline std::string Jpeg(int width, int height, uint32_t rgb, const JpegOptions& options = {}) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = options.grey ? 1 : options.cmyk ? 4 : 3;
    info.in_color_space = options.grey ? JCS_GRAYSCALE : options.cmyk ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    std::vector<jpeg_scan_info> scans;
    if (options.progressive) jpeg_simple_progression(&info);
    if (options.minScans > 0) {
        // DC first, then each AC coefficient of each component in two steps.
        for (int c = 0; c < info.num_components; ++c) scans.push_back({1, {c}, 0, 0, 0, 0});
        for (int k = 1; k <= 63 && static_cast<int>(scans.size()) < options.minScans; ++k)
            for (int c = 0; c < info.num_components; ++c) {
                scans.push_back({1, {c}, k, k, 0, 1});
                scans.push_back({1, {c}, k, k, 1, 0});
            }
        info.scan_info = scans.data();
        info.num_scans = static_cast<int>(scans.size());
    }
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(width) * info.input_components);
    for (int x = 0; x < width; ++x) {
        unsigned char* p = row.data() + static_cast<size_t>(x) * info.input_components;
        if (options.grey) {
            p[0] = static_cast<unsigned char>(rgb & 0xFF);
        } else {
            p[0] = static_cast<unsigned char>(rgb >> 16);
            p[1] = static_cast<unsigned char>(rgb >> 8);
            p[2] = static_cast<unsigned char>(rgb);
            if (options.cmyk) p[3] = 0;
        }
    }
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = row.data();
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

}  // namespace testimage
