// Collecting and drawing many transparent chunks through the depth-sorted
// cache: far chunks are only bucketed, near ones also have their triangles
// sorted.
#include <benchmark/benchmark.h>

#include "engine/display.h"
#include "engine/geometry_chunk_template.h"
#include "engine/material.h"
#include "material/kestro_alpha_blend_cache.h"

namespace {

class NoDrawMaterial : public Qub::Material {
public:
    NoDrawMaterial() : Qub::Material(nullptr) {}
    Qub::AutoReference<Qub::Material> CreateInstance() const override { return {}; }
    const Qub::PString& GetTypeName() const override {
        static const Qub::PString type("nodraw");
        return type;
    }
};

// A grid of triangles, indexed as a triangle list.
Qub::AutoReference<Qub::GeometryChunk> Grid(int triangles) {
    auto chunk = Qub::AutoReference<Qub::GeometryChunk>::Adopt(new Qub::GeometryChunkTemplate<Qub::PackedVertexPNT>(
        3 * triangles, triangles, 3 * triangles, 0, Qub::GeometryChunk::kPrimitiveTriangleList));
    for (int i = 0; i < 3 * triangles; ++i) {
        chunk->GetVector3Array(Qub::kItemPosition)[i] = {float(i % 17), float(i % 5), float(i % 29)};
        chunk->GetIndexArray()[i] = static_cast<uint16_t>(i);
    }
    return chunk;
}

void BM_AlphaBlendCacheFrame(benchmark::State& state) {
    const int chunks = static_cast<int>(state.range(0));
    Qub::CreationFaults faults;
    Qub::Display display(faults);
    auto material = Qub::AutoReference<NoDrawMaterial>::Adopt(new NoDrawMaterial());
    Qub::AutoReference<Qub::GeometryChunk> grid = Grid(64);
    Qub::KestroAlphaBlendCache cache;
    for (auto _ : state) {
        for (int i = 0; i < chunks; ++i) {
            // One in ten near the eye, the rest spread over the far buckets.
            float z = i % 10 == 0 ? float(i % 300) : 350.0f + float(i % 900);
            cache.AddChunk(display, nullptr, material.Get(), grid.Get(), nullptr, Qub::Matrix4::Translation(1, 2, z));
        }
        cache.Render(display, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * chunks);
}
BENCHMARK(BM_AlphaBlendCacheFrame)->Arg(1000)->Arg(20000);

}  // namespace
