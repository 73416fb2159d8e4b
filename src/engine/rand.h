// The program's random generator: one process-wide sequence, safe across threads.
#pragma once

#include <cstdint>

namespace Qub::Rand {

// Restarts the sequence from seed.
void Randomise(uint32_t seed);
// A value from low to high, both included (low when high < low).
int32_t NextInt(int32_t low, int32_t high);

}  // namespace Qub::Rand
