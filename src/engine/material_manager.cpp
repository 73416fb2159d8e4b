/*
 * Turns type names and decorated names into materials. LoadMaterial takes the type from the name,
 * CreateMaterial follows the plug-ins' fallbacks until one supports the display, and FindPlugin
 * searches the built-in table before the plug-in system. The texture plug-ins call
 * CreatePluginResources each time they make a material and hand it their caches and stage state.
 * The built-in plug-ins drop their render resources on request and when the manager is destroyed.
 */
#include "engine/material_manager.h"

#include "engine/null_material.h"
#include "engine/one_texture_material.h"
#include "engine/reflective_material.h"
#include "engine/render_kernel.h"

namespace Qub {

namespace {

class OneTexturePlugin : public OneTextureMaterialPlugin {
public:
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override {
        // Has to run before the caches are read below, because the material receives them in its
        // constructor.
        CreatePluginResources(kernel);
        auto material = AutoReference<OneTextureMaterial>::Adopt(
            new OneTextureMaterial(manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get()));
        material->SetTextureStageState(stageState_);
        return material;
    }
};

class NoTexturePlugin : public OneTextureMaterialPlugin {
public:
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override {
        CreatePluginResources(kernel);
        auto material = AutoReference<NoTextureMaterial>::Adopt(
            new NoTextureMaterial(manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get()));
        material->SetTextureStageState(stageState_);
        return material;
    }
};

// One class serves both "reflect" and "gloss": the manager makes an instance for each, and type_
// tells the material which of the two it is.
class ReflectivePlugin : public OneTextureMaterialPlugin {
public:
    explicit ReflectivePlugin(PString type) : type_(std::move(type)) {}
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override {
        CreatePluginResources(kernel);
        auto material = AutoReference<ReflectiveMaterial>::Adopt(
            new ReflectiveMaterial(manager, chunkCache_.Get(), alphaBlendCache_.Get(), 0, nullptr, type_));
        material->SetTextureStageState(stageState_);
        return material;
    }

private:
    PString type_;
};

// Ignores the kernel and needs no caches, so it can make a material even where there is no
// display.
class NullPlugin : public MaterialPlugin {
public:
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel*) override {
        return AutoReference<Material>::Adopt(new NullMaterial(manager));
    }
};

template <typename P, typename... Args>
AutoReference<MaterialPlugin> Make(Args&&... args) {
    return AutoReference<MaterialPlugin>::Adopt(new P(std::forward<Args>(args)...));
}

}  // namespace

// Only the plug-in objects are made here; the texture plug-ins ask for their resources when they
// make a material.
MaterialManager::MaterialManager(RenderKernel& kernel, TextureManager& textures) : kernel_(kernel), textures_(textures) {
    builtIn_.emplace(OneTextureMaterial::UNDECORATED_TYPE(), Make<OneTexturePlugin>());
    builtIn_.emplace(NoTextureMaterial::TypeName(), Make<NoTexturePlugin>());
    builtIn_.emplace(ReflectiveMaterial::ReflectTypeName(), Make<ReflectivePlugin>(ReflectiveMaterial::ReflectTypeName()));
    builtIn_.emplace(ReflectiveMaterial::GlossTypeName(), Make<ReflectivePlugin>(ReflectiveMaterial::GlossTypeName()));
    builtIn_.emplace(NullMaterial::TypeName(), Make<NullPlugin>());
}

// Materials hold references to their plug-ins and can keep them alive past this point, so the
// resources are released explicitly instead of waiting for the plug-ins to die.
MaterialManager::~MaterialManager() { ReleaseRenderResources(); }

Display* MaterialManager::GetDisplay() const { return kernel_.GetDisplay(); }

MaterialPlugin* MaterialManager::FindPlugin(const PString& type) const {
    auto it = builtIn_.find(type);
    if (it != builtIn_.end()) return it->second.Get();
    // Reached only for names that are not built in, so a registered plug-in cannot replace an
    // engine type. An object that is not a MaterialPlugin is passed over and the search goes on to
    // the next kind.
    for (PluginKind kind : {PluginKind::kMaterial, PluginKind::kOneTextureMaterial})
        if (const PluginType* plugin = PluginSystem::FindPluginType(kind, type))
            if (auto* material = dynamic_cast<MaterialPlugin*>(plugin->object.Get())) return material;
    return nullptr;
}

bool MaterialManager::SplitDecoratedMaterialName(const PString& decorated, PString& name, PString& type) {
    std::string_view text = decorated.View();
    // Searches from the end, so a name may contain the token itself: "a.m.b.m.onetex" splits into
    // "a.m.b" and "onetex". A token with nothing after it counts as no split.
    size_t token = text.rfind(".m.");
    if (token == std::string_view::npos || token + 3 == text.size()) return false;
    name = PString(text.substr(0, token));
    type = PString(text.substr(token + 3));
    return true;
}

AutoReference<Material> MaterialManager::CreateMaterial(const PString& type) {
    PString current = type;
    // The bound ends circles such as A to B and back to A, which the check for a type naming
    // itself does not catch.
    for (int step = 0; step < 8; ++step) {
        MaterialPlugin* plugin = FindPlugin(current);
        if (!plugin) return {};
        PString fallback;
        if (plugin->IsSupported(GetDisplay(), fallback)) return plugin->CreateInstance(this);
        if (fallback.IsEmpty() || fallback == current) return {};
        current = fallback;
    }
    return {};
}

int MaterialManager::LoadMaterial(const PString& decoratedName, AutoReference<Material>& material) {
    PString name, type;
    // A failed split leaves type unset, so the default goes in here; "body" and "body.m." both
    // become one-texture materials. The name part plays no role in the choice.
    if (!SplitDecoratedMaterialName(decoratedName, name, type)) type = OneTextureMaterial::UNDECORATED_TYPE();
    // Replaces whatever the caller held, so material is null after kLoadUnknownType.
    material = CreateMaterial(type);
    if (!material) return kLoadUnknownType;
    material->SetRequestName(decoratedName);
    return kLoadOk;
}

void MaterialManager::ReleaseRenderResources() {
    for (auto& entry : builtIn_) entry.second->ReleaseRenderResources();
}

}  // namespace Qub
