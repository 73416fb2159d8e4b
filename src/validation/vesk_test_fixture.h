// Test fixture of the validation library: a small installation with the
// library started on a data folder of its own, whose message i reads
// "M<i>:%s:%s:%s" (so a finding shows its number and arguments), its scene
// on a render kernel of the fixture, and a fake of the mesh services in which
// a test puts the meshes it needs.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "assetdb/test_installation.h"
#include "base/log.h"
#include "config/soup_file.h"
#include "engine/render_kernel.h"
#include "engine/resource_system.h"
#include "validation/container.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/mesh_data.h"
#include "validation/mesh_services.h"

namespace VeskLib {

// A mesh of the fake mesh services.
struct FakeMesh {
    MeshResource::Kind kind = MeshResource::kIndexed;
    int32_t lockResult = 0;
    bool makesInstance = true;
    int32_t lodLevels = 1;
    int32_t chunkCount = 1000;
    std::vector<std::string> attachments;  // names as the mesh file holds them
    std::vector<std::string> particles;    // found by name on the instance
    bool hasSkeleton = false;
    std::vector<std::string> failedTextures;
    std::vector<std::vector<std::string>> materialTextures;
    int32_t animationResult = 0;
};

// Holds the textures of its materials, as a real instance's materials do.
class FakeMeshInstance : public MeshInstance {
public:
    FakeMeshInstance(const FakeMesh& mesh, int& live, Qub::ResourceDatabase* database) : mesh_(mesh), live_(live) {
        ++live_;
        Qub::RenderKernel* kernel = MeshData::GetRenderKernel();
        for (const std::vector<std::string>& material : mesh.materialTextures)
            for (const std::string& name : material)
                if (kernel) textures_.push_back(kernel->GetTextureManager().LoadTexture(database, Qub::PString(name)));
    }
    ~FakeMeshInstance() override { --live_; }
    bool IsLOD() const override { return mesh_.kind == MeshResource::kLOD; }
    // Only the last level has the mesh's count, so a check that looks at
    // another level sees none.
    int32_t SumChunkCounts() const override { return level_ == mesh_.lodLevels - 1 ? mesh_.chunkCount : 0; }
    int32_t LODLevelCount() const override { return mesh_.lodLevels; }
    void SetLODLevel(int32_t level) override {
        if (level >= 0 && level < mesh_.lodLevels) level_ = level;
    }
    bool HasParticle(const Qub::PString& name) const override {
        for (const std::string& particle : mesh_.particles)
            if (particle == name.View()) return true;
        return false;
    }
    void UpdateLighting(bool) override {}

private:
    FakeMesh mesh_;
    int& live_;
    std::vector<Qub::AutoReference<Qub::Texture>> textures_;
    int32_t level_ = 0;
};

class FakeMeshResource : public MeshResource {
public:
    FakeMeshResource(const FakeMesh& mesh, int& live, Qub::ResourceDatabase* database)
        : mesh_(mesh), live_(live), database_(database) {
        for (const std::string& name : mesh.attachments) {
            AttachmentRecord record;
            record.name = Qub::PString(name);
            definition_.attachmentPoints.push_back(record);
        }
        definition_.hasSkeleton = mesh.hasSkeleton;
        if (mesh.hasSkeleton) definition_.skeleton.push_back(BoneRecord{Qub::PString("root"), {0, 0, 0}});
        for (const std::string& name : mesh.failedTextures) definition_.failedTextures.push_back(Qub::PString(name));
        for (const std::vector<std::string>& material : mesh.materialTextures) {
            definition_.materialTextures.emplace_back();
            for (const std::string& name : material) definition_.materialTextures.back().push_back(Qub::PString(name));
        }
    }
    Kind GetKind() const override { return mesh_.kind; }
    int32_t Lock() override { return mesh_.lockResult; }
    void Unlock() override {}
    std::unique_ptr<MeshInstance> CreateMeshInstance() override {
        return mesh_.makesInstance ? std::make_unique<FakeMeshInstance>(mesh_, live_, database_) : nullptr;
    }
    const MeshDefinitionInfo& GetDefinition() const override { return definition_; }

private:
    FakeMesh mesh_;
    int& live_;
    Qub::ResourceDatabase* database_;
    MeshDefinitionInfo definition_;
};

class FakeMeshAnimator : public MeshAnimator {
public:
    explicit FakeMeshAnimator(int32_t result) : result_(result) {}
    int32_t Add(const Qub::PString&) override { return result_; }
    uint32_t AnimationValue(const Qub::PString&) override { return 7; }

private:
    int32_t result_;
};

class FakeMeshServices : public MeshServices {
public:
    std::map<std::string, FakeMesh> meshes;     // by lower-cased resource name
    std::vector<std::string> requested;         // resource names asked for, in order
    int preloads = 0;
    int releases = 0;
    int liveInstances = 0;  // instances made and not yet freed

    std::unique_ptr<MeshResource> GetMeshResource(Qub::ResourceDatabase* database, const std::string& name) override {
        requested.push_back(name);
        auto it = meshes.find(name);
        if (it == meshes.end()) return nullptr;
        animationResult_ = it->second.animationResult;
        return std::make_unique<FakeMeshResource>(it->second, liveInstances, database);
    }
    std::unique_ptr<MeshAnimator> CreateAnimator(MeshInstance&, Qub::ResourceDatabase*) override {
        return std::make_unique<FakeMeshAnimator>(animationResult_);
    }
    void PreloadMaterials() override { ++preloads; }
    void ReleaseMaterials() override { ++releases; }

private:
    int32_t animationResult_ = 0;
};

class VeskTest : public TestInstallation {
protected:
    void SetUp() override {
        TestInstallation::SetUp();
        SetMainThread();
        std::string table;
        for (int i = 0; i <= 204; ++i) table += std::to_string(i) + " \"M" + std::to_string(i) + ":%s:%s:%s\"\n";
        WriteData("stringtable.txt", table);
        ErrorHandler::CreateInstance();
        ASSERT_TRUE(VeskLibInitialise(DataFolder()));
        SetupScene();
        SetMeshServices(&meshes_);
    }
    void TearDown() override {
        root_.reset();
        SetMeshServices(nullptr);
        DataManager::DestroyInstance();
        ErrorHandler::DestroyInstance();
        TestInstallation::TearDown();
    }

    std::string DataFolder() const { return Path("bin/VeskData"); }
    // Writes a file of the data folder (before the first check reads it).
    void WriteData(const std::string& name, const std::string& text) const { Write("bin/VeskData/" + name, text); }
    // Restarts the library, so that it reads the data folder again.
    void Restart() {
        root_.reset();
        DataManager::DestroyInstance();
        ASSERT_TRUE(VeskLibInitialise(DataFolder()));
        SetupScene();
    }
    void SetupScene() { DataManager::Instance().SetupScene({&resources_, &kernel_, nullptr}); }
    // A configuration tree from its text form.
    SoupHandle Config(const std::string& text) {
        static int serial = 0;
        std::string name = "cfg/" + std::to_string(++serial) + ".txt";
        Write(name, text);
        SoupHandle soup;
        LoadSoupFile(Path(name), Qub::PString(), soup);
        soup.MakeContainer();
        return soup;
    }
    // The text of message n filled with the arguments, as the test table gives it.
    static std::string M(int n, std::vector<std::string> args = {}) {
        std::string text = "M" + std::to_string(n);
        for (size_t i = 0; i < 3; ++i) text += ":" + (i < args.size() ? args[i] : std::string("%s"));
        return text;
    }
    // The texts of the handler's records of a severity, in order.
    static std::vector<std::string> Findings(int32_t severity) {
        std::vector<std::string> out;
        for (const MessageRecord& record : ErrorHandler::Instance().GetMessages())
            if (record.severity == severity) out.emplace_back(record.text.View());
        return out;
    }
    static std::vector<std::string> Errors() { return Findings(MessageRecord::kError); }
    static std::vector<std::string> Warnings() { return Findings(MessageRecord::kWarning); }
    // Loads the configuration into a fresh root, kept in root_, after the
    // handler's messages were cleared.
    bool Load(const std::string& text) {
        root_.reset();
        ErrorHandler::Instance().ClearMessages();
        Data().LoadDefinitions();
        root_ = std::make_unique<Container>();
        return root_->LoadContainer(Config(text));
    }

    DataManager& Data() { return DataManager::Instance(); }

    Qub::ResourceSystem resources_;
    FakeMeshServices meshes_;
    Qub::RenderKernel kernel_;  // after meshes_: its death row may hold their instances
    std::unique_ptr<Container> root_;
};

}  // namespace VeskLib
