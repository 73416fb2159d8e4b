/*
 * Creating a material runs through three steps: take the missing caches, make the missing
 * programs, then let the derived plug-in build its material from them. The programs lie in two
 * flat vectors in the order in which the sets name them, and the derived classes pick them by
 * fixed index, so set order, creation order and indices have to agree. Each derived class
 * otherwise supplies only names: its sets, the combiner texts to register and the fallback type.
 */
#include "material/kestro_bump_material_plugins.h"

#include "engine/display.h"
#include "engine/one_texture_material.h"
#include "engine/render_kernel.h"
#include "material/built_in_programs.h"
#include "material/kestro_bump_env_material.h"
#include "material/kestro_bump_gloss_material.h"
#include "material/kestro_bump_material.h"
#include "material/kestro_gloss_rust_material.h"
#include "material/kestro_one_tex_no_alpha_material.h"

namespace Qub {

namespace {

// The value the display's program manager takes with each vertex program:
// the program reads a vertex layout of its own (PNTA).
constexpr int kProgramVertexType = kVertexTypeCustom;

}  // namespace

const PString& KestroBumpMaterialPluginBase::VertexProgramTextName() {
    static const PString name("KestroBumpMaterial_Vtx");
    return name;
}

// The sets and text names hold bare char pointers that are read again whenever programs are made,
// so they must outlive the plug-in. The derived classes pass string literals.
KestroBumpMaterialPluginBase::KestroBumpMaterialPluginBase(std::vector<ProgramSet> sets,
                                                           std::vector<const char*> combinerTexts, PString fallback)
    : sets_(std::move(sets)), combinerTexts_(std::move(combinerTexts)), fallback_(std::move(fallback)) {}

// The call is qualified because a destructor does not dispatch to derived overrides. It names the
// version that runs.
KestroBumpMaterialPluginBase::~KestroBumpMaterialPluginBase() { KestroBumpMaterialPluginBase::ReleaseRenderResources(); }

bool KestroBumpMaterialPluginBase::IsSupported(const Display* display, PString& fallback) const {
    if (display && display->HasCapability(kCapVertexPrograms) && display->HasCapability(kCapPixelPrograms))
        return true;
    // The fallback is written only when support is lacking, and a null display counts as lacking
    // it. On success the caller's string is left alone.
    fallback = fallback_;
    return false;
}

bool KestroBumpMaterialPluginBase::AcquireMaterialCaches(RenderKernel* kernel) {
    if (!kernel) return false;
    // A cache already held is kept, so repeated calls are cheap, and after a release the next call
    // fetches it again. The result tells only whether there was a kernel.
    if (!alphaBlendCache_) alphaBlendCache_ = AcquireRenderingCache<AlphaBlendCache>(*kernel);
    if (!alphaMaskCache_) alphaMaskCache_ = AcquireRenderingCache<AlphaMaskCache>(*kernel);
    if (!chunkCache_) chunkCache_ = AcquireRenderingCache<MaterialChunkCache>(*kernel);
    return true;
}

void KestroBumpMaterialPluginBase::RegisterBumpPrograms(Display& display) const {
    // A missing manager is passed over here, and CreateBumpPrograms checks for both after this
    // returns.
    if (VertexProgramManager* vertex = display.GetVertexProgramManager())
        vertex->RegisterBuiltInPrograms(VertexProgramTextName(), FindBuiltInProgramText(VertexProgramTextName()));
    if (TextureCombinerManager* combiners = display.GetTextureCombinerManager())
        for (const char* name : combinerTexts_) {
            PString text(name);
            combiners->RegisterBuiltInPrograms(text, FindBuiltInProgramText(text));
        }
}

bool KestroBumpMaterialPluginBase::CreateBumpPrograms(RenderKernel* kernel) {
    // A set needs two vertex programs and two combiners, so one set means 2 of each and two sets
    // mean 4. Only programs that were really made are stored, so full vectors prove that all of
    // them exist.
    if (vertexPrograms_.size() == 2 * sets_.size() && combiners_.size() == 2 * sets_.size()) return true;
    Display* display = kernel ? kernel->GetDisplay() : nullptr;
    if (!display) return false;
    // The texts are registered first because the programs below are requested by name from them.
    RegisterBumpPrograms(*display);
    VertexProgramManager* vertex = display->GetVertexProgramManager();
    TextureCombinerManager* combiners = display->GetTextureCombinerManager();
    if (!vertex || !combiners) return false;
    // What an earlier incomplete attempt left behind is dropped. Otherwise the new programs would
    // be appended behind it and the fixed indices would pick the wrong ones.
    vertexPrograms_.clear();
    combiners_.clear();
    auto makeVertex = [&](const char* name) {
        PString program(name);
        AutoReference<VertexProgram> made = vertex->CreateVertexProgram(kernel, program, kProgramVertexType, 0,
                                                                         program, VertexProgramTextName());
        // A null result is never stored, so the size of the vector counts successes only.
        if (made) vertexPrograms_.push_back(made);
        return static_cast<bool>(made);
    };
    auto makeCombiner = [&](const char* name) {
        AutoReference<TextureCombiner> made = combiners->CreateTextureCombiner(kernel, PString(name), 0);
        if (made) combiners_.push_back(made);
        return static_cast<bool>(made);
    };
    // Parallel goes before spot in both vectors, which puts set s at 2s and 2s + 1. The first
    // failure ends the loop and leaves the vectors partly filled, and CreateMaterial then empties
    // them.
    for (const ProgramSet& set : sets_)
        if (!makeVertex(set.parallelVertex) || !makeVertex(set.spotVertex) || !makeCombiner(set.parallelCombiner) ||
            !makeCombiner(set.spotCombiner))
            return false;
    return true;
}

void KestroBumpMaterialPluginBase::ReleaseBumpPrograms() {
    vertexPrograms_.clear();
    combiners_.clear();
}

// After this the plug-in is as good as new: the next CreateMaterial takes the caches and makes the
// programs again.
void KestroBumpMaterialPluginBase::ReleaseRenderResources() {
    alphaBlendCache_.Release();
    alphaMaskCache_.Release();
    chunkCache_.Release();
    ReleaseBumpPrograms();
}

AutoReference<Material> KestroBumpMaterialPluginBase::CreateMaterial(MaterialManager* manager, RenderKernel* kernel) {
    if (!AcquireMaterialCaches(kernel)) return {};
    if (!CreateBumpPrograms(kernel)) {
        // Only the programs are dropped, so the next attempt starts from empty vectors but with
        // the caches in place.
        ReleaseBumpPrograms();
        return {};
    }
    return NewMaterial(manager);
}

KestroBumpMaterialPlugin::KestroBumpMaterialPlugin()
    : KestroBumpMaterialPluginBase({{"KestroBump_ParallelLight", "KestroBump_SpotLight", "KestroBumpMat_ParallelLight",
                                     "KestroBumpMat_ParallelLight"}},
                                   {"KestroBumpMat_ParallelLight"}, OneTextureMaterial::UNDECORATED_TYPE()) {}

// Called only after CreateBumpPrograms has succeeded, so the indices need no check. The arguments
// pair each vertex program with its combiner, parallel first and spot second.
AutoReference<Material> KestroBumpMaterialPlugin::NewMaterial(MaterialManager* manager) {
    return AutoReference<KestroBumpMaterial>::Adopt(new KestroBumpMaterial(
        manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get(), vertexPrograms_[0].Get(),
        combiners_[0].Get(), vertexPrograms_[1].Get(), combiners_[1].Get()));
}

KestroBumpEnvMaterialPlugin::KestroBumpEnvMaterialPlugin()
    : KestroBumpMaterialPluginBase({{"KestroBumpEnv_ParallelLight", "KestroBumpEnv_SpotLight",
                                     "KestroBumpEnvMat_ParallelLight", "KestroBumpEnvMat_SpotLight"}},
                                   {"KestroBumpEnvMat_ParallelLight", "KestroBumpEnvMat_SpotLight"},
                                   KestroOneTexNoAlphaMaterial::TypeName()) {}

AutoReference<Material> KestroBumpEnvMaterialPlugin::NewMaterial(MaterialManager* manager) {
    return AutoReference<KestroBumpEnvMaterial>::Adopt(new KestroBumpEnvMaterial(
        manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get(), vertexPrograms_[0].Get(),
        combiners_[0].Get(), vertexPrograms_[1].Get(), combiners_[1].Get()));
}

KestroBumpGlossMaterialPlugin::KestroBumpGlossMaterialPlugin()
    : KestroBumpMaterialPluginBase(
          {{"KestroBumpGloss_ParallelLight", "KestroBumpGloss_SpotLight", "KestroBumpGlossMat_ParallelLight",
            "KestroBumpGlossMat_SpotLight"},
           {"KestroBump_ParallelLight", "KestroBump_SpotLight", "KestroBumpRustMat_ParallelLight",
            "KestroBumpRustMat_ParallelLight"}},
          {"KestroBumpGlossMat_ParallelLight", "KestroBumpGlossMat_SpotLight", "KestroBumpRustMat_ParallelLight"},
          KestroGlossRustMaterial::TypeName()) {}

AutoReference<Material> KestroBumpGlossMaterialPlugin::NewMaterial(MaterialManager* manager) {
    // Indices 0 and 1 are the first set and 2 and 3 the second. Changing the order of the sets in
    // the constructor would swap them here without any compile error.
    return AutoReference<KestroBumpGlossMaterial>::Adopt(new KestroBumpGlossMaterial(
        manager, chunkCache_.Get(), alphaMaskCache_.Get(), alphaBlendCache_.Get(), vertexPrograms_[0].Get(),
        combiners_[0].Get(), vertexPrograms_[1].Get(), combiners_[1].Get(), vertexPrograms_[2].Get(),
        combiners_[2].Get(), vertexPrograms_[3].Get(), combiners_[3].Get()));
}

}  // namespace Qub
