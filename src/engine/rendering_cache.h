// Rendering caches: collectors of chunks that must be drawn later or in
// another order than they arrive (transparent geometry back to front, masked
// geometry, chunks grouped by material). The render kernel's manager keeps
// them by identifier; materials look a cache up and hand it chunks; the
// kernel flushes every cache, in increasing priority, at the end of a scene.
//
// A cache holds plain pointers to the chunks, materials and light lists it
// collects: they must stay alive until the cache is flushed or reset.
#pragma once

#include <vector>

#include "engine/matrix.h"
#include "engine/pstring.h"
#include "engine/reference_count.h"

namespace Qub {

class Display;
class GeometryChunk;
class Material;
struct LightList;
struct Viewport;

class RenderingCache : public ReferenceCount {
public:
    RenderingCache(PString id, PString name, float priority)
        : id_(std::move(id)), name_(std::move(name)), priority_(priority) {}

    const PString& GetId() const { return id_; }
    const PString& GetName() const { return name_; }
    float GetPriority() const { return priority_; }

    // Forgets what was collected in the current scene.
    virtual void Reset() {}
    // Forgets everything.
    virtual void Clear() {}
    // Draws what was collected.
    virtual void Render(Display&, Viewport*) {}
    // The kernel's end of a scene: draws, then forgets.
    virtual void Flush(Display& display, Viewport* viewport);
    // A nested scene begins (flag set) or ends.
    virtual void Enter(Display&, Viewport*, bool) {}
    virtual void Leave(Display&, Viewport*, bool) {}

private:
    PString id_;
    PString name_;
    float priority_;
};

class RenderingCacheManager {
public:
    RenderingCacheManager() = default;
    ~RenderingCacheManager();
    RenderingCacheManager(const RenderingCacheManager&) = delete;
    RenderingCacheManager& operator=(const RenderingCacheManager&) = delete;

    // The first cache added under that identifier, or null; no reference is added.
    RenderingCache* FindCache(const PString& id) const;
    // Keeps the cache (one reference), ordered by priority; a cache already
    // present is not added twice.
    void AddCache(RenderingCache* cache);
    // Drops the manager's reference; false when the cache was not there.
    bool RemoveCache(RenderingCache* cache);
    size_t CacheCount() const { return caches_.size(); }
    const std::vector<AutoReference<RenderingCache>>& Caches() const { return caches_; }

    void Flush(Display& display, Viewport* viewport);
    void Enter(Display& display, Viewport* viewport, bool nested);
    void Leave(Display& display, Viewport* viewport, bool nested);

private:
    std::vector<AutoReference<RenderingCache>> caches_;
};

// One collected chunk with what it is drawn with.
struct CachedChunk {
    Material* material;
    GeometryChunk* chunk;
    const LightList* lights;
    Matrix4 transform;
};

// The engine's transparent-geometry cache: chunks drawn farthest first (by
// the length of their transform's translation), blended with source alpha.
class AlphaBlendCache : public RenderingCache {
public:
    static const PString& AlphaBlendCacheID();

    AlphaBlendCache();

    virtual bool IsEmpty() const { return entries_.empty(); }
    // Collects one transparent chunk; transform is its object-to-eye matrix.
    virtual void AddChunk(Display& display, Viewport* viewport, Material* material, GeometryChunk* chunk,
                          const LightList* lights, const Matrix4& transform);
    // Blending on with (source alpha, one minus source alpha), alpha test
    // off, depth writes off; and back.
    virtual void SetRenderState(Display& display);
    virtual void RestoreRenderState(Display& display);

    void Reset() override { entries_.clear(); }
    void Clear() override { entries_.clear(); }
    void Render(Display& display, Viewport* viewport) override;

private:
    std::vector<CachedChunk> entries_;
};

// Alpha-tested geometry, drawn in arrival order with the alpha test on.
class AlphaMaskCache : public RenderingCache {
public:
    static const PString& AlphaMaskCacheID();
    AlphaMaskCache();

    void AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights, const Matrix4& transform);
    void Reset() override { entries_.clear(); }
    void Clear() override { entries_.clear(); }
    void Render(Display& display, Viewport* viewport) override;

private:
    std::vector<CachedChunk> entries_;
};

// Opaque geometry, drawn grouped by material in the order materials arrived.
class MaterialChunkCache : public RenderingCache {
public:
    static const PString& MaterialChunkCacheID();
    MaterialChunkCache();

    void AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights, const Matrix4& transform);
    void Reset() override { entries_.clear(); }
    void Clear() override { entries_.clear(); }
    void Render(Display& display, Viewport* viewport) override;

private:
    std::vector<CachedChunk> entries_;
};

// The engine's arrival-order transparent cache.
class UnsortedAlphaBlendCache : public RenderingCache {
public:
    static const PString& UnsortedAlphaBlendCacheID();
    UnsortedAlphaBlendCache();

    void AddChunk(Material* material, GeometryChunk* chunk, const LightList* lights, const Matrix4& transform);
    void Reset() override { entries_.clear(); }
    void Clear() override { entries_.clear(); }
    void Render(Display& display, Viewport* viewport) override;

private:
    std::vector<CachedChunk> entries_;
};

}  // namespace Qub
