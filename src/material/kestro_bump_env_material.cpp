/*
 * Draws a bump-mapped surface with an environment texture in up to two passes. RenderChunk sets
 * the display state, asks the process-wide hook for the stage 3 texture, draws the parallel-light
 * pass and then adds the brightest spot light on top. Copies take the environment matrix along,
 * though Equals ignores it.
 */
#include "material/kestro_bump_env_material.h"

#include <atomic>

namespace Qub {

namespace {

std::atomic<EnvironmentTextureHook> environmentHook{nullptr};

}  // namespace

void SetEnvironmentTextureHook(EnvironmentTextureHook hook) { environmentHook = hook; }

const PString& KestroBumpEnvMaterial::TypeName() {
    static const PString type("kbumpenv");
    return type;
}

AutoReference<Material> KestroBumpEnvMaterial::CreateInstance() const {
    AutoReference<Material> copy = Material::CreateInstance(TypeName(), GetMaterialManager());
    if (auto* env = dynamic_cast<KestroBumpEnvMaterial*>(copy.Get())) {
        CopyInto(*env);
        env->environment_ = environment_;
    }
    return copy;
}

bool KestroBumpEnvMaterial::Equals(const Material& other) const {
    auto* o = dynamic_cast<const KestroBumpEnvMaterial*>(&other);
    return o && SecondTextureEquals(*o);
}

void KestroBumpEnvMaterial::RenderChunk(Display& display, Viewport* viewport, GeometryChunk& chunk,
                                        const LightList* lights, const Matrix4& world) {
    if (!viewport) return;
    SetDisplayState(display);
    // The hook is read once into a local, so the null test and the call see the same pointer even
    // if another thread replaces it in between.
    EnvironmentTextureHook hook = environmentHook;
    Texture* environment = hook ? hook(*this, *viewport) : nullptr;
    if (environment) display.SetTexture(3, environment);
    else display.ResetEnvironmentStage(3);

    VertexProgram* program = GetParallelVertexProgram();
    TextureCombiner* combiner = GetParallelCombiner();
    // A missing program or combiner skips only this pass; the spot pass below does not depend on
    // it.
    if (program && combiner) {
        // Only the rotation of the view counts, and its transpose is its inverse, so moving the
        // camera does not change the matrix.
        if (second_)
            display.SetTextureMatrix(1, viewport->camera.viewTransform.RotationTransposed() * environment_);
        SetParallelLightConstants(lights, display, *viewport, world, *program, *combiner, {kSpecular, false});
        DrawPass(display, viewport, chunk, program, combiner, nullptr);
    }
    if (const DisplayLight* spot = FindBrightestLight(lights, DisplayLight::kSpot))
        DrawSpotPass(display, viewport, chunk, *spot, world, nullptr, kBlendSourceAlpha, kBlendOne, {});
    ClearDisplayState(display);
}

}  // namespace Qub
