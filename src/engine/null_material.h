// Two engine materials without textures: NullMaterial (type "null"), which
// stands in where no material could be made and draws nothing, and
// NoTextureMaterial (type "notex"), a one-texture material that never holds
// a texture and so draws its chunks lit but untextured.
#pragma once

#include "engine/one_texture_material.h"

namespace Qub {

class NullMaterial : public Material {
public:
    static const PString& TypeName();
    explicit NullMaterial(MaterialManager* manager) : Material(manager) {}

    AutoReference<Material> CreateInstance() const override;
    const PString& GetTypeName() const override { return TypeName(); }
};

class NoTextureMaterial : public OneTextureMaterial {
public:
    static const PString& TypeName();
    using OneTextureMaterial::OneTextureMaterial;

    const PString& GetTypeName() const override { return TypeName(); }
    // No slot takes a texture.
    int SetTexture(int, Texture*, float) override { return kResultNoSuchTexture; }
    int SetTexture(int, ResourceDatabase*, const PString&, float) override { return kResultNoSuchTexture; }
};

}  // namespace Qub
