#include "engine/render_kernel.h"

#include "engine/material_plugin.h"
#include "engine/plugin.h"

namespace Qub {

RenderKernel::RenderKernel(bool withDisplay)
    : textures_(faults_),
      display_(withDisplay ? std::make_unique<Display>(faults_) : nullptr),
      materials_(std::make_unique<MaterialManager>(*this, textures_)) {}

RenderKernel::~RenderKernel() {
    for (const PluginType& type : PluginSystem::Types())
        if (auto* plugin = dynamic_cast<MaterialPlugin*>(type.object.Get())) plugin->ReleaseRenderResources();
    materials_.reset();
}

void RenderKernel::FlushCaches(Viewport* viewport) {
    if (display_) caches_.Flush(*display_, viewport);
}

}  // namespace Qub
