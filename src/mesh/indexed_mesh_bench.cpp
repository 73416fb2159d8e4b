// An indexed mesh of 100,000 faces in 8 chunks: loading it (file read, parse,
// chunks and materials made) against reading its bytes alone, and ray tests
// against an instance of it.
#include <benchmark/benchmark.h>

#include <memory>

#include "mesh/mesh_bench_support.h"
#include "mesh/mesh_test_support.h"

namespace {

mesh_test::KeptMeshFile& Setting() {
    static mesh_test::KeptMeshFile& bench =
        *new mesh_test::KeptMeshFile("meshbench", "grid.im", mesh_test::WriteIndexedMesh(mesh_test::Grid(100000, 8)));
    return bench;
}

void BM_ReadMeshFileBytes(benchmark::State& state) { mesh_test::BenchReadBytes(state, Setting()); }
BENCHMARK(BM_ReadMeshFileBytes)->Unit(benchmark::kMillisecond);

void BM_LoadIndexedMesh(benchmark::State& state) { mesh_test::BenchLoad(state, Setting()); }
BENCHMARK(BM_LoadIndexedMesh)->Unit(benchmark::kMillisecond);

void BM_RayTests(benchmark::State& state) {
    KestroGeometryBaseResource* r = Setting().Load();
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
