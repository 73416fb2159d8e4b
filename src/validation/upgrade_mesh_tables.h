// The mesh tables, bogey lists and attached tracks that the upgrade of a
// legacy configuration builds from its "asset-filename" (af) and loose mesh
// tags. Three builders open the asset's meshes, without an owner, to find
// their attachment points; a mesh that cannot be loaded is not reported.
#pragma once

#include <string>

#include "config/soup.h"

namespace VeskLib {

void BuildBogeyMeshTable(const std::string& af, SoupHandle& configuration);
void BuildJunctionMeshTable(SoupHandle& configuration);
void BuildCrossingMeshTable(SoupHandle& configuration);
void BuildTurntableMeshTable(SoupHandle& configuration);
void BuildTraincarMeshTable(const std::string& af, SoupHandle& configuration);
void BuildTraincarBogeys(SoupHandle& configuration);
void BuildSceneryMeshTable(const std::string& af, SoupHandle& configuration);
void BuildInteriorMeshTable(SoupHandle& configuration);
// The number of attachment points "a.name0", "a.name1", ... (consecutive
// from 0) of the mesh; 0 when it cannot be loaded.
int CountNameAttachments(const std::string& meshPath);

}  // namespace VeskLib
