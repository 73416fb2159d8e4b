// Hostile texture descriptions through the description parser.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/ascii_texture_resource.h"

// Feeds arbitrary bytes to the texture description parser and traps when the result is not success
// yet no error text was left; result starts as failed, so an untouched result counts too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* texture = new Qub::AsciiTextureResource(Qub::PString("fuzz"), nullptr);
    int result = Qub::kResourceFailed;
    texture->LoadTxt(result, std::string_view(reinterpret_cast<const char*>(data), size));
    if (result != Qub::kResourceOk && texture->ErrorText().empty()) __builtin_trap();
    texture->ReleaseReference();
    return 0;
}
