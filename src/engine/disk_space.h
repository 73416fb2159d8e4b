// Free space of a volume, as the calling user may use it.
#pragma once

#include <cstdint>
#include <string>

namespace Qub {

// The bytes available to the caller on the volume that holds path; false
// when the volume cannot be asked.
bool FreeDiskBytes(const std::string& path, uint64_t& bytes);

}  // namespace Qub
