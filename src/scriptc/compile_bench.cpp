// Compiles a generated script of about 50,000 lines, with its library image.
#include <benchmark/benchmark.h>

#include <string>

#include "scriptc/byte_buffer.h"
#include "scriptc/compile_log.h"
#include "scriptc/compiler_context.h"
#include "scriptc/library_writer.h"

namespace {

// Classes in short chains of derivation (five deep), with members, loops,
// switches, string work and calls into a base class.
std::string LargeScript(int classes) {
    std::string s = "class Base0 { public int value; public int Get(int n) { return n + value; } };\n";
    for (int c = 1; c <= classes; ++c) {
        std::string name = "Class" + std::to_string(c);
        std::string base = c % 5 == 1 ? "Base0" : "Class" + std::to_string(c - 1);
        s += "class " + name + " isclass " + base + " {\n";
        for (int m = 0; m < 6; ++m) s += "  public int field" + std::to_string(m) + " = " + std::to_string(m) + ";\n";
        s += "  string label = \"" + name + "\";\n";
        for (int f = 0; f < 6; ++f) {
            std::string fn = "Work" + std::to_string(f);
            s += "  public int " + fn + "(int a, float b, string t) {\n";
            s += "    int i, sum = 0;\n";
            s += "    for (i = 0; i < a; i++) {\n";
            s += "      sum = sum + Get(i) * " + std::to_string(f + 1) + ";\n";
            s += "      if (sum > 1000) break;\n";
            s += "    }\n";
            s += "    switch (sum % 3) { case 0: sum++; break; case 1: sum--; break; default: sum = sum + (int) b; }\n";
            s += "    t = t + label + sum + \" of \" + b;\n";
            s += "    while (sum > 10 and t.size() > 0) sum = sum / 2;\n";
            s += "    return sum + field" + std::to_string(f % 6) + ";\n";
            s += "  }\n";
        }
        s += "};\n";
    }
    return s;
}

void BM_CompileLargeScript(benchmark::State& state) {
    static const std::string script = LargeScript(730);
    GSCompiler::IncludePathList paths;
    for (auto _ : state) {
        GSCompiler::CompileLog log;
        GSCompiler::CompilerContext context(paths);
        if (context.BuildText("large.gs", script, &log) != 0) {
            state.SkipWithError("the generated script did not compile");
            break;
        }
        GSCompiler::ByteBuffer image(1024);
        if (!GSCompiler::WriteLibrary(image, context, "large.gs")) {
            state.SkipWithError("the library image could not be written");
            break;
        }
        benchmark::DoNotOptimize(image.Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_CompileLargeScript)->Unit(benchmark::kMillisecond);

}  // namespace
