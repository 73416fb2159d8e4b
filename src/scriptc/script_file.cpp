/*
 * Holds one script text and converts it between plain and scrambled form, in memory and on disk.
 * The same buffer holds either form and a flag tells which, so the two must change together.
 * Loading a scrambled file only checks and stores its payload; the text is restored when it, or a
 * length not yet known, is asked for. Saving first converts the buffer to the form the target's
 * extension calls for, then writes it through a temporary file.
 */
#include "scriptc/script_file.h"

#include <cstring>

#include "assetdb/lzss.h"
#include "engine/file.h"
#include "engine/file_path.h"

namespace {

// The word at offset 0 is header_ and the word at 8 the payload length; WriteTo leaves the other
// bytes zero and ReadScrambled does not look at them.
constexpr size_t kHeaderSize = 16;
constexpr int32_t kCompressionLevel = 9;
// The payload of the largest text: its length word, then the text stored
// uncompressed behind one header byte.
constexpr size_t kMaxPayload = ScriptFile::kMaxPlainLength + 5;

// The scrambling key; XOR with it both scrambles and unscrambles.
constexpr uint8_t kKey[32] = {0x4B, 0xE3, 0x17, 0x9C, 0x2D, 0x71, 0xA8, 0x06, 0xF5, 0x3A, 0x64, 0xC9, 0x1E, 0x8F, 0x52, 0xB7,
                              0x0D, 0xD6, 0x39, 0x7E, 0xA1, 0x4C, 0xE8, 0x23, 0x95, 0x6F, 0xBA, 0x10, 0xC4, 0x5D, 0x87, 0x2B};

// The key position counts from the start of the payload, so the length word is scrambled along
// with the packed text.
void Xor(std::vector<uint8_t>& data) {
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= kKey[i % sizeof kKey];
}

// Lowest byte first, whatever the host's order: 01 02 00 00 reads as 513.
uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void PutU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A result of 0 from the file layer counts as found here.
bool Exists(const std::string& archive, const std::string& path) {
    return archive.empty() ? Qub::File::Exists(path) == 0 : Qub::File::Exists(archive, path) == 0;
}

bool OpenForReading(Qub::File& file, const std::string& archive, const std::string& path) {
    return archive.empty() ? file.Open(path, Qub::File::kRead) : file.Open(archive, path, Qub::File::kRead);
}

// Reads the whole file when it is at most limit bytes.
bool ReadAll(const std::string& archive, const std::string& path, size_t limit, std::vector<uint8_t>& bytes) {
    Qub::File file;
    if (!OpenForReading(file, archive, path)) return false;
    int64_t size = file.Size();
    // The size is checked before the buffer grows, so an oversized file costs no memory.
    if (size < 0 || static_cast<uint64_t>(size) > limit) return false;
    bytes.resize(static_cast<size_t>(size));
    return file.Read(bytes.data(), bytes.size()) == bytes.size();
}

}  // namespace

void ScriptFile::Init() {
    data_.clear();
    scrambled_ = false;
    header_ = 1;
    plainLength_ = 0;
}

void ScriptFile::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    scrambled_ = false;
    header_ = 0;
    plainLength_ = 0;
}

// Resetting first means a failed load leaves no data, though the paths are already recorded.
bool ScriptFile::Load(const std::string& archive, const std::string& path) {
    Init();
    sourcePath_ = path;
    archive_ = archive;
    bool plain = Qub::Path::IsExt(path, "gs");
    if ((!plain && !Qub::Path::IsExt(path, "gse")) || !Exists(archive, path)) return false;
    std::vector<uint8_t> bytes;
    if (!ReadAll(archive, path, plain ? kMaxPlainLength : kHeaderSize + kMaxPayload, bytes)) return false;
    if (!plain) return ReadScrambled(bytes.data(), bytes.size());
    data_ = std::move(bytes);
    // For a plain text the length is known at once; 0 also stands for a length not yet known.
    plainLength_ = Length();
    return true;
}

bool ScriptFile::ReadScrambled(const uint8_t* image, size_t size) {
    // Must come first, or the subtraction from size below would wrap around.
    if (size < kHeaderSize) return false;
    uint32_t header = ReadU32(image);
    uint32_t payload = ReadU32(image + 8);
    // The length word is trusted only as far as the file's bytes go.
    if (payload == 0 || payload > size - kHeaderSize || payload > kMaxPayload) return false;
    header_ = header;
    data_.assign(image + kHeaderSize, image + kHeaderSize + payload);
    scrambled_ = true;
    return true;
}

bool ScriptFile::Scramble() {
    if (scrambled_) return true;
    if (plainLength_ == 0) plainLength_ = Length();
    uint32_t length = Length();
    // Four bytes for the length word, plus the text and one byte for the case where it does not
    // shrink: a 100-byte text gets 105 bytes, of which the coder may fill 101.
    std::vector<uint8_t> block(static_cast<size_t>(length) + 5);
    Qub::LZSSCompress coder;
    uint32_t packed = coder.CompressBlock(block.data() + 4, length + 1, data_.data(), length, kCompressionLevel);
    // The block is separate, so a failure here leaves the plain text in place.
    if (packed == 0) return false;
    PutU32(block.data(), plainLength_);
    block.resize(static_cast<size_t>(packed) + 4);
    Xor(block);
    data_ = std::move(block);
    scrambled_ = true;
    return true;
}

bool ScriptFile::Unscramble() {
    if (!scrambled_) return true;
    // Works on a copy, so data_ stays scrambled until the whole text is restored.
    std::vector<uint8_t> restored = data_;
    Xor(restored);
    if (restored.size() < 4) {
        Clear();
        return false;
    }
    uint32_t length = ReadU32(restored.data());
    // Bounds the stored length before it sizes an allocation.
    if (length > kMaxPlainLength) {
        Clear();
        return false;
    }
    if (length == 0) return false;
    std::vector<uint8_t> text(length);
    Qub::LZSSCompress coder;
    int64_t expanded = coder.ExpandBlock(text.data(), length, restored.data() + 4, static_cast<uint32_t>(restored.size() - 4));
    if (expanded != static_cast<int64_t>(length)) {
        Clear();
        return false;
    }
    data_ = std::move(text);
    if (plainLength_ == 0) plainLength_ = length;
    scrambled_ = false;
    return true;
}

uint32_t ScriptFile::GetPlainLength() {
    if (plainLength_ == 0 && scrambled_ && !Unscramble()) return 0;
    return plainLength_;
}

// The bytes carry no terminating zero of their own, so read them with the length. The pointer
// holds only until the data next changes, as a save to the other form does.
const char* ScriptFile::GetText() {
    if (scrambled_ && !Unscramble()) return nullptr;
    return data_.empty() ? "" : reinterpret_cast<const char*>(data_.data());
}

bool ScriptFile::WriteTo(const std::string& path) const {
    std::string folder = Qub::Path::Folder(path);
    std::string temporary;
    if (!Qub::File::CreateUnique(folder, ".script-", temporary)) return false;
    bool written = false;
    {
        Qub::File file;
        if (file.Open(temporary, Qub::File::kCreate)) {
            written = true;
            if (scrambled_) {
                uint8_t header[kHeaderSize] = {};
                PutU32(header, header_);
                PutU32(header + 8, Length());
                written = file.Write(header, sizeof header) == sizeof header;
            }
            // A short write or failed flush counts as failure, so the target is replaced only
            // after every step succeeded. The inner block ends the file object's life before the
            // rename or removal.
            written = written && file.Write(data_.data(), data_.size()) == data_.size() && file.Flush();
        }
    }
    if (written && Qub::File::Replace(temporary, path)) return true;
    Qub::File::Unlink(temporary);
    return false;
}

// The conversion stays in effect afterwards: saving a plain text as "gse" leaves this object
// scrambled.
bool ScriptFile::Save(const std::string& archive, const std::string& path) {
    targetPath_ = path;
    archive_ = archive;
    if (Qub::Path::IsExt(path, "gse")) {
        if (!scrambled_ && !Scramble()) return false;
    } else if (Qub::Path::IsExt(path, "gs")) {
        if (scrambled_ && !Unscramble()) return false;
    } else {
        return false;
    }
    std::string target = path;
    if (!archive.empty() && !Qub::File::SubstPath(archive, path, target)) return false;
    return WriteTo(target);
}
