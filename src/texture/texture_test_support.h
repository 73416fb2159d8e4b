// Helpers of the texture tests: small image files written out in a test, a
// temporary installation root, and the resource type the conversion opens.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "engine/chunk_container.h"
#include "engine/plugin.h"
#include "engine/texture_resource.h"
#include "texture/compress_ascii_resource.h"

namespace texture_test {

namespace fs = std::filesystem;

// An uncompressed top-down 32-bit TGA (or 24-bit without alpha) of w x h pixels.
inline std::string Tga(uint16_t w, uint16_t h, const std::vector<uint32_t>& pixels, bool alpha = true) {
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(w), char(w >> 8), char(h), char(h >> 8),
                     char(alpha ? 32 : 24), 0x20};
    for (uint32_t p : pixels)
        for (int i = 0; i < (alpha ? 4 : 3); ++i) b.push_back(char(p >> (8 * i)));
    return b;
}

// A w x h TGA of one colour.
inline std::string FlatTga(uint16_t w, uint16_t h, uint32_t colour, bool alpha = true) {
    return Tga(w, h, std::vector<uint32_t>(size_t{w} * h, colour), alpha);
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of a compiled texture file.
struct CompiledTexture {
    bool valid = false;
    uint32_t format = 0, width = 0, height = 0, depth = 0, levels = 0;
    std::vector<std::string> images;  // slice-major, level 0 first
};

inline CompiledTexture ReadCompiledTexture(const fs::path& path) {
    CompiledTexture t;
    std::string b = ReadFile(path);
    Qub::ByteReader in(b.data(), b.size());
    uint32_t type = 0;
    size_t end = 0;
    Qub::ChunkHeader body;
    if (!Qub::ReadContainerHeader(in, type, end) || type != Qub::kTextureContainerType || end != b.size()) return t;
    if (!Qub::ReadChunkHeader(in, body) || body.tag != Qub::kTextureBodyTag || body.version != 1 || body.End() != end)
        return t;
    in.ReadU32(t.format);
    in.ReadU32(t.width);
    in.ReadU32(t.height);
    in.ReadU32(t.depth);
    in.ReadU32(t.levels);
    in.Skip(12);
    for (uint32_t i = 0; i < t.depth * t.levels && !in.Failed(); ++i) {
        uint32_t n = 0;
        in.ReadU32(n);
        t.images.emplace_back(in.ReadBytes(n));
    }
    t.valid = !in.Failed() && in.Tell() == b.size();
    return t;
}

// A temporary installation root with the compression resource type entered,
// as start-up does, and the calling thread as the main thread.
class TextureRootTest : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = (fs::temp_directory_path() / "kestro_texture_XXXXXX").string();
        ASSERT_NE(::mkdtemp(top_.data()), nullptr);
        root_ = top_ + "/root";
        fs::create_directories(root_);
        SetRootFolder(root_);
        SetMainThread();
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        RegisterType(&CompressAsciiResource::Create);
    }
    void TearDown() override {
        PurgeArchiveDatabases();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& t : saved_) Qub::PluginSystem::Register(t);
        SetRootFolder("");
        fs::remove_all(top_);
    }
    static void RegisterType(Qub::ResourceFactory factory) {
        Qub::PluginSystem::Register(Qub::PluginType{Qub::PluginKind::kResourceType,
                                                    Qub::PString(CompressAsciiResource::kTypeName),
                                                    Qub::UId{"A6805E60-4C54-1278-1111-00010251467D"},
                                                    Qub::UId{"4C414E80-BBDA-11d4-9AD7-0001025364B8"}, factory});
    }
    // Writes a file below the root.
    void Write(const std::string& relative, const std::string& content) const {
        fs::create_directories((fs::path(root_) / relative).parent_path());
        std::ofstream(fs::path(root_) / relative, std::ios::binary) << content;
    }
    bool Exists(const std::string& relative) const { return fs::exists(fs::path(root_) / relative); }

    std::string top_;   // holds the root and things beside it
    std::string root_;  // the installation root
    std::vector<Qub::PluginType> saved_;
};

}  // namespace texture_test
