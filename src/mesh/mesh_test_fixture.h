// Test fixture of the mesh layer: a subst with the mesh resource type (the
// plug-in system's other types kept aside until the test ends).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "mesh/mesh_test_subst.h"
#include "mesh/mesh_test_support.h"

namespace mesh_test {

// A locked mesh resource: unlocked and released when it goes.
struct LockedMesh {
    void operator()(KestroGeometryBaseResource* r) const {
        r->Unlock();
        r->ReleaseReference();
    }
};
using MeshRef = std::unique_ptr<KestroGeometryBaseResource, LockedMesh>;

class MeshFixture : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        subst_ = std::make_unique<MeshSubst>("meshtest");
        kernel_ = &subst_->Kernel();
    }
    void TearDown() override {
        subst_.reset();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& t : saved_) Qub::PluginSystem::Register(t);
    }
    void Write(const std::string& relative, const std::string& bytes) const { subst_->Write(relative, bytes); }
    KestroGeometryBaseResource* Find(const std::string& name) const { return subst_->Find(name); }
    // The file written under the name and locked; null when it does not load.
    MeshRef Load(const std::string& name, const std::string& bytes) {
        Write(name, bytes);
        return MeshRef(subst_->Lock(name));
    }
    MeshRef Load(const std::string& name, const Mesh& mesh) { return Load(name, WriteIndexedMesh(mesh)); }

    std::vector<Qub::PluginType> saved_;
    std::unique_ptr<MeshSubst> subst_;
    Qub::RenderKernel* kernel_ = nullptr;
};

}  // namespace mesh_test
