// Writes the library image of a finished build: header, dependencies,
// string table, the classes and functions the code refers to, and the
// compiled classes. docs/formats.md describes the layout byte by byte.
#pragma once

#include <string>

namespace GSCompiler {

class ByteBuffer;
class CompilerContext;

// Builds the whole image in out; false when a class cannot be written (a
// function left values on the stack, an override changes a return type, a
// value does not fit its field) or memory ran out.
bool WriteLibrary(ByteBuffer& out, CompilerContext& context, const std::string& sourcePath);

}  // namespace GSCompiler
