// The render kernel's scene graph: the scenes it draws (root particles that
// their makers own) and the death row of particles taken out of them. The
// frame being drawn may still point at a particle that leaves a scene, so the
// graph frees such particles only when its death row is purged, between
// frames.
#pragma once

#include <memory>
#include <vector>

#include "engine/particle.h"

namespace Qub {

class SceneGraph {
public:
    SceneGraph() = default;
    // Purges the death row; the scenes stay their makers'.
    ~SceneGraph();
    SceneGraph(const SceneGraph&) = delete;
    SceneGraph& operator=(const SceneGraph&) = delete;

    // Draws the particle's tree as a scene from now on (not owned); a null
    // particle or one that is a scene already changes nothing.
    void AddScene(Particle* root);
    // Takes a scene out again; false when the particle is not a scene.
    bool RemoveScene(const Particle* root);
    bool IsScene(const Particle* root) const;

    // Takes over a particle that has left its scene; it is freed by the next purge.
    void Kill(std::unique_ptr<Particle> particle);
    // Frees every particle on death row, the oldest first.
    void PurgeDeathRow();

private:
    std::vector<Particle*> scenes_;
    std::vector<std::unique_ptr<Particle>> deathRow_;
};

}  // namespace Qub
