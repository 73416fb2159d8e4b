// What the asset database asks of the content-specification registry of the
// validation library, which lives in a higher layer. Until start-up registers
// the registry, no asset has a specification.
#pragma once

#include "base/kuid.h"
#include "config/soup.h"

class PymContentSpecServices {
public:
    virtual ~PymContentSpecServices() = default;

    // The configuration of the asset's specification; null when it has none.
    virtual SoupHandle FindConfig(const KUID&) { return SoupHandle(); }
    // Deletes the asset's specification (the asset is deleted).
    virtual void Delete(const KUID&) {}
    // Drops the asset's specification unless it was found unusable (the asset's edits were committed).
    virtual void Discard(const KUID&) {}
};

// The registered services, or the default without specifications.
PymContentSpecServices& PymContentSpecs();
// Registers services that outlive every later call; null restores the default.
void PymSetContentSpecServices(PymContentSpecServices* services);
