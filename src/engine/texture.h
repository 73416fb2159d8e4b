// Display textures of the null kernel and the texture manager that loads
// them by name. A texture is what a material binds to a stage: it carries its
// name, kind, alpha kind, load state and resource priority, but no pixels.
#pragma once

#include <string>
#include <unordered_map>

#include "engine/pstring.h"
#include "engine/reference_count.h"
#include "engine/resource_system.h"

namespace Qub {

class CreationFaults;
class ResourceDatabase;

class Texture : public ReferenceCount {
public:
    enum Kind : int { kKindFlat = 0, kKindCube = 1 };
    enum AlphaKind : int { kAlphaNone = 0, kAlphaFull = 1, kAlphaOneBit = 2 };

    static AutoReference<Texture> Create(const PString& name, int kind = kKindFlat);

    const PString& Name() const { return name_; }
    int GetKind() const { return kind_; }
    void SetKind(int kind) { kind_ = kind; }
    int GetAlphaKind() const { return alphaKind_; }
    void SetAlphaKind(int kind) { alphaKind_ = kind; }
    bool IsLoaded() const { return loaded_; }
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    float GetResourcePriority() const { return priority_; }
    void SetResourcePriority(float priority) { priority_ = priority; }
    // Marks the texture as used at level n; counts the calls.
    void Activate(int n);
    int GetActivations() const { return activations_; }
    int GetLastActivation() const { return lastActivation_; }

    // A new texture object with this one's name and settings.
    AutoReference<Texture> Duplicate() const;

private:
    explicit Texture(PString name, int kind) : name_(std::move(name)), kind_(kind) {}

    PString name_;
    int kind_;
    int alphaKind_ = kAlphaNone;
    bool loaded_ = true;
    float priority_ = 0;
    int activations_ = 0;
    int lastActivation_ = 0;
};

// Keeps every texture it loaded until the resource system dumps the unused ones.
class TextureManager : public ResourceCache {
public:
    explicit TextureManager(CreationFaults& faults) : faults_(faults) {}

    // The texture of that name in the database's subst, one per file and
    // shared while held; null when the name is empty, absolute or climbs out
    // of the subst, when neither the file nor its text form (the name +
    // ".txt") exists, or when the creation is made to fail.
    AutoReference<Texture> LoadTexture(const ResourceDatabase* database, const PString& name);
    // Texture index of the shared collection; index 0 is the placeholder
    // that materials start with. Null for another index or a made failure.
    AutoReference<Texture> GetSharedTexture(int index);
    // Forgets the textures that nobody but the manager holds.
    void DumpUnused() override;

private:
    CreationFaults& faults_;
    std::unordered_map<std::string, AutoReference<Texture>> loaded_;
    AutoReference<Texture> placeholder_;
};

namespace SharedTextureCollection {
AutoReference<Texture> GetTexture(TextureManager& manager, int index);
}  // namespace SharedTextureCollection

}  // namespace Qub
