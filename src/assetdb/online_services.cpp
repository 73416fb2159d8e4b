/*
 * Keeps the registered online services in one atomic pointer and hands out a do-nothing object
 * while that pointer is null.
 */
#include "assetdb/online_services.h"

#include <atomic>

namespace {

std::atomic<PymOnlineServices*> gRegistered{nullptr};

}  // namespace

PymOnlineServices& PymOnline() {
    static PymOnlineServices none;
    PymOnlineServices* services = gRegistered.load(std::memory_order_acquire);
    return services ? *services : none;
}

// The release store pairs with the acquire load in PymOnline, so a thread that sees the pointer
// also sees the object's earlier set-up.
void PymSetOnlineServices(PymOnlineServices* services) { gRegistered.store(services, std::memory_order_release); }
