/*
 * Keeps the service host under a mutex and the clock in an atomic, so threads may read and set
 * both. The host is returned as a copy made under the lock.
 */
#include "net/online_service_settings.h"

#include <atomic>
#include <mutex>

namespace {

constexpr char kDefaultHost[] = "services.kestro.example";

std::mutex gHostMutex;
std::string gHost = kDefaultHost;
std::atomic<float> gClock{0.0f};

}  // namespace

std::string OnlineServiceHost() {
    std::lock_guard<std::mutex> hold(gHostMutex);
    return gHost;
}

void SetOnlineServiceHost(const std::string& host) {
    std::lock_guard<std::mutex> hold(gHostMutex);
    gHost = host;
}

float PymDatabaseClock() { return gClock.load(); }
void PymSetDatabaseClock(float seconds) { gClock.store(seconds); }
