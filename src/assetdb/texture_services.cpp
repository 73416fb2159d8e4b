/*
 * Holds the registered services in one atomic pointer, where the release store pairs with the
 * acquire load so that callers see a fully built object.
 */
#include "assetdb/texture_services.h"

#include <atomic>

namespace {

std::atomic<PymTextureServices*> gRegistered{nullptr};

}  // namespace

PymTextureServices& PymTextures() {
    static PymTextureServices none;
    PymTextureServices* services = gRegistered.load(std::memory_order_acquire);
    return services ? *services : none;
}

void PymSetTextureServices(PymTextureServices* services) { gRegistered.store(services, std::memory_order_release); }
