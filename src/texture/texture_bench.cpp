#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "assetdb/archive_database.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "base/results_log.h"
#include "engine/options.h"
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

// An installation root of its own with 64 descriptions of 512 x 512 images
// in one folder, reached through a subst that no other benchmark maps, and
// the compression resource type entered alone; whatever an earlier benchmark
// left (root folder, plug-in types) is put back afterwards.
class TextureFolderFixture {
public:
    static constexpr const char* kSubst = "texbench";

    TextureFolderFixture() : savedRoot_(GetRootFolder()), savedTypes_(Qub::PluginSystem::Types()) {
        top_ = (fs::temp_directory_path() / "kestro_texbench_XXXXXX").string();
        if (!::mkdtemp(top_.data())) std::abort();
        std::string root = top_ + "/root";
        folder_ = root + "/" + kSubst + "/tex";
        fs::create_directories(folder_);
        for (int i = 0; i < kTextures; ++i) {
            std::string name = "t" + std::to_string(i);
            std::ofstream(folder_ + "/" + name + ".tga", std::ios::binary) << PictureTga(static_cast<uint32_t>(i));
            std::ofstream(folder_ + "/" + name + ".texture.txt") << "Primary = " << name << ".tga\n";
            // The same description under a name the resource type opens, for the baseline.
            std::ofstream(folder_ + "/" + name + "-single.convert-tex.txt") << "Primary = " << name << ".tga\n";
            names_.push_back(name);
        }
        SetRootFolder(root);
        SetMainThread();
        Qub::PluginSystem::Clear();
        Qub::PluginSystem::Register(Qub::PluginType{Qub::PluginKind::kResourceType,
                                                    Qub::PString(CompressAsciiResource::kTypeName), Qub::UId{"1"},
                                                    Qub::UId{"2"}, &CompressAsciiResource::Create});
        database_ = OpenArchiveDatabase(Qub::PString(kSubst), root);
    }
    ~TextureFolderFixture() {
        ReleaseArchiveDatabase(database_);
        PurgeArchiveDatabases();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& type : savedTypes_) Qub::PluginSystem::Register(type);
        SetRootFolder(savedRoot_);
        fs::remove_all(top_);
    }

    // The whole folder, its conversions running on the job queue's workers.
    bool ConvertFolder(std::string& error) const {
        ResultsLog log;
        bool ok = CompressTextureFolders(Qub::PString(), folder_, &log) == kTextureFoldersConverted;
        if (!ok) error = FirstLine(log);
        return ok;
    }
    // The same textures loaded, compressed and written one after another on
    // the calling thread: the work of one worker, without the job queue.
    bool ConvertOnOneThread(std::string& error) const {
        const Qub::Options options("-Automip=none -Compression=auto");
        for (const std::string& name : names_) {
            auto resource = Qub::AutoReference<Qub::Resource>::Adopt(
                database_->Get("tex/" + name + "-single.convert-tex", Qub::ResourceDatabase::kGetCreate));
            auto* texture = dynamic_cast<CompressAsciiResource*>(resource.Get());
            if (!texture) {
                error = "no compression resource";
                return false;
            }
            texture->SetOptions(&options);
            if (texture->Lock() != Qub::kResourceOk) {
                error = "cannot load: " + texture->ErrorText();
                return false;
            }
            bool saved = texture->SaveCompressed(folder_ + "/" + name + "-single.texture");
            texture->Unlock();
            if (!saved) {
                error = "cannot compress: " + texture->ErrorText();
                return false;
            }
        }
        return true;
    }

private:
    static std::string FirstLine(const ResultsLog& log) {
        return log.LineCount() ? "conversion failed: " + log.LineAt(0)->text.Std() : "conversion failed";
    }

    std::string savedRoot_;
    std::vector<Qub::PluginType> savedTypes_;
    std::string top_;
    std::string folder_;
    std::vector<std::string> names_;
    KestroResourceDatabase* database_ = nullptr;
};

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The folder converted by the walk, with its four workers, timed against the
// same textures converted on one thread in the same iteration ("x_one_worker").
void BM_CompressTextureFolder(benchmark::State& state) {
    TextureFolderFixture fixture;
    double walk = 0, serial = 0;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = std::chrono::steady_clock::now();
        bool ok = fixture.ConvertOnOneThread(error);
        serial += Seconds(start);
        state.ResumeTiming();
        start = std::chrono::steady_clock::now();
        ok = ok && fixture.ConvertFolder(error);
        walk += Seconds(start);
        if (!ok) {
            state.SkipWithError(error.c_str());
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kTextures);
    state.counters["x_one_worker"] = serial / walk;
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
