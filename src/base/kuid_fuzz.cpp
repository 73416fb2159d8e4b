// Any text must parse to a valid KUID or the null KUID in both modes, and a
// parsed KUID's tag and packed form must read back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/kuid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    for (bool strict : {true, false}) {
        KUID k = ParseKUID(text.c_str(), strict);
        if (!k.IsValid() && !k.IsNull()) std::abort();
        if (ParseKUID(KUIDToTag(k).c_str(), false) != k) std::abort();
        const PackedKUID packed = PackKUID(k);
        if (UnpackKUID(packed.packed, packed.content) != k) std::abort();
    }
    return 0;
}
