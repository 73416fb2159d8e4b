/*
 * Starts the renderer and takes it down in an order that lets go of materials before the objects
 * they depend on.
 */
#include "engine/render_kernel.h"

#include <strings.h>

#include "engine/material_plugin.h"
#include "engine/plugin.h"

namespace Qub {

RenderKernel::RenderKernel(bool withDisplay)
    : textures_(faults_),
      display_(withDisplay ? std::make_unique<Display>(faults_) : nullptr),
      materials_(std::make_unique<MaterialManager>(*this, textures_)) {}

RenderKernel::~RenderKernel() {
    // What waits on death row may hold materials of this kernel.
    scenes_.PurgeDeathRow();
    // Plug-ins belong to the plug-in system, so they must release their resources while the
    // material manager still exists.
    for (const PluginType& type : PluginSystem::Types())
        if (auto* plugin = dynamic_cast<MaterialPlugin*>(type.object.Get())) plugin->ReleaseRenderResources();
    materials_.reset();
}

bool RenderKernel::Init(const OS& os, int) {
    // The comparison ignores case, so "-render=opengl" is accepted too.
    bool known = os.NullRender() || strcasecmp(os.GetOptions().Get("render").c_str(), "OpenGL") == 0;
    initialised_ = known && display_ != nullptr;
    return initialised_;
}

void RenderKernel::FlushCaches(Viewport* viewport) {
    if (display_) caches_.Flush(*display_, viewport);
}

}  // namespace Qub
