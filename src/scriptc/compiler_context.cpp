#include "scriptc/compiler_context.h"

#include <cctype>

#include "scriptc/checksum.h"
#include "scriptc/codegen.h"
#include "scriptc/compile_log.h"
#include "scriptc/semantic.h"

namespace GSCompiler {

namespace {
// Includes nested deeper than this are refused rather than followed.
constexpr int kMaxIncludeDepth = 64;
}  // namespace

CompilerContext::~CompilerContext() { Reset(); }

void CompilerContext::Reset() {
    Clear();
    mainUnit_.Free();
    strings_.Clear();
    classes_.clear();
    dependencies_.clear();
}

int CompilerContext::Build(const std::string& fileName, CompileLog* log) {
    // A scrambled source compiles under the name of the plain one.
    std::string name = fileName;
    if (!name.empty() && name.back() == 'e') name.pop_back();
    return BuildMain(name, nullptr, log);
}

int CompilerContext::BuildText(const std::string& fileName, std::string_view text, CompileLog* log) {
    return BuildMain(fileName, &text, log);
}

int CompilerContext::BuildMain(const std::string& name, const std::string_view* text, CompileLog* log) {
    Reset();
    Init();
    log_ = log;
    mainUnit_.Init(this, log);
    int result = CompileFile(name, mainUnit_, true, text);
    if (result != 0) {
        if (log) log->Add("\nBuild Failed...");
        return result;
    }
    if (!GenerateCode(*this)) {
        if (log) log->Add("\nInternal Code Generation Error...");
        return 1;
    }
    return 0;
}

int CompilerContext::CompileFile(const std::string& fileName, CompileUnit& unit, bool isMain, const std::string_view* text) {
    std::string lower = fileName;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int read = text ? ParseSource(lower, unit, text->data(), text->size()) : ReadSource(lower, unit, paths_);
    if (read != 0) return read;

    std::string baseName(StripDirectory(lower));
    GSDependentSymbol* file = NewDependentSymbol(baseName);
    if (!Declare(nullptr, file, false)) {
        Release(file);
        unit.Printf("%s", "Internal Compiler Error.");
        return 1;
    }
    file->sourceChecksum = unit.sourceChecksum;
    file->fileNameChecksum = unit.fileNameChecksum;
    file->index = static_cast<int32_t>(dependencies_.size());
    dependencies_.push_back(file);

    int includeErrors = 0;
    for (ParseNode* node = unit.root; node; node = node->next) {
        if (!node->Is(NODE_DECL, DECL_INCLUDE)) continue;
        const char* included = node->child[0]->value.text;
        if (FindGlobal(StripDirectory(included))) continue;  // compiled already in this build
        if (includeDepth_ >= kMaxIncludeDepth) {
            unit.Report(true, false, node->line, "include of %s nested too deep, line %d.", included, node->line);
            ++includeErrors;
            continue;
        }
        CompileUnit includeUnit;
        includeUnit.Init(this, log_);
        ++includeDepth_;
        includeErrors += CompileFile(included, includeUnit, false);
        --includeDepth_;
    }
    ResetReferences();
    if (includeErrors != 0) return includeErrors;

    GSSymbol* self = FindGlobal(baseName);
    if (!self || self->kind != SYM_DEPENDENT) return 1;
    currentDependent = static_cast<GSDependentSymbol*>(self);
    unit.errors = 0;
    if (!unit.root) return 1;
    return AnalyseUnit(unit, *this, !isMain);
}

}  // namespace GSCompiler
