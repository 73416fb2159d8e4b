/*
 * Routes specification requests through one atomic pointer; while it is null, callers reach a
 * default object that does nothing.
 */
#include "assetdb/content_spec_services.h"

#include <atomic>

namespace {

std::atomic<PymContentSpecServices*> gRegistered{nullptr};

}  // namespace

PymContentSpecServices& PymContentSpecs() {
    static PymContentSpecServices none;
    PymContentSpecServices* services = gRegistered.load(std::memory_order_acquire);
    return services ? *services : none;
}

void PymSetContentSpecServices(PymContentSpecServices* services) {
    // Pairs with the acquire load in PymContentSpecs.
    gRegistered.store(services, std::memory_order_release);
}
