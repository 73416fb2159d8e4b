// What the package fuzz targets share: reading their input as a package, and
// the size word that leads an LZSS file of one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "assetdb/cdp_package.h"
#include "config/binary_tag_file.h"
#include "engine/byte_reader.h"

// False when the bytes are no tag file, or no package that passes its check.
// The package keeps the file it was read from alive.
inline bool ReadFuzzPackage(const uint8_t* data, size_t size, SoupHandle& package) {
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    if (!file->ReadFromMemory(data, size)) return false;
    package = SoupHandle::FromChunk(file->GetRoot().Get());
    return CheckCdpArchive(package).IsEmpty();
}

// The expanded size an LZSS file states in its first four bytes (size >= 4).
inline uint32_t LzssSizeWord(const uint8_t* data) { return Qub::U32At(data); }
