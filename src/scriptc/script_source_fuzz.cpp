// Compiles arbitrary source text: scanner, parser, semantic pass, code
// generation and the library image must refuse or accept it without
// reading or writing out of bounds, deep recursion or endless loops.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "scriptc/byte_buffer.h"
#include "scriptc/compile_log.h"
#include "scriptc/compiler_context.h"
#include "scriptc/library_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Includes are looked for in a folder that does not exist.
    static const GSCompiler::IncludePathList kPaths = {{"/nonexistent-kestro-fuzz", ""}};
    GSCompiler::CompileLog log;
    GSCompiler::CompilerContext context(kPaths);
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (context.BuildText("fuzz.gs", text, &log) == 0) {
        GSCompiler::ByteBuffer image(1024);
        GSCompiler::WriteLibrary(image, context, "fuzz.gs");
    }
    return 0;
}
