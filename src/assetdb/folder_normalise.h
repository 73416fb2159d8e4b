// Rebuilding one asset folder from another: the source is read into a package
// file tree and extracted into a fresh folder beside the destination, with
// the configuration in the chosen form and the textures in the chosen state,
// and that folder then takes the destination's place. Since the copy passes
// through a package tree, the package rules decide what is carried over, and
// file names come out in lower case.
#pragma once

#include <cstdint>
#include <string>

#include "base/results_log.h"
#include "engine/pstring.h"

enum : uint32_t {
    // The configuration as "config.chump", textures compressed and stale
    // scrambled scripts removed (commit). Without it: "config.txt" and
    // compiled textures removed (open for edit).
    kNormaliseCommitted = 0x2,
    // With kNormaliseCommitted: compiled textures removed instead of compressing.
    kNormaliseNoTextureCompression = 0x4,
};

// Substs may be empty (the paths are then absolute). The destination is
// untouched until the new content is complete, and is then swapped with it
// in one step (SwapFolderIntoPlace); a destination that cannot be replaced
// keeps its content, and no temporary folder outlives the call. False on any
// failure; only the texture compression reports into the log.
bool NormaliseAssetFolder(const Qub::PString& sourceSubst, const std::string& source,
                          const Qub::PString& destinationSubst, const std::string& destination, ResultsLog& log,
                          uint32_t flags);
