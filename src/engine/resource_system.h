// The engine's resource system: the process-wide side of resources. Its
// start collects the program module's plug-ins (its material and resource
// types, through the module's "QubGetPlugins"), once per process, so that
// materials and resources can be made from then on.
#pragma once

#include "engine/options.h"

namespace Qub {

class ResourceSystem {
public:
    // True; the module's plug-ins are in the plug-in system afterwards.
    bool Init(const Options& options);
    bool IsInitialised() const { return initialised_; }

private:
    bool initialised_ = false;
};

// Asks the program module for its plug-ins, once per process, unless the
// plug-in system already holds a resource type; a module without
// "QubGetPlugins" adds nothing.
void CollectModulePlugins();

}  // namespace Qub
