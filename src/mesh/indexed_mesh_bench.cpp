// An indexed mesh of 100,000 faces in 8 chunks: loading it (file read, parse,
// chunks and materials made) against reading its bytes alone, and ray tests
// against an instance of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/file.h"
#include "engine/plugin.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_test_support.h"

namespace {

// A subst holding the mesh file, the mesh type entered and a render kernel.
struct MeshBench {
    MeshBench() {
        folder = (std::filesystem::temp_directory_path() / "kestro_mesh_bench_XXXXXX").string();
        if (!::mkdtemp(folder.data())) std::abort();
        Qub::File::Subst("meshbench", folder, false);
        Qub::PluginType type{Qub::PluginKind::kResourceType, Qub::PString("kestro.im"), Qub::UId{"1"}, Qub::UId{"2"},
                             &KestroIndexedMeshResource::Create};
        type.fileEnding = Qub::PString("im");
        Qub::PluginSystem::Register(type);
        bytes = mesh_test::WriteIndexedMesh(mesh_test::Grid(100000, 8));
        std::ofstream(folder + "/grid.im", std::ios::binary) << bytes;
        database = std::make_unique<Qub::ResourceDatabase>(Qub::PString("meshbench"));
        static std::string made;
        made = folder;
        std::atexit([] { std::filesystem::remove_all(made); });
    }
    // The mesh loaded afresh and locked.
    KestroIndexedMeshResource* Load() {
        auto* r = static_cast<KestroIndexedMeshResource*>(database->Get("grid.im", Qub::ResourceDatabase::kGetCreate));
        r->SetRenderKernel(&kernel);
        if (r->Lock() != Qub::kResourceOk) std::abort();
        return r;
    }
    std::string folder;
    std::string bytes;
    Qub::RenderKernel kernel;
    std::unique_ptr<Qub::ResourceDatabase> database;
};

MeshBench& Setting() {
    static MeshBench& bench = *new MeshBench;
    return bench;
}

void BM_ReadMeshFileBytes(benchmark::State& state) {
    MeshBench& bench = Setting();
    std::vector<char> buffer(bench.bytes.size());
    for (auto _ : state) {
        Qub::File file;
        file.Open("meshbench", "grid.im", Qub::File::kRead);
        benchmark::DoNotOptimize(file.Read(buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.bytes.size()));
}
BENCHMARK(BM_ReadMeshFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadIndexedMesh(benchmark::State& state) {
    MeshBench& bench = Setting();
    for (auto _ : state) {
        KestroIndexedMeshResource* r = bench.Load();
        benchmark::DoNotOptimize(r->GetDefinition()->GetFaceTotal());
        r->Unlock();
        r->ReleaseReference();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.bytes.size()));
}
BENCHMARK(BM_LoadIndexedMesh)->Unit(benchmark::kMillisecond);

void BM_RayTests(benchmark::State& state) {
    MeshBench& bench = Setting();
    KestroIndexedMeshResource* r = bench.Load();
    std::unique_ptr<KestroIndexedMeshInstance> instance = r->CreateMeshInstance();
    constexpr int kRays = 10000;
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kRays; ++i) {
            float distance = 1e30f;
            Qub::ConstFaceDescriptor face;
            Qub::Ray ray{{static_cast<float>(i % 80) + 0.3f, static_cast<float>(i / 80 % 80) + 0.6f, 100}, {0, 0, -1}};
            hits += instance->TestCollisionGeometry(ray, distance, face);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRays);
    state.counters["hits"] = hits;
    instance.reset();
    r->Unlock();
    r->ReleaseReference();
}
BENCHMARK(BM_RayTests)->Unit(benchmark::kMillisecond);

}  // namespace
