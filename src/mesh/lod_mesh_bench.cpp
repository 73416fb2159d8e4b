// A five-level LOD mesh whose finest level has 100,000 faces in 8 chunks:
// loading it against reading its bytes alone, and an instance switching
// levels as the camera moves (each switch a cull that measures the distance
// and picks the level).
#include <benchmark/benchmark.h>

#include <memory>

#include "mesh/kestro_indexed_mesh_lod_instance.h"
#include "mesh/mesh_bench_support.h"
#include "mesh/mesh_test_support.h"

namespace {

mesh_test::KeptMeshFile& Setting() {
    static mesh_test::KeptMeshFile& bench =
        *new mesh_test::KeptMeshFile("lodbench", "grid.lm", mesh_test::WriteLODMesh(mesh_test::LODGrid(100000, 8, 5)));
    return bench;
}

void BM_ReadLODFileBytes(benchmark::State& state) { mesh_test::BenchReadBytes(state, Setting()); }
BENCHMARK(BM_ReadLODFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadLODMesh(benchmark::State& state) { mesh_test::BenchLoad(state, Setting()); }
BENCHMARK(BM_LoadLODMesh)->Unit(benchmark::kMillisecond);

void BM_SwitchLODLevels(benchmark::State& state) {
    KestroGeometryBaseResource* r = Setting().Load();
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
