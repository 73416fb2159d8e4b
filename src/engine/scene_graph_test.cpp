/*
 * Checks that scenes are listed once and that killed particles live until a purge, seen through a
 * flag that Watched sets in its destructor.
 */
#include "engine/scene_graph.h"

#include <gtest/gtest.h>

#include "engine/render_kernel.h"

namespace Qub {
namespace {

// A particle that says when it is freed.
class Watched : public Particle {
public:
    // The flag is held by reference, so it must outlive the particle.
    explicit Watched(bool& freed) : freed_(freed) {}
    ~Watched() override { freed_ = true; }

private:
    bool& freed_;
};

TEST(SceneGraphTest, ScenesAreAddedOnceAndTakenOut) {
    SceneGraph graph;
    Particle root;
    graph.AddScene(&root);
    // Were this entered twice, the single RemoveScene below would leave one entry and IsScene
    // would stay true.
    graph.AddScene(&root);
    graph.AddScene(nullptr);
    EXPECT_TRUE(graph.IsScene(&root));
    EXPECT_TRUE(graph.RemoveScene(&root));
    EXPECT_FALSE(graph.IsScene(&root));
    EXPECT_FALSE(graph.RemoveScene(&root));
}

TEST(SceneGraphTest, AParticleThatLeavesItsSceneLivesUntilThePurge) {
    SceneGraph graph;
    Particle root;
    graph.AddScene(&root);
    bool freed = false;
    auto child = std::make_unique<Watched>(freed);
    Particle* leaving = child.get();
    root.Add(std::move(child));
    // Remove hands over ownership, so the death row is then all that keeps the child alive.
    graph.Kill(root.Remove(leaving));
    EXPECT_TRUE(root.GetChildren().empty());
    EXPECT_FALSE(freed);
    graph.PurgeDeathRow();
    EXPECT_TRUE(freed);
    graph.Kill(nullptr);
    graph.PurgeDeathRow();
}

TEST(SceneGraphTest, TheKernelFreesItsDeathRowWhenItGoes) {
    bool freed = false;
    {
        RenderKernel kernel;
        // Never purged by hand; the end of the kernel's scope must free it.
        kernel.GetSceneGraph().Kill(std::make_unique<Watched>(freed));
    }
    EXPECT_TRUE(freed);
}

}  // namespace
}  // namespace Qub
