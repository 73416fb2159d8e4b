// Benchmark support: the two measures every mesh file is taken with, its
// bytes read and its load, so that their ratio is the load's cost.
#pragma once

#include <benchmark/benchmark.h>

#include <vector>

#include "mesh/mesh_test_subst.h"

namespace mesh_test {

inline void BenchReadBytes(benchmark::State& state, const KeptMeshFile& file) {
    std::vector<char> buffer(file.Bytes().size());
    for (auto _ : state) benchmark::DoNotOptimize(file.ReadBytes(buffer));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.Bytes().size()));
}

// Each load reads the file afresh into a new definition.
inline void BenchLoad(benchmark::State& state, KeptMeshFile& file) {
    for (auto _ : state) {
        KestroGeometryBaseResource* r = file.Load();
        benchmark::DoNotOptimize(r->GetDefinition()->GetFaceTotal());
        r->Unlock();
        r->ReleaseReference();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(file.Bytes().size()));
}

}  // namespace mesh_test
