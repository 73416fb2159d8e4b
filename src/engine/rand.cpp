/*
 * Draws integers from one mutex-guarded Mersenne Twister, seeded from the random device when first
 * used.
 */
#include "engine/rand.h"

#include <mutex>
#include <random>

namespace Qub::Rand {

namespace {
struct Generator {
    std::mutex mutex;
    std::mt19937 engine{std::random_device{}()};
};

Generator& TheGenerator() {
    static Generator generator;
    return generator;
}
}  // namespace

void Randomise(uint32_t seed) {
    Generator& g = TheGenerator();
    std::lock_guard<std::mutex> lock(g.mutex);
    g.engine.seed(seed);
}

int32_t NextInt(int32_t low, int32_t high) {
    // The distribution requires low <= high. Equal bounds also return here, without advancing the
    // sequence.
    if (high <= low) return low;
    Generator& g = TheGenerator();
    std::lock_guard<std::mutex> lock(g.mutex);
    return std::uniform_int_distribution<int32_t>(low, high)(g.engine);
}

}  // namespace Qub::Rand
