/*
 * Keeps borrowed scene roots, each listed once, beside an owning queue of particles that wait to
 * be freed.
 */
#include "engine/scene_graph.h"

#include <algorithm>

namespace Qub {

SceneGraph::~SceneGraph() { PurgeDeathRow(); }

// Only the pointer is kept, so the owner must remove the scene before freeing its root.
void SceneGraph::AddScene(Particle* root) {
    if (root && !IsScene(root)) scenes_.push_back(root);
}

bool SceneGraph::RemoveScene(const Particle* root) {
    auto it = std::find(scenes_.begin(), scenes_.end(), root);
    if (it == scenes_.end()) return false;
    scenes_.erase(it);
    return true;
}

bool SceneGraph::IsScene(const Particle* root) const {
    return std::find(scenes_.begin(), scenes_.end(), root) != scenes_.end();
}

void SceneGraph::Kill(std::unique_ptr<Particle> particle) {
    if (particle) deathRow_.push_back(std::move(particle));
}

void SceneGraph::PurgeDeathRow() {
    // A destructor may kill further particles; they wait for the next purge.
    std::vector<std::unique_ptr<Particle>> condemned;
    condemned.swap(deathRow_);
    // Freed one by one because a vector's own destruction promises no order.
    for (auto& particle : condemned) particle.reset();
}

}  // namespace Qub
