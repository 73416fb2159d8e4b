// The asset index file "assets.wkx": versions 20 to 34 are read into
// gPymAssetIndex, version 34 is written. docs/formats.md gives the layout.
#pragma once

#include <cstdint>
#include <string>

class TStream;
class PymAssetIndex;

constexpr uint32_t kAssetIndexMagic = 0xCEEBA2DB;
constexpr uint32_t kAssetIndexOldestVersion = 20;
constexpr uint32_t kAssetIndexVersion = 34;

// Clears gPymAssetIndex and reads the whole file into it from the stream's
// start. A damaged or foreign file gives false and leaves the index empty;
// no count or length from the file is trusted beyond the bytes it holds.
bool ReadAssetIndexFile(TStream& stream);
// Writes the index in the current version at the stream's position, an empty
// index as a file with no records. False when the stream reported an error
// or a text could not be stored.
bool WriteAssetIndexFile(PymAssetIndex& index, TStream& stream);

// False when the file cannot be opened; else the reader's or writer's result.
bool OpenAndReadAssetIndex(const std::string& path);
bool OpenAndWriteAssetIndex(const std::string& path);
