// The arrival-order cache of transparent geometry: chunks are drawn in the
// order they were added, blended with source alpha, and kept until the cache
// is reset or cleared (drawing does not forget them).
#pragma once

#include <vector>

#include "engine/rendering_cache.h"

namespace Qub {

class AlphaBlendCacheUnsorted : public RenderingCache {
public:
    static const PString& CacheName();  // "AlphaBlendCacheUnsorted", also its identifier

    AlphaBlendCacheUnsorted();

    // Collects one chunk (display and viewport are not used).
    void AddChunk(Display& display, Viewport* viewport, Material* material, GeometryChunk* chunk,
                  const LightList* lights, const Matrix4& transform);
    // Remembers the display's blend factors, then blends (source alpha, one
    // minus source alpha) with alpha test and depth writes off; and back.
    void SetRenderState(Display& display);
    void RestoreRenderState(Display& display);

    void Reset() override { chunks_.clear(); }
    void Clear() override { chunks_.clear(); }
    void Render(Display& display, Viewport* viewport) override;

    size_t ChunkCount() const { return chunks_.size(); }

private:
    std::vector<CachedChunk> chunks_;
    int savedSourceBlend_ = 0;
    int savedDestBlend_ = 0;
};

}  // namespace Qub
