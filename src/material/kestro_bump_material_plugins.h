// The plug-ins of the three bump materials. Before the first material they
// take the alpha-blend, alpha-mask and chunk caches from the render kernel,
// register the built-in program texts with the display's program managers
// and compile the programs their materials draw with; later materials share
// them. When a program cannot be made the plug-in lets go of its programs
// (the caches stay) and tries again on the next material.
#pragma once

#include <array>
#include <vector>

#include "engine/material_plugin.h"
#include "engine/texture_combiner.h"
#include "engine/vertex_program.h"

namespace Qub {

class KestroBumpMaterialPluginBase : public MaterialPlugin {
public:
    // The vertex program text the bump plug-ins register.
    static const PString& VertexProgramTextName();  // "KestroBumpMaterial_Vtx"

    // Vertex and pixel programs (display capabilities 18 and 14).
    bool IsSupported(const Display* display, PString& fallback) const override;
    AutoReference<Material> CreateMaterial(MaterialManager* manager, RenderKernel* kernel) override;
    void ReleaseRenderResources() override;

    // Takes each missing cache from the kernel's rendering-cache manager; false without a kernel.
    bool AcquireMaterialCaches(RenderKernel* kernel);
    // Registers the texts and makes the programs (at once true when they
    // exist); false without a kernel, a display or a program manager, or
    // when a program cannot be made.
    bool CreateBumpPrograms(RenderKernel* kernel);
    void ReleaseBumpPrograms();

    // The programs made so far, set by set (see vertexPrograms_).
    const std::vector<AutoReference<VertexProgram>>& VertexPrograms() const { return vertexPrograms_; }
    const std::vector<AutoReference<TextureCombiner>>& Combiners() const { return combiners_; }

protected:
    // One set of programs: parallel and spot vertex programs (programs of
    // the vertex program text), parallel and spot combiners.
    struct ProgramSet {
        const char* parallelVertex;
        const char* spotVertex;
        const char* parallelCombiner;
        const char* spotCombiner;
    };

    // sets: one for bump and environment, two for gloss; combinerTexts: the
    // combiner texts to register.
    KestroBumpMaterialPluginBase(std::vector<ProgramSet> sets, std::vector<const char*> combinerTexts,
                                 PString fallback);
    ~KestroBumpMaterialPluginBase() override;

    virtual AutoReference<Material> NewMaterial(MaterialManager* manager) = 0;
    void RegisterBumpPrograms(Display& display) const;

    AutoReference<AlphaBlendCache> alphaBlendCache_;
    AutoReference<AlphaMaskCache> alphaMaskCache_;
    AutoReference<MaterialChunkCache> chunkCache_;
    // Set s of the programs: vertexPrograms_[2s], [2s + 1]; combiners_[2s], [2s + 1].
    std::vector<AutoReference<VertexProgram>> vertexPrograms_;
    std::vector<AutoReference<TextureCombiner>> combiners_;

private:
    std::vector<ProgramSet> sets_;
    std::vector<const char*> combinerTexts_;
    PString fallback_;
};

class KestroBumpMaterialPlugin : public KestroBumpMaterialPluginBase {
public:
    KestroBumpMaterialPlugin();

protected:
    AutoReference<Material> NewMaterial(MaterialManager* manager) override;
};

class KestroBumpEnvMaterialPlugin : public KestroBumpMaterialPluginBase {
public:
    KestroBumpEnvMaterialPlugin();

protected:
    AutoReference<Material> NewMaterial(MaterialManager* manager) override;
};

class KestroBumpGlossMaterialPlugin : public KestroBumpMaterialPluginBase {
public:
    KestroBumpGlossMaterialPlugin();

protected:
    AutoReference<Material> NewMaterial(MaterialManager* manager) override;
};

}  // namespace Qub
