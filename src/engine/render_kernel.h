// The null render kernel: owns the display (a kernel can be made without
// one), the rendering-cache manager, the texture and material managers, the
// scene graph, and the planned creation failures that tests set. One kernel is meant to live
// at a time: the material plug-ins of the plug-in system keep resources of
// the kernel that made their materials, and release them when it goes.
// Everything made from a kernel (materials, chunks' buffers, caches' content)
// must be released before it.
#pragma once

#include <memory>

#include "engine/creation_faults.h"
#include "engine/display.h"
#include "engine/material_manager.h"
#include "engine/os.h"
#include "engine/rendering_cache.h"
#include "engine/scene_graph.h"
#include "engine/texture.h"

namespace Qub {

class RenderKernel {
public:
    explicit RenderKernel(bool withDisplay = true);
    ~RenderKernel();
    RenderKernel(const RenderKernel&) = delete;
    RenderKernel& operator=(const RenderKernel&) = delete;

    // Starts the kernel for the renderer the OS object's options choose: the
    // null renderer ("-NullRender") or OpenGL ("-render=OpenGL"), both served
    // by the null display here. False for another renderer or a kernel made
    // without a display.
    bool Init(const OS& os, int flags);
    bool IsInitialised() const { return initialised_; }

    Display* GetDisplay() { return display_.get(); }
    RenderingCacheManager& GetRenderingCacheManager() { return caches_; }
    MaterialManager& GetMaterialManager() { return *materials_; }
    TextureManager& GetTextureManager() { return textures_; }
    SceneGraph& GetSceneGraph() { return scenes_; }
    CreationFaults& Faults() { return faults_; }

    // Every cache draws what it collected and forgets it.
    void FlushCaches(Viewport* viewport);

private:
    CreationFaults faults_;
    TextureManager textures_;
    std::unique_ptr<Display> display_;
    RenderingCacheManager caches_;
    std::unique_ptr<MaterialManager> materials_;
    SceneGraph scenes_;
    bool initialised_ = false;
};

}  // namespace Qub
