// Reads arbitrary bytes as a scrambled script file and unscrambles them:
// lengths from the file are trusted only as far as the bytes go.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scriptc/script_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptFile file;
    if (!file.ReadScrambled(data, size)) return 0;
    if (file.Length() > size) std::abort();
    if (file.GetText() && file.Length() != file.GetPlainLength()) std::abort();
    return 0;
}
