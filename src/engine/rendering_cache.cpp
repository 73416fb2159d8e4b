/*
 * Collects draw requests during a scene and replays them in an order that suits each kind of
 * geometry. Materials find a cache through the manager and add chunks to it; nothing is drawn
 * until the manager flushes its caches in ascending priority. The built-in priorities are 10 for
 * chunks grouped by material, 20 for masked, 50 for sorted blended and 60 for unsorted blended
 * ones. Blended chunks thus come after the opaque ones they mix with.
 */
#include "engine/rendering_cache.h"

#include <algorithm>
#include <unordered_map>

#include "engine/display.h"
#include "engine/material.h"

namespace Qub {

void RenderingCache::Flush(Display& display, Viewport* viewport) {
    // Drawing must come first, since Reset drops the entries. Caches whose Render keeps its
    // entries rely on this Reset to avoid drawing them again in the next scene.
    Render(display, viewport);
    Reset();
}

RenderingCacheManager::~RenderingCacheManager() = default;

RenderingCache* RenderingCacheManager::FindCache(const PString& id) const {
    // The search follows flush order, so of two caches with the same id the one with the lower
    // priority value is found.
    for (const auto& cache : caches_)
        if (cache->GetId() == id) return cache.Get();
    return nullptr;
}

void RenderingCacheManager::AddCache(RenderingCache* cache) {
    if (!cache) return;
    // Duplicates are recognised by address, not by id.
    for (const auto& held : caches_)
        if (held.Get() == cache) return;
    // upper_bound places a newcomer behind caches of equal priority: adding 20 to {10, 20, 50}
    // inserts it at index 2, just before 50.
    auto place = std::upper_bound(caches_.begin(), caches_.end(), cache->GetPriority(),
                                  [](float priority, const AutoReference<RenderingCache>& c) {
                                      return priority < c->GetPriority();
                                  });
    caches_.insert(place, AutoReference<RenderingCache>(cache));
}

bool RenderingCacheManager::RemoveCache(RenderingCache* cache) {
    auto it = std::find_if(caches_.begin(), caches_.end(),
                           [cache](const AutoReference<RenderingCache>& c) { return c.Get() == cache; });
    if (it == caches_.end()) return false;
    // Erasing the entry releases the manager's reference, which may destroy the cache if nobody
    // else holds one.
    caches_.erase(it);
    return true;
}

void RenderingCacheManager::Flush(Display& display, Viewport* viewport) {
    // Adding or removing a cache while this loop runs would invalidate its iterator, so a cache
    // must not do so from its Flush.
    for (const auto& cache : caches_) cache->Flush(display, viewport);
}

void RenderingCacheManager::Enter(Display& display, Viewport* viewport, bool nested) {
    for (const auto& cache : caches_) cache->Enter(display, viewport, nested);
}

void RenderingCacheManager::Leave(Display& display, Viewport* viewport, bool nested) {
    for (const auto& cache : caches_) cache->Leave(display, viewport, nested);
}

const PString& AlphaBlendCache::AlphaBlendCacheID() {
    static const PString id("AlphaBlendCache");
    return id;
}

AlphaBlendCache::AlphaBlendCache() : RenderingCache(AlphaBlendCacheID(), AlphaBlendCacheID(), 50.0f) {}

void AlphaBlendCache::AddChunk(Display&, Viewport*, Material* material, GeometryChunk* chunk, const LightList* lights,
                               const Matrix4& transform) {
    // The transform is copied, but the light list is kept as a pointer and read only when Render
    // runs.
    entries_.push_back({material, chunk, lights, transform});
}

void AlphaBlendCache::SetRenderState(Display& display) {
    display.SetAlphaTestMode(false);
    display.SetAlphaBlendEnable(true);
    display.SetBlendFunction(kBlendSourceAlpha, kBlendInverseSourceAlpha);
    // Blended surfaces still test depth but don't write it, so they cannot hide other blended
    // surfaces drawn later.
    display.SetDepthWriteMode(false);
}

void AlphaBlendCache::RestoreRenderState(Display& display) {
    // These are fixed values, not the ones found before SetRenderState; a caller with other
    // settings has to set them again.
    display.SetBlendFunction(kBlendOne, kBlendZero);
    display.SetAlphaBlendEnable(false);
    display.SetAlphaTestMode(false);
    display.SetDepthWriteMode(true);
}

void AlphaBlendCache::Render(Display& display, Viewport* viewport) {
    // With nothing collected, the display state is left entirely alone.
    if (entries_.empty()) return;
    std::stable_sort(entries_.begin(), entries_.end(), [](const CachedChunk& a, const CachedChunk& b) {
        // The distance is that of the chunk's origin from the eye, in any direction: a translation
        // of (0, 9, 0) is drawn before (0, 0, 2). Chunks at equal distance keep their arrival
        // order.
        return a.transform.GetTranslation().Length() > b.transform.GetTranslation().Length();
    });
    SetRenderState(display);
    for (CachedChunk& entry : entries_)
        entry.material->RenderChunk(display, viewport, *entry.chunk, entry.lights, entry.transform);
    RestoreRenderState(display);
    // Emptied here as well as in Reset, so a direct call of Render also leaves the cache empty.
    entries_.clear();
}

const PString& AlphaMaskCache::AlphaMaskCacheID() {
    static const PString id("AlphaMaskCache");
    return id;
}

AlphaMaskCache::AlphaMaskCache() : RenderingCache(AlphaMaskCacheID(), AlphaMaskCacheID(), 20.0f) {}

void AlphaMaskCache::AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights,
                              const Matrix4& transform) {
    entries_.push_back({material, chunk, lights, transform});
}

void AlphaMaskCache::Render(Display& display, Viewport* viewport) {
    if (entries_.empty()) return;
    // The caller's mode is saved and put back, whichever it was.
    bool alphaTest = display.GetAlphaTestMode();
    display.SetAlphaTestMode(true);
    for (CachedChunk& entry : entries_)
        entry.material->RenderChunk(display, viewport, *entry.chunk, entry.lights, entry.transform);
    display.SetAlphaTestMode(alphaTest);
}

const PString& MaterialChunkCache::MaterialChunkCacheID() {
    static const PString id("MaterialChunkCache");
    return id;
}

MaterialChunkCache::MaterialChunkCache() : RenderingCache(MaterialChunkCacheID(), MaterialChunkCacheID(), 10.0f) {}

void MaterialChunkCache::AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights,
                                  const Matrix4& transform) {
    entries_.push_back({material, chunk, lights, transform});
}

void MaterialChunkCache::Render(Display& display, Viewport* viewport) {
    // Grouped by material, the materials in the order they first arrived.
    std::unordered_map<const Material*, size_t> firstArrival;
    // emplace ignores a material it already holds, so each gets its rank on first sight: arrivals
    // B, A, B give B rank 0 and A rank 1.
    for (const CachedChunk& entry : entries_) firstArrival.emplace(entry.material, firstArrival.size());
    std::vector<const CachedChunk*> order;
    order.reserve(entries_.size());
    // Sorting pointers avoids moving the matrices. They point into entries_, so RenderChunk must
    // not add to this cache during the loop below.
    for (const CachedChunk& entry : entries_) order.push_back(&entry);
    std::stable_sort(order.begin(), order.end(), [&](const CachedChunk* a, const CachedChunk* b) {
        // Each material was ranked above, so the lookup never inserts. The stable sort keeps
        // arrival order within one material.
        return firstArrival[a->material] < firstArrival[b->material];
    });
    for (const CachedChunk* entry : order)
        entry->material->RenderChunk(display, viewport, *entry->chunk, entry->lights, entry->transform);
}

const PString& UnsortedAlphaBlendCache::UnsortedAlphaBlendCacheID() {
    static const PString id("UnsortedAlphaBlendCache");
    return id;
}

UnsortedAlphaBlendCache::UnsortedAlphaBlendCache()
    : RenderingCache(UnsortedAlphaBlendCacheID(), UnsortedAlphaBlendCacheID(), 60.0f) {}

void UnsortedAlphaBlendCache::AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights,
                                       const Matrix4& transform) {
    entries_.push_back({material, chunk, lights, transform});
}

void UnsortedAlphaBlendCache::Render(Display& display, Viewport* viewport) {
    if (entries_.empty()) return;
    // The same blending as in AlphaBlendCache, but without sorting and without touching the alpha
    // test.
    display.SetAlphaBlendEnable(true);
    display.SetBlendFunction(kBlendSourceAlpha, kBlendInverseSourceAlpha);
    display.SetDepthWriteMode(false);
    for (CachedChunk& entry : entries_)
        entry.material->RenderChunk(display, viewport, *entry.chunk, entry.lights, entry.transform);
    display.SetBlendFunction(kBlendOne, kBlendZero);
    display.SetAlphaBlendEnable(false);
    display.SetDepthWriteMode(true);
}

}  // namespace Qub
