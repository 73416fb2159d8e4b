// Lends the validation library the mesh classes and the material preload,
// through its mesh services, on the render kernel start-up made.
#pragma once

namespace Qub {
class RenderKernel;
}

// Registers the mesh services on the kernel (not owned); start-up calls it
// once, before the validation library's material preload.
void RegisterMeshServices(Qub::RenderKernel& kernel);
// Takes the registration back; shut-down calls it after the validation
// library has released its meshes and the preload, before the kernel goes.
void UnregisterMeshServices();
