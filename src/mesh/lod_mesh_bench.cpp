// A five-level LOD mesh whose finest level has 100,000 faces in 8 chunks:
// loading it against reading its bytes alone, and an instance switching
// levels as the camera moves (each switch a cull that measures the distance
// and picks the level).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/file.h"
#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/mesh_test_subst.h"
#include "mesh/mesh_test_support.h"

namespace {

// The mesh file in a subst, kept for the run (the engine's registries outlive it).
struct LODBench {
    LODBench() : subst(*new mesh_test::MeshSubst("lodbench")) {
        bytes = mesh_test::WriteLODMesh(mesh_test::LODGrid(100000, 8, 5));
        subst.Write("grid.lm", bytes);
        static mesh_test::MeshSubst* made = &subst;
        std::atexit([] { std::filesystem::remove_all(made->Folder()); });
    }
    KestroGeometryBaseResource* Load() {
        KestroGeometryBaseResource* r = subst.Lock("grid.lm");
        if (!r) std::abort();
        return r;
    }
    mesh_test::MeshSubst& subst;
    std::string bytes;
};

LODBench& Setting() {
    static LODBench& bench = *new LODBench;
    return bench;
}

void BM_ReadLODFileBytes(benchmark::State& state) {
    LODBench& bench = Setting();
    std::vector<char> buffer(bench.bytes.size());
    for (auto _ : state) {
        Qub::File file;
        file.Open("lodbench", "grid.lm", Qub::File::kRead);
        benchmark::DoNotOptimize(file.Read(buffer.data(), buffer.size()));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.bytes.size()));
}
BENCHMARK(BM_ReadLODFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadLODMesh(benchmark::State& state) {
    LODBench& bench = Setting();
    for (auto _ : state) {
        KestroGeometryBaseResource* r = bench.Load();
        benchmark::DoNotOptimize(r->GetDefinition()->GetFaceTotal());
        r->Unlock();
        r->ReleaseReference();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.bytes.size()));
}
BENCHMARK(BM_LoadLODMesh)->Unit(benchmark::kMillisecond);

void BM_SwitchLODLevels(benchmark::State& state) {
    LODBench& bench = Setting();
    KestroGeometryBaseResource* r = bench.Load();
    std::unique_ptr<KestroIndexedMeshInstance> made = r->CreateMeshInstance();
    auto& instance = static_cast<KestroIndexedMeshLODInstance&>(*made);
    constexpr int kSwitches = 100000;
    Qub::Vector3 centre = Qub::BoundingSphere(instance.GetLocalVolume(), Qub::Matrix4::Identity()).centre;
    uint32_t frame = 0;
    uint64_t levels = 0;
    for (auto _ : state) {
        for (int i = 0; i < kSwitches; ++i) {
            // Every next cull from the next band of 50 units: a new level each time.
            Qub::ViewPoint view(++frame, centre + Qub::Vector3{25.0f + 50.0f * static_cast<float>(i % 5), 0, 0});
            instance.Cull(view, Qub::Matrix4::Identity());
            levels += instance.GetDrawLevel();
        }
    }
    state.SetItemsProcessed(state.iterations() * kSwitches);
    state.counters["levels"] = static_cast<double>(levels);
    made.reset();
    r->Unlock();
    r->ReleaseReference();
}
BENCHMARK(BM_SwitchLODLevels)->Unit(benchmark::kMillisecond);

}  // namespace
