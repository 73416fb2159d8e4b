// Clocks and delays.
#pragma once

#include <cstdint>

namespace Qub::Time {

// Milliseconds of a monotonic clock.
uint64_t Ms();
// Sleeps; 0 yields the processor.
void Delay(uint32_t ms);
// Now, in 100 ns units since 1601-01-01 UTC (the Windows file-time form that stored values use).
uint64_t TimeStamp();
// A time given as seconds and nanoseconds since 1970-01-01 UTC, in the form of TimeStamp.
uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds);

}  // namespace Qub::Time
