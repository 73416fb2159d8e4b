// The check of one asset, as commit and validate run it, with the 100,000-face
// mesh of the mesh benchmarks in its mesh table, against the same asset
// without a mesh.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "assetdb/archive_database.h"
#include "assetdb/folder_layout.h"
#include "base/file_utils.h"
#include "base/log.h"
#include "cli/mesh_bridge.h"
#include "engine/file_path.h"
#include "engine/process.h"
#include "engine/render_kernel.h"
#include "engine/resource_system.h"
#include "material/plugin_registration.h"
#include "mesh/mesh_test_support.h"
#include "validation/data_manager.h"
#include "validation/error_handler.h"
#include "validation/validation_driver.h"

namespace {

namespace fs = std::filesystem;

const char kConfig[] =
    "username \"Shed\"\nkind \"scenery\"\nkestro-build 3\ncategory-class \"BIN\"\ncategory-region \"GB\"\n"
    "description \"A shed\"\n";

// An installation with two assets, one of them with the mesh, and the
// validation library on the shipped data with the mesh services.
struct ValidateBench {
    ValidateBench() {
        root = (fs::temp_directory_path() / "kestro_validate_bench_XXXXXX").string();
        if (!::mkdtemp(root.data())) std::abort();
        SetMainThread();
        SetRootFolder(root);
        CreateUserDataFolders(root);
        RegisterPlugins();
        VeskLib::ErrorHandler::CreateInstance();
        // The build's copy of the data, beside the program (bench/ is one folder below it).
        std::string build = Qub::Path::Folder(Qub::Path::Folder(Qub::Process::ProgramPath()));
        if (!VeskLib::VeskLibInitialise(Qub::Path::Join(build, "VeskData/"))) std::abort();
        RegisterMeshServices(kernel);
        VeskLib::DataManager::Instance().SetupScene({&resources, &kernel, nullptr});
        Write("local/hash-01/Plain/config.txt", std::string("kuid <kuid:100:1>\n") + kConfig);
        Write("local/hash-02/Shed/config.txt", std::string("kuid <kuid:100:2>\n") + kConfig +
                                                   "mesh-table\n{\n  default\n  {\n    mesh \"grid.im\"\n  }\n}\n");
        Write("local/hash-02/Shed/grid.im", mesh_test::WriteIndexedMesh(mesh_test::Grid(100000, 8)));
        static std::string made;
        made = root;
        std::atexit([] { fs::remove_all(made); });
    }
    // Other benchmarks of the run move the root and its substs: they are set here again.
    void Rebase() const {
        SetRootFolder(root);
        ReleaseUserDataFolders();
        PurgeArchiveDatabases();
        CreateUserDataFolders(root);
    }
    void Write(const std::string& relative, const std::string& bytes) const {
        fs::create_directories((fs::path(root) / relative).parent_path());
        std::ofstream(fs::path(root) / relative, std::ios::binary) << bytes;
    }
    std::string root;
    Qub::ResourceSystem resources;
    Qub::RenderKernel kernel;
    VeskLib::VeskValidationServices services;
};

ValidateBench& Setting() {
    static ValidateBench& bench = *new ValidateBench;
    return bench;
}

void Check(benchmark::State& state, const char* folder) {
    ValidateBench& bench = Setting();
    bench.Rebase();
    size_t lines = 0;
    for (auto _ : state) {
        ResultsLog log;
        bench.services.ValidateAssetConfig(Qub::PString("local"), folder, "config.txt", false, log);
        lines = log.LineCount();
    }
    state.counters["findings"] = static_cast<double>(lines);
}

void BM_ValidateAssetWithoutMesh(benchmark::State& state) { Check(state, "hash-01/Plain"); }
BENCHMARK(BM_ValidateAssetWithoutMesh)->Unit(benchmark::kMillisecond);

void BM_ValidateAssetWithMesh(benchmark::State& state) { Check(state, "hash-02/Shed"); }
BENCHMARK(BM_ValidateAssetWithMesh)->Unit(benchmark::kMillisecond);

}  // namespace
