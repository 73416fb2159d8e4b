/*
 * Queues transparent chunks and draws them by arrival inside one blended render state. Render sets
 * that state, walks the queue and puts the state back, leaving the queue in place for the next
 * Render.
 */
#include "material/alpha_blend_cache_unsorted.h"

#include "engine/display.h"
#include "engine/material.h"

namespace Qub {

const PString& AlphaBlendCacheUnsorted::CacheName() {
    static const PString name("AlphaBlendCacheUnsorted");
    return name;
}

AlphaBlendCacheUnsorted::AlphaBlendCacheUnsorted() : RenderingCache(CacheName(), CacheName(), 55.0f) {}

void AlphaBlendCacheUnsorted::AddChunk(Display&, Viewport*, Material* material, GeometryChunk* chunk,
                                       const LightList* lights, const Matrix4& transform) {
    // Render dereferences material and chunk unchecked, so nulls are dropped here; lights may be
    // null.
    if (material && chunk) chunks_.push_back({material, chunk, lights, transform});
}

void AlphaBlendCacheUnsorted::SetRenderState(Display& display) {
    // Must be read before the next line overwrites them, as RestoreRenderState relies on the saved
    // pair.
    display.GetBlendFunction(savedSourceBlend_, savedDestBlend_);
    display.SetBlendFunction(kBlendSourceAlpha, kBlendInverseSourceAlpha);
    display.SetAlphaTestMode(false);
    display.SetAlphaBlendEnable(true);
    display.SetDepthWriteMode(false);
}

// Just the blend factors return to their earlier values; the other settings go to fixed ones.
void AlphaBlendCacheUnsorted::RestoreRenderState(Display& display) {
    display.SetBlendFunction(savedSourceBlend_, savedDestBlend_);
    display.SetAlphaBlendEnable(false);
    display.SetAlphaTestMode(false);
    display.SetDepthWriteMode(true);
}

void AlphaBlendCacheUnsorted::Render(Display& display, Viewport* viewport) {
    SetRenderState(display);
    for (CachedChunk& entry : chunks_)
        entry.material->RenderChunk(display, viewport, *entry.chunk, entry.lights, entry.transform);
    RestoreRenderState(display);
}

}  // namespace Qub
