// The material manager of a render kernel: finds the plug-in of a material
// type (the engine's own types "onetex", "notex", "reflect", "gloss", "null",
// then the material types of the plug-in system), makes materials, falling
// back along the plug-ins' IsSupported answers, and loads materials by
// decorated names ("<name>.m.<type>").
#pragma once

#include <unordered_map>

#include "engine/material.h"
#include "engine/material_plugin.h"
#include "engine/pstring.h"

namespace Qub {

class Display;
class RenderKernel;
class TextureManager;

class MaterialManager {
public:
    // kLoadUnknownType: no plug-in makes a material of the name's type.
    enum LoadResult : int { kLoadOk = 0, kLoadUnknownType = 3 };

    MaterialManager(RenderKernel& kernel, TextureManager& textures);
    ~MaterialManager();
    MaterialManager(const MaterialManager&) = delete;
    MaterialManager& operator=(const MaterialManager&) = delete;

    RenderKernel* GetKernel() const { return &kernel_; }
    TextureManager& GetTextureManager() const { return textures_; }
    // The kernel's display, or null.
    Display* GetDisplay() const;

    // The plug-in of an undecorated type, or null.
    MaterialPlugin* FindPlugin(const PString& type) const;
    // "body.m.kbumptex" gives name "body" and type "kbumptex"; false (and
    // nothing set) for a name without the ".m." token.
    static bool SplitDecoratedMaterialName(const PString& decorated, PString& name, PString& type);
    // A material of the type; when the display cannot draw it, of the type
    // its plug-in names instead (a chain of at most eight). Null when no
    // plug-in makes one.
    AutoReference<Material> CreateMaterial(const PString& type);
    // A material for a decorated name (an undecorated one is of the plain
    // one-texture type); it keeps the name as its request name.
    int LoadMaterial(const PString& decoratedName, AutoReference<Material>& material);

    // The engine plug-ins drop their render resources.
    void ReleaseRenderResources();

private:
    RenderKernel& kernel_;
    TextureManager& textures_;
    std::unordered_map<PString, AutoReference<MaterialPlugin>, PStringHash> builtIn_;
};

}  // namespace Qub
