// Any text must parse without reading out of bounds. Written and read again
// it settles: after one more round (which merges names that the writer made
// equal, such as "\xff" and "\x01", both written "_") the text stays the
// same, and it survives the binary form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/binary_tag_file.h"
#include "config/config_text.h"

namespace {

std::string Text(const SoupHandle& soup) {
    std::string out;
    StringSink sink(out);
    if (!WriteSoupText(soup, sink, nullptr)) std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SoupHandle soup;
    if (!ParseSoupText(soup, std::string_view(reinterpret_cast<const char*>(data), size), false, nullptr)) return 0;
    SoupHandle again;
    if (!ParseSoupText(again, Text(soup), false, nullptr)) std::abort();
    std::string first = Text(again);
    if (!ParseSoupText(again, first, false, nullptr)) std::abort();
    if (Text(again) != first) std::abort();

    if (again.IsNull()) return 0;  // the binary form of no tree is an empty tree
    std::string binary;
    StringSink sink(binary);
    if (!WriteSoupBinary(again, sink, nullptr)) return 0;  // a name of 255 characters or more
    RefMP<WobBinaryFile> file = MakeRefMP<WobBinaryFile>();
    if (!file->ReadFromMemory(binary.data(), binary.size())) std::abort();
    if (Text(SoupHandle::FromChunk(file->GetRoot().Get())) != first) std::abort();
    return 0;
}
