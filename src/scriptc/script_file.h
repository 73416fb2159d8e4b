// ScriptFile: a script source in memory, read from and written to its plain
// form (".gs") or its scrambled form (".gse": the text compressed with the
// LZSS coder and XORed with a fixed key). docs/formats.md gives the layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ScriptFile {
public:
    // Texts larger than this are refused.
    static constexpr uint32_t kMaxPlainLength = 0x4000000;

    ScriptFile() { Init(); }
    ~ScriptFile() { Clear(); }
    ScriptFile(const ScriptFile&) = delete;
    ScriptFile& operator=(const ScriptFile&) = delete;

    // Empty, header word 1.
    void Init();
    // Frees the data; every field 0.
    void Clear();

    // Loads path by its extension: "gs" plain, "gse" scrambled. archive names
    // a subst to read through (empty for the file system). False when the
    // file is missing, unreadable or too large, or the extension is another.
    bool Load(const std::string& archive, const std::string& path);
    // Saves by the target's extension ("gse" scrambled, "gs" plain),
    // scrambling or unscrambling first. An existing file is replaced only
    // once the new one is complete.
    bool Save(const std::string& archive, const std::string& path);
    // Takes a scrambled file image (header and payload), as Load reads it.
    bool ReadScrambled(const uint8_t* image, size_t size);

    bool Scramble();
    // False (and the file cleared when its payload is damaged or too large)
    // when the data does not unscramble.
    bool Unscramble();

    // The text's length, unscrambling first; 0 when that fails.
    uint32_t GetPlainLength();
    // The text, unscrambling first; null when that fails.
    const char* GetText();

    uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
    const uint8_t* Data() const { return data_.data(); }
    bool IsScrambled() const { return scrambled_; }
    uint32_t HeaderWord() const { return header_; }
    const std::string& SourcePath() const { return sourcePath_; }
    const std::string& TargetPath() const { return targetPath_; }

private:
    bool WriteTo(const std::string& path) const;

    std::string sourcePath_;
    std::string targetPath_;
    std::string archive_;
    std::vector<uint8_t> data_;
    bool scrambled_ = false;
    uint32_t header_ = 1;
    uint32_t plainLength_ = 0;
};
