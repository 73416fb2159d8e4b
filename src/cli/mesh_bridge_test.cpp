/*
 * Runs the mesh services as the validation library sees them, on a kernel made for each test. The
 * fixture swaps the process-wide plug-in list for the program's own and captures engine log lines,
 * which lets a test compare exactly what the preload complains about. Tear-down takes the parts
 * away in reverse and puts the earlier plug-ins back.
 */
#include "cli/mesh_bridge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/plugin.h"
#include "engine/qlog.h"
#include "engine/render_kernel.h"
#include "material/plugin_registration.h"
#include "validation/mesh_services.h"

namespace {

// The program's plug-ins and a kernel, with the mesh services on it, and the
// engine's log lines collected.
class MeshBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Plug-in types are shared by the whole process, so the present ones are saved for
        // TearDown to register again.
        saved_ = Qub::PluginSystem::Types();
        Qub::PluginSystem::Clear();
        RegisterPlugins();
        kernel_ = std::make_unique<Qub::RenderKernel>();
        RegisterMeshServices(*kernel_);
        // Installed last, so that lines logged while the plug-ins and kernel are set up are not
        // collected.
        Qub::Log::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        Qub::Log::SetSink(nullptr);
        // The services refer to the kernel, so they go before it does.
        UnregisterMeshServices();
        kernel_.reset();
        Qub::PluginSystem::Clear();
        for (const Qub::PluginType& type : saved_) Qub::PluginSystem::Register(type);
    }
    std::vector<Qub::PluginType> saved_;
    std::unique_ptr<Qub::RenderKernel> kernel_;
    std::vector<std::string> lines_;
};

TEST_F(MeshBridgeTest, ThePreloadMakesTheCachesAndLogsTheTypesNobodyMakes) {
    VeskLib::MeshServices* services = VeskLib::GetMeshServices();
    ASSERT_NE(services, nullptr);
    services->PreloadMaterials();
    // The three alpha-blend caches, beside those the material plug-ins keep.
    size_t preloaded = kernel_->GetRenderingCacheManager().CacheCount();
    EXPECT_GE(preloaded, 3u);
    std::vector<std::string> expected;
    for (const char* type : {"m.kbumpcoltex", "m.kbumpglosscol", "m.kgroundonetex", "m.kgroundonetexvs"})
        expected.push_back(std::string("DataManager::RegisterKestroBumpVertexType> Unable to load '") + type + "'");
    // The exact count also shows that the later material types and the shared texture loaded,
    // since a failure there would add a line. The order is that of the preload's type list.
    ASSERT_EQ(lines_.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_NE(lines_[i].find(expected[i]), std::string::npos) << lines_[i];
    services->ReleaseMaterials();
    // Just the preload's own three caches leave; the others stay with the kernel.
    EXPECT_EQ(kernel_->GetRenderingCacheManager().CacheCount(), preloaded - 3);
}

TEST_F(MeshBridgeTest, AMeshTheDatabaseDoesNotHoldIsNone) {
    VeskLib::MeshServices* services = VeskLib::GetMeshServices();
    EXPECT_EQ(services->GetMeshResource(nullptr, "body.im"), nullptr);
}

}  // namespace
