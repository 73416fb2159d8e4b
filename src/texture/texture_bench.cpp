#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/results_log.h"
#include "engine/plugin.h"
#include "texture/compress_ascii_resource.h"
#include "texture/texture_compress.h"
#include "texture/texture_folder_conversion.h"

namespace {

namespace fs = std::filesystem;

constexpr int kTextures = 64;
constexpr uint32_t kSide = 512;

// A smooth picture with some fine detail, as textures are.
uint32_t PicturePixel(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t noise = ((x * 2654435761u) ^ (y * 40503u) ^ seed) >> 28;
    uint32_t b = (x / 2 + noise) & 0xFF, g = (y / 2 + noise) & 0xFF, r = ((x + y) / 4 + seed) & 0xFF;
    return b | g << 8 | r << 16 | 0xFF000000u;
}

std::string PictureTga(uint32_t seed) {
    std::string b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, char(kSide & 0xFF), char(kSide >> 8), char(kSide & 0xFF),
                     char(kSide >> 8), 24, 0x20};
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) {
            uint32_t p = PicturePixel(x, y, seed);
            b += {char(p), char(p >> 8), char(p >> 16)};
        }
    return b;
}

// 64 descriptions of 512 x 512 images in one folder, compiled to DXT1 with
// their mip chains; the chains run on the job queue's four workers.
void BM_CompressTextureFolder(benchmark::State& state) {
    std::string top = (fs::temp_directory_path() / "kestro_texbench_XXXXXX").string();
    if (!::mkdtemp(top.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string root = top + "/root";
    fs::create_directories(root + "/local/tex");
    for (int i = 0; i < kTextures; ++i) {
        std::string name = "t" + std::to_string(i);
        std::ofstream(root + "/local/tex/" + name + ".tga", std::ios::binary) << PictureTga(static_cast<uint32_t>(i));
        std::ofstream(root + "/local/tex/" + name + ".texture.txt") << "Primary = " << name << ".tga\n";
    }
    SetRootFolder(root);
    SetMainThread();
    if (Qub::PluginSystem::Types().empty())
        Qub::PluginSystem::Register(Qub::PluginType{Qub::PluginKind::kResourceType,
                                                    Qub::PString(CompressAsciiResource::kTypeName), Qub::UId{"1"},
                                                    Qub::UId{"2"}, &CompressAsciiResource::Create});
    KestroResourceDatabase* local = OpenArchiveDatabase(Qub::PString("local"), root);
    for (auto _ : state) {
        ResultsLog log;
        if (CompressTextureFolders(Qub::PString(), root + "/local/tex", &log) != kTextureFoldersConverted)
            state.SkipWithError("conversion failed");
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
    ReleaseArchiveDatabase(local);
    PurgeArchiveDatabases();
    SetRootFolder("");
    fs::remove_all(top);
}
BENCHMARK(BM_CompressTextureFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// One of those textures compressed on the calling thread alone, for comparison.
void BM_CompressOneTexture(benchmark::State& state) {
    Qub::Bitmap picture;
    picture.Init(kSide, kSide, Qub::Bitmap::kFormatBGRX);
    for (uint32_t y = 0; y < kSide; ++y)
        for (uint32_t x = 0; x < kSide; ++x) picture.SetPixel(x, y, PicturePixel(x, y, 1));
    for (auto _ : state) {
        Qub::Bitmap image = picture;
        TextureCompress target;
        benchmark::DoNotOptimize(TextureCompress::Compress(image, target, Qub::kDFormatDXT1, false, true, false, true, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompressOneTexture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
