/*
 * Creates texture objects and hands out shared ones by name. A load checks that the name stays
 * inside the database's subst, builds a normalized key and returns the texture held under it, or
 * creates one if a file exists. The manager's map holds its own reference to each loaded texture,
 * so they outlive their users until DumpUnused runs.
 */
#include "engine/texture.h"

#include <cctype>

#include "engine/creation_faults.h"
#include "engine/file.h"
#include "engine/file_path.h"
#include "engine/resource_database.h"

namespace Qub {

AutoReference<Texture> Texture::Create(const PString& name, int kind) {
    return AutoReference<Texture>::Adopt(new Texture(name, kind));
}

void Texture::Activate(int n) {
    ++activations_;
    lastActivation_ = n;
}

// The activation counters are not copied and start again at 0, and the copy is not entered in the
// manager's map.
AutoReference<Texture> Texture::Duplicate() const {
    AutoReference<Texture> copy = Create(name_, kind_);
    copy->alphaKind_ = alphaKind_;
    copy->loaded_ = loaded_;
    copy->priority_ = priority_;
    return copy;
}

namespace {

// A name that stays inside its subst: relative, without ".." components.
bool IsContainedName(const std::string& name) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        // Compares whole components: "a/../b" is refused at its second one, while "a..b" passes as
        // an ordinary name.
        if (name.compare(start, end - start, "..") == 0) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

AutoReference<Texture> TextureManager::LoadTexture(const ResourceDatabase* database, const PString& name) {
    std::string path(name.View());
    if (!database || !IsContainedName(path)) return {};
    std::string subst(database->Name().View());
    std::string key = Path::Normalize(subst + "/" + path);
    // Names that differ only in case share a texture: "Wall.tga" and "wall.TGA" give one key. The
    // file checks below still use the spelling as given.
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = loaded_.find(key);
    // A texture already held is returned without looking at the file or asking for a made failure.
    if (it != loaded_.end()) return it->second;
    // The text form (a texture description) stands for the texture, as it does for resources.
    bool exists = File::Exists(subst, path) == 0 || File::Exists(subst, path + ".txt") == 0;
    if (!exists || faults_.ShouldFail(Creation::kTexture)) return {};
    AutoReference<Texture> texture = Texture::Create(name);
    loaded_.emplace(key, texture);
    return texture;
}

AutoReference<Texture> TextureManager::GetSharedTexture(int index) {
    // The failure check comes before the placeholder is looked at, so it can fail even after the
    // placeholder exists.
    if (index != 0 || faults_.ShouldFail(Creation::kSharedTexture)) return {};
    if (!placeholder_) placeholder_ = Texture::Create(PString("SharedTexture0"));
    return placeholder_;
}

void TextureManager::DumpUnused() {
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        // A count of 1 is the map's own reference. erase returns the next entry, as the erased
        // iterator can no longer be advanced.
        if (it->second->ReferenceCountValue() == 1) it = loaded_.erase(it);
        else ++it;
    }
}

namespace SharedTextureCollection {

AutoReference<Texture> GetTexture(TextureManager& manager, int index) { return manager.GetSharedTexture(index); }

}  // namespace SharedTextureCollection

}  // namespace Qub
