// Test support: a subst on a fresh temporary folder with its resource
// database, the mesh resource types entered and a render kernel, for the
// mesh tests, the fuzz targets and the benchmarks.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/file.h"
#include "engine/plugin.h"
#include "engine/render_kernel.h"
#include "engine/resource_database.h"
#include "mesh/kestro_mesh_resources.h"

namespace mesh_test {

class MeshSubst {
public:
    explicit MeshSubst(const std::string& name) : name_(name) {
        folder_ = (std::filesystem::temp_directory_path() / ("kestro_" + name + "_XXXXXX")).string();
        if (!::mkdtemp(folder_.data())) std::abort();
        Qub::File::Subst(name, folder_, false);
        const std::pair<const char*, Qub::ResourceFactory> types[] = {
            {"im", &KestroIndexedMeshResource::Create},
            {"pm", &KestroProgressiveMeshResource::Create},
            {"lm", &KestroIndexedMeshLODResource::Create},
            {"lm.txt", &KestroIndexedMeshLODResource::Create},
        };
        for (const auto& [ending, factory] : types) {
            Qub::PluginType type{Qub::PluginKind::kResourceType, Qub::PString(std::string("kestro.") + ending),
                                 Qub::UId{"1"}, Qub::UId{"2"}, factory};
            type.fileEnding = Qub::PString(ending);
            Qub::PluginSystem::Register(type);
        }
        database_ = std::make_unique<Qub::ResourceDatabase>(Qub::PString(name));
    }
    ~MeshSubst() {
        database_.reset();
        Qub::File::Subst(name_, "", false);
        std::filesystem::remove_all(folder_);
    }
    MeshSubst(const MeshSubst&) = delete;
    MeshSubst& operator=(const MeshSubst&) = delete;

    const std::string& Folder() const { return folder_; }
    Qub::RenderKernel& Kernel() { return kernel_; }
    void Write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path path = std::filesystem::path(folder_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The resource of the name, unlocked, with one reference; null when there is none.
    KestroGeometryBaseResource* Find(const std::string& name) const {
        return static_cast<KestroGeometryBaseResource*>(database_->Get(name, Qub::ResourceDatabase::kGetCreate));
    }
    // The resource of the name locked on the kernel; null (and released) when it does not load.
    KestroGeometryBaseResource* Lock(const std::string& name) {
        KestroGeometryBaseResource* resource = Find(name);
        if (!resource) return nullptr;
        resource->SetRenderKernel(&kernel_);
        if (resource->Lock() == Qub::kResourceOk) return resource;
        resource->ReleaseReference();
        return nullptr;
    }

private:
    std::string name_;
    std::string folder_;
    Qub::RenderKernel kernel_;
    std::unique_ptr<Qub::ResourceDatabase> database_;
};

// A mesh file in a subst of its own, kept for the whole run (the engine's
// registries outlive it) and removed at exit, for the benchmarks.
class KeptMeshFile {
public:
    KeptMeshFile(const std::string& subst, std::string file, std::string bytes)
        : subst_(*new MeshSubst(subst)), file_(std::move(file)), bytes_(std::move(bytes)), name_(subst) {
        subst_.Write(file_, bytes_);
        static std::vector<std::string> folders;
        if (folders.empty()) std::atexit([] {
            for (const std::string& folder : folders) std::filesystem::remove_all(folder);
        });
        folders.push_back(subst_.Folder());
    }
    const std::string& Bytes() const { return bytes_; }
    // The mesh loaded afresh and locked; the run ends when it does not load.
    KestroGeometryBaseResource* Load() {
        KestroGeometryBaseResource* r = subst_.Lock(file_);
        if (!r) std::abort();
        return r;
    }
    // The file's bytes read into the buffer, which holds them all.
    size_t ReadBytes(std::vector<char>& buffer) const {
        Qub::File file;
        file.Open(name_, file_, Qub::File::kRead);
        return file.Read(buffer.data(), buffer.size());
    }

private:
    MeshSubst& subst_;
    std::string file_;
    std::string bytes_;
    std::string name_;
};

}  // namespace mesh_test
