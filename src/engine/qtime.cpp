/*
 * Reads the steady clock for intervals and the system clock for dates, which it converts to file
 * time.
 */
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

namespace {
// 1601-01-01 to 1970-01-01 in 100 ns units.
constexpr int64_t kEpochOffset = 116444736000000000LL;
}  // namespace

uint64_t TimeStamp() {
    using namespace std::chrono;
    auto since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return FileTimeFromUnix(since1970 / 1000000000, since1970 % 1000000000);
}

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
    // One second and 250 ns add 10000000 + 2 ticks; a remainder below 100 ns is dropped.
    int64_t ticks = kEpochOffset + seconds * 10000000 + nanoseconds / 100;
    // Times before 1601 become 0 instead of wrapping to huge unsigned values.
    return ticks < 0 ? 0 : static_cast<uint64_t>(ticks);
}

}  // namespace Qub::Time
