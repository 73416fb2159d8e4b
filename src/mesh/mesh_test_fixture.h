// Test fixture of the mesh layer: a subst on a temporary folder with its
// resource database, the mesh resource type entered, and a render kernel.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/file.h"
#include "engine/plugin.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "mesh/kestro_mesh_resources.h"
#include "mesh/mesh_test_support.h"

namespace mesh_test {

// A locked mesh resource: unlocked and released when it goes.
struct LockedMesh {
    void operator()(KestroIndexedMeshResource* r) const {
        r->Unlock();
        r->ReleaseReference();
    }
};
using MeshRef = std::unique_ptr<KestroIndexedMeshResource, LockedMesh>;

class MeshFixture : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = (std::filesystem::temp_directory_path() / "kestro_mesh_XXXXXX").string();
        ASSERT_NE(::mkdtemp(folder_.data()), nullptr);
        Qub::File::Subst("meshtest", folder_, false);
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        Qub::PluginType type{Qub::PluginKind::kResourceType, Qub::PString("kestro.im"), Qub::UId{"1"}, Qub::UId{"2"},
                             &KestroIndexedMeshResource::Create};
        type.fileEnding = Qub::PString("im");
        Qub::PluginSystem::Register(type);
        kernel_ = std::make_unique<Qub::RenderKernel>();
        database_ = std::make_unique<Qub::ResourceDatabase>(Qub::PString("meshtest"));
    }
    void TearDown() override {
        database_.reset();
        kernel_.reset();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& t : saved_) Qub::PluginSystem::Register(t);
        Qub::File::Subst("meshtest", "", false);
        std::filesystem::remove_all(folder_);
    }
    void Write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path path = std::filesystem::path(folder_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // The resource of the name, unlocked, with one reference; null when there is none.
    KestroIndexedMeshResource* Find(const std::string& name) const {
        return static_cast<KestroIndexedMeshResource*>(database_->Get(name, Qub::ResourceDatabase::kGetCreate));
    }
    // The file written under the name and locked; null (and released) when it does not load.
    MeshRef Load(const std::string& name, const std::string& bytes) {
        Write(name, bytes);
        KestroIndexedMeshResource* resource = Find(name);
        if (!resource) return nullptr;
        resource->SetRenderKernel(kernel_.get());
        if (resource->Lock() != Qub::kResourceOk) {
            resource->ReleaseReference();
            return nullptr;
        }
        return MeshRef(resource);
    }
    MeshRef Load(const std::string& name, const Mesh& mesh) { return Load(name, WriteIndexedMesh(mesh)); }

    std::string folder_;
    std::vector<Qub::PluginType> saved_;
    std::unique_ptr<Qub::RenderKernel> kernel_;
    std::unique_ptr<Qub::ResourceDatabase> database_;
};

}  // namespace mesh_test
