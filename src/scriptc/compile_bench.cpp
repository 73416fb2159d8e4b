// Compiles a generated script of about 50,000 lines, with its library image;
// and chains of derivation against classes of the same number without bases.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "engine/thread.h"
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

// Compiles text as the main source into its library image; false when the
// build or the image fails.
bool CompileImage(const GSCompiler::IncludePathList& paths, const std::string& name, const std::string& text,
                  GSCompiler::ByteBuffer& image) {
    GSCompiler::CompileLog log;
    GSCompiler::CompilerContext context(paths);
    return context.BuildText(name, text, &log) == 0 && GSCompiler::WriteLibrary(image, context, name);
}

void BM_CompileLargeScript(benchmark::State& state) {
    static const std::string script = LargeScript(730);
    GSCompiler::IncludePathList paths;
    for (auto _ : state) {
        GSCompiler::ByteBuffer image(1024);
        if (!CompileImage(paths, "large.gs", script, image)) {
            state.SkipWithError("the generated script did not compile");
            break;
        }
        benchmark::DoNotOptimize(image.Size());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(script.size()));
}
BENCHMARK(BM_CompileLargeScript)->Unit(benchmark::kMillisecond);

// Classes C0 .. C(n-1), each derived from the one before it or from none.
std::string ClassList(int classes, bool chain) {
    std::string s;
    for (int i = 0; i < classes; ++i) {
        s += "class C" + std::to_string(i);
        if (chain && i > 0) s += " isclass C" + std::to_string(i - 1);
        s += " { public int v" + std::to_string(i) + "; };\n";
    }
    return s;
}

// A folder of included class lists, made once and removed at exit.
const std::string& IncludeFolder() {
    static const std::string folder = [] {
        namespace fs = std::filesystem;
        fs::path path = fs::temp_directory_path() / ("kestro_bench_scriptc_" + std::to_string(Qub::Thread::GetProcessId()));
        fs::create_directories(path);
        for (int classes : {1000, 5000})
            for (bool chain : {false, true})
                std::ofstream(path / ((chain ? "chain" : "flat") + std::to_string(classes) + ".gs")) << ClassList(classes, chain);
        static std::string toRemove = path.string();
        std::atexit([] { std::filesystem::remove_all(toRemove); });
        return path.string();
    }();
    return folder;
}

// A main source whose class derives from the last included class; with the
// chain every included class is resolved, and the main class has them all as
// ancestors.
void CompileIncluded(benchmark::State& state, bool chain) {
    int classes = static_cast<int>(state.range(0));
    std::string include = (chain ? "chain" : "flat") + std::to_string(classes) + ".gs";
    std::string main = "include \"" + include + "\" class Main isclass C" + std::to_string(classes - 1) +
                       " { int f() { return v" + std::to_string(classes - 1) + "; } };";
    GSCompiler::IncludePathList paths{{IncludeFolder(), ""}};
    for (auto _ : state) {
        GSCompiler::ByteBuffer image(1024);
        if (!CompileImage(paths, "main.gs", main, image)) {
            state.SkipWithError("the generated classes did not compile");
            break;
        }
        benchmark::DoNotOptimize(image.Size());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * classes);
}

// Baseline of the chain below: the same classes without bases.
void BM_CompileFlatClasses(benchmark::State& state) { CompileIncluded(state, false); }
BENCHMARK(BM_CompileFlatClasses)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Each class derives from the one before it; the cost per class stays the
// same as the chain grows.
void BM_CompileInheritanceChain(benchmark::State& state) { CompileIncluded(state, true); }
BENCHMARK(BM_CompileInheritanceChain)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// A chain in the main source: the library lists every ancestor of every
// class, so its size grows with the square of the length; the rate is in
// library bytes.
void BM_CompileChainInMainSource(benchmark::State& state) {
    std::string script = ClassList(static_cast<int>(state.range(0)), true);
    GSCompiler::IncludePathList paths;
    int64_t bytes = 0;
    for (auto _ : state) {
        GSCompiler::ByteBuffer image(1024);
        if (!CompileImage(paths, "chain.gs", script, image)) {
            state.SkipWithError("the generated chain did not compile");
            break;
        }
        bytes += static_cast<int64_t>(image.Size());
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_CompileChainInMainSource)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
