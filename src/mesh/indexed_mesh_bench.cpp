// An indexed mesh of 100,000 faces in 8 chunks: loading it (file read, parse,
// chunks and materials made) against reading its bytes alone, and ray tests
// against an instance of it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/file.h"
#include "mesh/mesh_test_subst.h"
#include "mesh/mesh_test_support.h"

namespace {

// The mesh file in a subst, kept for the run (the engine's registries outlive it).
struct MeshBench {
    MeshBench() : subst(*new mesh_test::MeshSubst("meshbench")) {
        bytes = mesh_test::WriteIndexedMesh(mesh_test::Grid(100000, 8));
        subst.Write("grid.im", bytes);
        static mesh_test::MeshSubst* made = &subst;
        std::atexit([] { std::filesystem::remove_all(made->Folder()); });
    }
    // The mesh loaded afresh and locked.
    KestroGeometryBaseResource* Load() {
        KestroGeometryBaseResource* r = subst.Lock("grid.im");
        if (!r) std::abort();
        return r;
    }
    mesh_test::MeshSubst& subst;
    std::string bytes;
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
        KestroGeometryBaseResource* r = bench.Load();
        benchmark::DoNotOptimize(r->GetDefinition()->GetFaceTotal());
        r->Unlock();
        r->ReleaseReference();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bench.bytes.size()));
}
BENCHMARK(BM_LoadIndexedMesh)->Unit(benchmark::kMillisecond);

void BM_RayTests(benchmark::State& state) {
    MeshBench& bench = Setting();
    KestroGeometryBaseResource* r = bench.Load();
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
