// VeskLib::DataManager: the validation library's process-wide state. It owns
// what a check needs besides the configuration itself: the kind definitions
// and message string table of the data folder ("VeskData"), its named lists
// and personal details, the description of the asset being checked, the
// registries the checked tree fills while it is built, and the mesh holders
// of the current check with the scene they hang in.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/message_format.h"
#include "config/soup.h"
#include "engine/os.h"
#include "engine/particle.h"
#include "engine/pstring.h"
#include "validation/pointer_list.h"

class KestroResourceDatabase;

namespace Qub {
class RenderKernel;
class ResourceSystem;
}  // namespace Qub

namespace VeskLib {

class Container;
class MeshData;
class Tag;

struct NamedListEntry {
    Qub::PString name;
    Qub::PString value;
};
using NamedList = std::vector<NamedListEntry>;

struct PersonalDetails {
    Qub::PString author;
    Qub::PString license;
    Qub::PString organisation;
    Qub::PString email;
    Qub::PString website;
    bool isBannerOn = false;
    bool isInputBoxOn = false;
};

// Orders names by their text.
struct PStringLess {
    bool operator()(const Qub::PString& a, const Qub::PString& b) const { return a.View() < b.View(); }
};

// The engine objects that start-up made, as the scene set-up keeps them (not owned).
struct SceneContext {
    Qub::ResourceSystem* resourceSystem = nullptr;
    Qub::RenderKernel* renderKernel = nullptr;
    Qub::OS* os = nullptr;
};

class DataManager {
public:
    // The singleton; a broken invariant (fatal) before VeskLibInitialise.
    static DataManager& Instance();
    static bool Exists();
    // Clear, then delete the singleton; nothing when there is none.
    static void DestroyInstance();

    virtual ~DataManager();

    // Keeps the engine objects of the context, makes the scene root and adds
    // it as a scene of the render kernel, and records the kernel for the mesh
    // holders; true. The objects must outlive the DataManager or its Clear.
    virtual bool SetupScene(const SceneContext& context);
    virtual void Notify(void* what);
    virtual void AddSourceTag(const Qub::PString& name, Tag* tag);
    virtual void AddNamedContainer(const Qub::PString& name, Container* container);
    virtual void OnNamedListChanged();
    virtual void OnComboTagAdded();
    virtual void OnUniqueComboTagAdded();
    // Appends the tag unless the combo-tag list holds it already.
    virtual void AddComboTag(Tag* tag);
    virtual void AddUniqueComboTag(Tag* tag);
    // True when a container registered under the list name has that name, or
    // a loaded mesh has an attachment point of that name.
    virtual bool IsFileReferenced(const Qub::PString& name, const Qub::PString& listName);

    // Reads the message string table, the personal details and the named
    // lists of the data folder; false when the folder does not exist.
    bool Initialise(const std::string& dataFolder);
    // Reads "inheritance.txt", "kind.txt" and "container.txt" into the
    // definitions tree, a later file's definition replacing one of the same
    // name; once per process.
    void LoadDefinitions();
    SoupHandle GetDefinitions() const { return definitions_; }

    // Makes an asset current: its location (subst) name, archive database
    // and folder below the location. Without a location the folder's first
    // part below the root folder is the location.
    void SetCurrentAsset(const std::string& folder, const Qub::PString& location);
    // The location name, or the root folder when there is none.
    Qub::PString GetAssetLocation() const;
    const Qub::PString& GetCurrentAssetPath() const { return assetPath_; }
    // The asset's folder: root folder, location and asset path joined.
    std::string GetAssetFolder() const;
    KestroResourceDatabase* GetArchiveDatabase() const { return archiveDatabase_; }
    void SetConfigFileName(const char* name) { configFileName_ = Qub::PString(name); }
    const Qub::PString& GetConfigFileName() const { return configFileName_; }

    // Removes every occurrence of the tag from the source, combo and
    // unique-combo lists; the container from every named-container list.
    void ForgetTag(const Tag* tag);
    void ForgetContainer(const Container* container);
    void ClearAttachedTrackContainers();
    void ClearQueueContainers();
    void ClearMeshTableContainers();
    // Writes the personal details back, frees what the checks left and takes
    // the scene down.
    void Clear();

    // Message i of the string table; empty beyond the table.
    const Qub::PString& MessageText(int index) const;
    size_t MessageCount() const { return messages_.size(); }
    // Message i with its fields filled from args only.
    Qub::PString Message(int index, std::initializer_list<TextArg> args = {}) const;

    // The named list of a data-folder file, or null.
    const NamedList* FindNamedList(const Qub::PString& fileName) const;
    const std::vector<Qub::PString>& GetFormTemplate() const { return formTemplate_; }
    const PersonalDetails& GetPersonalDetails() const { return personal_; }
    PersonalDetails& GetPersonalDetails() { return personal_; }
    const std::string& GetDataFolder() const { return dataFolder_; }
    const std::list<Tag*>& GetComboTags() const { return comboTags_.Items(); }
    const std::list<Tag*>& GetUniqueComboTags() const { return uniqueComboTags_.Items(); }
    // The source-tag list of the name; null when there is none.
    const PointerList<Tag>* FindSourceTags(const Qub::PString& name) const;
    // The named-container list of the name; null when there is none.
    const PointerList<Container>* FindNamedContainers(const Qub::PString& name) const;

    float GetBuild() const { return build_; }
    void SetBuild(float build) { build_ = build; }
    bool GetMeshFailure() const { return meshFailure_; }
    void SetMeshFailure(bool failed) { meshFailure_ = failed; }
    bool GetArchiveFlag() const { return inArchive_; }
    void SetArchiveFlag(bool inArchive) { inArchive_ = inArchive; }
    bool GetAliasFlag() const { return alias_; }
    void SetAliasFlag(bool alias) { alias_ = alias; }
    // The file-renaming switch of the upgrade; nothing in this program sets it.
    bool GetRenameFiles() const { return renameFiles_; }
    void SetRenameFiles(bool rename) { renameFiles_ = rename; }
    bool HasOS() const { return scene_.os != nullptr; }

    // Mesh holders of the current check, one per container that named a mesh,
    // hanging below the scene root. Loads the mesh a configuration tag names
    // for the owner; the holder that becomes current, or null. A mesh that
    // loads needs the scene (fatal without it).
    MeshData* LoadMesh(const Qub::PString& name, Container* owner);
    // Frees every holder, then lets the engine drop the resources nobody holds.
    void PurgeMeshes();
    // The container's holder leaves the scene; it is freed by the next purge.
    void RemoveContainerMesh(const Container* container);
    MeshData* FindContainerMesh(const Container* container) const;
    MeshData* GetCurrentMesh() const { return currentMesh_; }
    // The material preload, once per process, and its release.
    void RegisterKestroBumpVertexType();
    void UnregisterKestroBumpVertexType();

private:
    friend bool VeskLibInitialise(const std::string& dataFolder);
    DataManager() = default;

    void LoadStringTable(const std::string& languageCode);
    void LoadPersonalDetails();
    void SavePersonalDetails();
    void LoadNamedLists();
    void LoadFormTemplate();
    void ReleaseArchiveDatabase();
    void ClearNamedContainers(const Qub::PString& name);
    void InstallMesh(std::unique_ptr<MeshData> holder, Container* owner);
    void RetireMesh(MeshData* holder);
    void ReleaseScene();
    void CountAttachments(const MeshData& holder, int delta);
    void RunLODChecks(MeshData& holder, Container* owner, const Qub::PString& path);

    bool meshFailure_ = false;
    bool inArchive_ = false;
    std::string dataFolder_;
    Qub::PString assetPath_;
    Qub::PString configFileName_;
    SoupHandle definitions_;
    SceneContext scene_;
    std::unique_ptr<Qub::Particle> sceneRoot_;  // owns the holders of meshes_
    bool definitionsLoaded_ = false;
    std::map<const Container*, MeshData*> meshes_;
    MeshData* currentMesh_ = nullptr;
    // Attachment point names of the holders in meshes_, with their counts.
    std::unordered_map<const void*, int32_t> attachmentNames_;
    PersonalDetails personal_;
    struct NamedContainers {
        PointerList<Container> list;
        std::unordered_map<const void*, int32_t> nameCounts;  // by interned name
    };
    std::map<Qub::PString, NamedContainers, PStringLess> namedContainers_;
    std::map<Qub::PString, PointerList<Tag>, PStringLess> sourceTags_;
    PointerList<Tag> comboTags_;
    PointerList<Tag> uniqueComboTags_;
    std::map<Qub::PString, NamedList, PStringLess> namedLists_;
    std::vector<Qub::PString> formTemplate_;
    KestroResourceDatabase* archiveDatabase_ = nullptr;
    Qub::PString locationName_;
    float build_ = 3.0f;
    bool renameFiles_ = false;
    bool alias_ = false;
    std::vector<Qub::PString> messages_;
};

// A build number as the checks compare it: build x 100 + offset, cut toward
// zero and kept inside the int range (NaN gives 0), so that any configuration
// value converts safely.
int32_t ScaledBuild(float build, double offset = 0.0);

// Creates the singleton on the data folder (with a trailing separator or
// not) and initialises it; false when the folder does not exist.
bool VeskLibInitialise(const std::string& dataFolder);

// The thread locale for a language code ("EN", "DE", ...; case ignored):
// the Windows locale id it stands for, 3081 for an unknown or empty code.
uint32_t LanguageLocaleId(const Qub::PString& code);
// Records the locale of the code as the program's thread locale; on this
// platform nothing else depends on it.
void SetLanguageLocale(const Qub::PString& code);
uint32_t CurrentLanguageLocale();
// The locale for the database setting "language" of the section "internet".
void ApplyLanguageSetting();
// The string-table file name suffix of a language code: "-DE" and the like,
// or nothing for the English codes and any code not known.
std::string StringTableSuffix(const Qub::PString& code);

}  // namespace VeskLib
