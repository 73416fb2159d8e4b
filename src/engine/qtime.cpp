#include "engine/qtime.h"

#include <chrono>
#include <thread>

namespace Qub::Time {

uint64_t Ms() {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void Delay(uint32_t ms) {
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

uint64_t TimeStamp() {
    using namespace std::chrono;
    // 1601-01-01 to 1970-01-01 in 100 ns units.
    constexpr uint64_t kEpochOffset = 116444736000000000ULL;
    auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return kEpochOffset + static_cast<uint64_t>(since1970 / 100);
}

}  // namespace Qub::Time
