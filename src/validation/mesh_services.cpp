/*
 * Keeps the process-wide pointer to the mesh services, atomic so that threads can read it during
 * registration.
 */
#include "validation/mesh_services.h"

#include <atomic>

namespace VeskLib {

namespace {
std::atomic<MeshServices*> gMeshServices{nullptr};
}  // namespace

void SetMeshServices(MeshServices* services) { gMeshServices.store(services); }

MeshServices* GetMeshServices() { return gMeshServices.load(); }

}  // namespace VeskLib
