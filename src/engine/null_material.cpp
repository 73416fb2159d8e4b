/*
 * Supplies the two type names, each built on first call, and copies a null material by creating
 * one of its type and passing on the settings.
 */
#include "engine/null_material.h"

namespace Qub {

const PString& NullMaterial::TypeName() {
    static const PString type("null");
    return type;
}

AutoReference<Material> NullMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    if (copy) InitInstance(*this, *copy);
    return copy;
}

const PString& NoTextureMaterial::TypeName() {
    static const PString type("notex");
    return type;
}

}  // namespace Qub
