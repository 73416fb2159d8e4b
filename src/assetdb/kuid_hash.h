// Hash of a KUID for the standard unordered containers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/kuid.h"

struct KUIDHash {
    size_t operator()(const KUID& kuid) const noexcept {
        uint64_t x = (static_cast<uint64_t>(static_cast<uint32_t>(kuid.user)) << 32) ^
                     static_cast<uint32_t>(kuid.content) ^ (static_cast<uint64_t>(kuid.version) << 57);
        // splitmix64 finaliser: neighbouring content ids spread over the table.
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return static_cast<size_t>(x);
    }
};
